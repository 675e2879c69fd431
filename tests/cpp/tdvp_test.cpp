// TDVP statistics: error texts, the order of the input checks, worked examples, exact QGT symmetry
// and agreement with an independent extended-precision recomputation.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "variational/tdvp.hpp"

namespace vendrel::variational {
namespace {

// These tests check how estimate_tdvp turns weighted samples into statistics, and how its errors
// are reported. The inputs are one weight and one local energy per sample, plus a sample-major
// derivative array with one entry per sample and parameter. The results checked are the energy
// mean and variance, the QGT, the force and the mode-dependent right-hand side. Each test builds
// plain vectors, calls estimate_tdvp (or normalise_samples) and compares the results to
// hand-worked values, to reference loops written here, or to itself under rescaled weights.
// Bit-level comparisons go through bits so that signed zeros and exact rounding are pinned, not
// just closeness.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compares doubles by bit pattern, so +0.0 and -0.0 differ and two results count as equal only if
// their rounding matches exactly.
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// Lifts real test values into Complex with a zero imaginary part, so worked examples can be
// written as plain real lists.
std::vector<Complex> real_complex(std::vector<double> values) {
    std::vector<Complex> out;
    for (const double value : values) {
        out.push_back({value, 0.0});
    }
    return out;
}

// Pins the exact text for each error variant. The largest 64-bit length must appear in full as an
// unsigned decimal.
TEST(TdvpError, RendersEveryVariant) {
    struct Case {
        TDVPError error;
        const char* text;
    };
    const Case cases[] = {
        {tdvp_error::InvalidParameter{"sample weight"}, "invalid TDVP parameter sample weight"},
        {tdvp_error::InvalidParameter{"CG options"}, "invalid TDVP parameter CG options"},
        {tdvp_error::Shape{3, 2}, "TDVP expected length 3, received 2"},
        {tdvp_error::Shape{18446744073709551615ULL, 0}, "TDVP expected length 18446744073709551615, received 0"},
        {tdvp_error::NonFinite{"local energy"}, "non-finite TDVP local energy"},
        {tdvp_error::NonFinite{"derived statistics"}, "non-finite TDVP derived statistics"},
        {tdvp_error::InsufficientSamples{}, "TDVP requires positive sample weight"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_string(c.error), c.text);
    }
}

// Each case breaks one or more checks; the first failing check in the documented order must win.
TEST(TdvpEstimate, ChecksInputsInOrder) {
    // Case fields: what labels the failure, parameters is the per-sample derivative count P, and
    // expected is the error that must come back whatever the mode.
    struct Case {
        const char* what;
        std::vector<double> weights;
        std::vector<Complex> energies;
        std::vector<Complex> derivatives;
        std::uint64_t parameters;
        TDVPError expected;
    };
    // The cases show this check order: zero samples or zero parameters, then energy length against
    // weight count, then N*P overflow, then derivative length, then a per-sample scan, then zero
    // total weight, then derivatives, then overflow in the computed statistics.
    const TDVPError insufficient = tdvp_error::InsufficientSamples{};
    const TDVPError weight = tdvp_error::InvalidParameter{"sample weight"};
    const TDVPError energy = tdvp_error::NonFinite{"local energy"};
    const TDVPError derived = tdvp_error::NonFinite{"derived statistics"};
    // 2^63 parameters with two samples makes N*P = 2^64, which does not fit in 64 bits. With only
    // one energy for two weights, the energy-shape error is reported first instead.
    const std::uint64_t huge = std::uint64_t{1} << 63;
    // Within the per-sample scan, a sample's weight is checked before its energy, and samples are
    // visited in order. Non-finite inputs are refused even where the weight is zero. The ±1e200
    // cases have finite inputs but squared deviations of 1e400, so they fail only after the
    // statistics are formed.
    const std::vector<Case> cases = {
        {"no samples", {}, {}, {}, 1, insufficient},
        {"no samples beats energy shape", {}, real_complex({1.0}), {}, 1, insufficient},
        {"no parameters", {1.0}, real_complex({1.0}), {}, 0, insufficient},
        {"no parameters beats energy shape", {1.0, 1.0}, real_complex({1.0}), {}, 0, insufficient},
        {"energy shape",
         {1.0, 1.0, 1.0},
         real_complex({0.0, 1.0}),
         real_complex({0, 0, 0}),
         1,
         tdvp_error::Shape{3, 2}},
        {"energy shape beats derivative shape",
         {1.0, 1.0, 1.0},
         real_complex({0.0, 1.0}),
         {},
         1,
         tdvp_error::Shape{3, 2}},
        {"energy shape beats overflow", {1.0, 1.0}, real_complex({0.0}), {}, huge, tdvp_error::Shape{2, 1}},
        {"N times P overflows",
         {1.0, 1.0},
         real_complex({0.0, 0.0}),
         {},
         huge,
         tdvp_error::InvalidParameter{"derivative shape"}},
        {"derivative shape",
         {1.0, 1.0, 1.0},
         real_complex({0.0, 1.0, 2.0}),
         real_complex({0, 0, 0, 0, 0}),
         2,
         tdvp_error::Shape{6, 5}},
        {"derivative shape beats bad weight",
         {-1.0, 1.0, 1.0},
         real_complex({0.0, 1.0, 2.0}),
         real_complex({0, 0, 0, 0, 0, 0, 0}),
         2,
         tdvp_error::Shape{6, 7}},
        {"negative weight", {1.0, -0.5}, real_complex({0.0, 1.0}), real_complex({0, 0}), 1, weight},
        {"NaN weight", {kNaN, 1.0}, real_complex({0.0, 1.0}), real_complex({0, 0}), 1, weight},
        {"infinite weight", {1.0, kInf}, real_complex({0.0, 1.0}), real_complex({0, 0}), 1, weight},
        {"NaN energy", {1.0, 1.0}, {{0.0, 0.0}, {kNaN, 0.0}}, real_complex({0, 0}), 1, energy},
        {"infinite imaginary energy", {1.0, 1.0}, {{0.0, -kInf}, {0.0, 0.0}}, real_complex({0, 0}), 1, energy},
        {"bad energy on a zero-weight sample", {0.0, 1.0}, {{kNaN, 0.0}, {0.0, 0.0}}, real_complex({0, 0}), 1, energy},
        {"weight checked before energy of the same sample",
         {-1.0, 1.0},
         {{kNaN, 0.0}, {0.0, 0.0}},
         real_complex({0, 0}),
         1,
         weight},
        {"earlier sample's energy beats later weight",
         {1.0, -1.0},
         {{kNaN, 0.0}, {0.0, 0.0}},
         real_complex({0, 0}),
         1,
         energy},
        {"bad weight beats zero total", {0.0, -0.0, -1.0}, real_complex({0, 0, 0}), real_complex({0, 0, 0}), 1, weight},
        {"all weights zero", {0.0, 0.0}, real_complex({0.0, 1.0}), real_complex({0, 0}), 1, insufficient},
        {"infinite derivative", {1.0, 1.0}, real_complex({0.0, 1.0}), {{0.0, 0.0}, {kInf, 0.0}}, 1, derived},
        {"NaN derivative on a zero-weight sample",
         {1.0, 0.0},
         real_complex({0.0, 1.0}),
         {{0.0, 0.0}, {0.0, kNaN}},
         1,
         derived},
        {"QGT overflows", {1.0, 1.0}, real_complex({0.0, 0.0}), real_complex({-1e200, 1e200}), 1, derived},
        {"variance overflows", {1.0, 1.0}, real_complex({-1e200, 1e200}), real_complex({0, 0}), 1, derived},
    };
    for (const Case& c : cases) {
        // Every input check is expected to fail the same way in both modes, so each case runs
        // twice.
        for (const TDVPMode mode : {TDVPMode::RealTime, TDVPMode::ImaginaryTime}) {
            const auto result = estimate_tdvp(c.weights, c.energies, c.derivatives, c.parameters, mode);
            ASSERT_FALSE(result) << c.what;
            EXPECT_EQ(result.error(), c.expected) << c.what << ": " << to_string(result.error());
        }
    }
}

// An element count P * P that does not fit in 64 bits must be refused before anything is allocated.
// The derivatives span needs 2^32 elements (64 GiB); they are mapped but never touched.
// The statistics depend only on the normalised weights: weights times 2^k give the same bits for every
// k that keeps them normal, the k whose total overflows included ([1e308, 1e308] was refused as if
// every weight were zero).
TEST(TdvpEstimate, WeightsScaledByAPowerOfTwoGiveTheSameBits) {
    // Nine samples and two parameters with weights in [0.25, 1). For every k used below, each
    // scaled weight stays a normal double: 0.25 * 2^-1000 is still above the smallest normal. At k
    // = 1023 the sum of nine weights exceeds the largest double.
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> unit(0.25, 1.0);
    const std::uint64_t samples = 9;
    const std::uint64_t parameters = 2;
    std::vector<double> weights(samples);
    std::vector<Complex> energies(samples);
    std::vector<Complex> derivatives(samples * parameters);
    for (std::uint64_t s = 0; s < samples; ++s) {
        weights[s] = unit(rng);
        energies[s] = Complex{unit(rng), unit(rng) - 0.5};
        for (std::uint64_t p = 0; p < parameters; ++p) derivatives[s * parameters + p] = Complex{unit(rng), -unit(rng)};
    }
    const auto reference = estimate_tdvp(weights, energies, derivatives, parameters, TDVPMode::RealTime);
    ASSERT_TRUE(reference);
    // Bitwise equality for every scale means the estimator's probabilities cannot depend on the
    // exponent of the raw weights. This rules out a plain divide by a total that can overflow.
    for (const int k : {-1000, -300, -1, 1, 300, 1000, 1020, 1023}) {
        std::vector<double> scaled;
        for (const double weight : weights) scaled.push_back(std::ldexp(weight, k));
        const auto result = estimate_tdvp(scaled, energies, derivatives, parameters, TDVPMode::RealTime);
        ASSERT_TRUE(result) << k << ": " << to_string(result.error());
        EXPECT_EQ(result->energy_mean(), reference->energy_mean()) << k;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(result->energy_variance()),
                  std::bit_cast<std::uint64_t>(reference->energy_variance()))
            << k;
        for (std::uint64_t i = 0; i < parameters * parameters; ++i) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(result->qgt().as_slice()[i]),
                      std::bit_cast<std::uint64_t>(reference->qgt().as_slice()[i]))
                << k << " " << i;
        }
        for (std::uint64_t i = 0; i < parameters; ++i) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(result->rhs()[i]), std::bit_cast<std::uint64_t>(reference->rhs()[i]))
                << k << " " << i;
        }
    }
    // Each 1e308 is finite, but their sum is not. With the counts 2 and 1, normalise_samples must
    // still return probabilities of exactly 0.5 each and the mean (1 + 2) / 2 = 1.5.
    const double largest[] = {1e308, 1e308};
    const auto even = normalise_samples(largest, std::vector<Complex>{{1.0, 0.0}, {2.0, 0.0}}, 2, 1);
    ASSERT_TRUE(even);
    EXPECT_EQ(even->probabilities, (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(even->energy_mean, (Complex{1.5, 0.0}));
}

TEST(TdvpEstimate, RefusesQgtDimensionBeyondAddressableElements) {
    // With P = 2^32 and one sample, N*P = 2^32 fits and matches the span length. P*P = 2^64 does
    // not fit, so the QGT-dimension check is the one reached.
    const std::uint64_t parameters = std::uint64_t{1} << 32;
    const std::size_t bytes = parameters * sizeof(Complex);
    // The read-only, unreserved anonymous mapping gives the span valid addresses without
    // committing memory. The pages are only touched if the estimator reads the derivatives.
    void* memory = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) {
        GTEST_SKIP() << "cannot reserve 64 GiB of address space";
    }
    const std::span<const Complex> derivatives(static_cast<const Complex*>(memory), parameters);
    const double weights[] = {1.0};
    const Complex energies[] = {{0.0, 0.0}};
    const auto result = estimate_tdvp(weights, energies, derivatives, parameters, TDVPMode::RealTime);
    // The mapping is released before any ASSERT, which could return early and leave 64 GiB of
    // address space mapped.
    munmap(memory, bytes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), TDVPError{tdvp_error::InvalidParameter{"QGT dimension"}});
}

// Probabilities are 0.5 and 0.5, and the energy mean is 1 with deviations -1 and +1, so the
// variance is 1. The derivative mean is 0.5 with deviations ∓0.5, so the QGT is 0.5*0.25 +
// 0.5*0.25 = 0.25. The force is 0.5*(-0.5)(-1) + 0.5*(0.5)(1) = 0.5.
TEST(TdvpEstimate, TwoEqualSamplesWorkedExample) {
    const double weights[] = {1.0, 1.0};
    const auto energies = real_complex({0.0, 2.0});
    const auto derivatives = real_complex({0.0, 1.0});
    for (const TDVPMode mode : {TDVPMode::RealTime, TDVPMode::ImaginaryTime}) {
        const auto stats = estimate_tdvp(weights, energies, derivatives, 1, mode);
        ASSERT_TRUE(stats) << to_string(stats.error());
        EXPECT_EQ(stats->mode(), mode);
        EXPECT_EQ(stats->energy_mean(), (Complex{1.0, 0.0}));
        EXPECT_EQ(stats->energy_variance(), 1.0);
        EXPECT_EQ(stats->samples(), 2u);
        ASSERT_EQ(stats->qgt().parameters(), 1u);
        EXPECT_EQ(stats->qgt().as_slice()[0], 0.25);
        ASSERT_EQ(stats->force().real().size(), 1u);
        EXPECT_EQ(stats->force().real()[0], 0.5);
        EXPECT_EQ(stats->force().imag()[0], 0.0);
        ASSERT_EQ(stats->rhs().size(), 1u);
        // The right-hand side is the imaginary part of the force in real time, and its negated
        // real part in imaginary time: 0 and -0.5 here.
        EXPECT_EQ(stats->rhs()[0], mode == TDVPMode::RealTime ? 0.0 : -0.5);
    }
}

// The derivatives 0 and i have mean 0.5i, giving deviations ∓0.5i. Conjugating gives ±0.5i, and
// multiplying by energy deviations ∓1 gives -0.25i from each sample, so the force is -0.5i. The
// QGT stays 0.25 because |±0.5i|^2 = 0.25.
TEST(TdvpEstimate, ImaginaryDerivativeGivesImaginaryForce) {
    const double weights[] = {1.0, 1.0};
    const auto energies = real_complex({0.0, 2.0});
    const Complex derivatives[] = {{0.0, 0.0}, {0.0, 1.0}};
    const auto stats = estimate_tdvp(weights, energies, derivatives, 1, TDVPMode::RealTime);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->force().real()[0], 0.0);
    EXPECT_EQ(stats->force().imag()[0], -0.5);
    EXPECT_EQ(stats->rhs()[0], -0.5);
    EXPECT_EQ(stats->qgt().as_slice()[0], 0.25);

    // Imaginary time takes the negated real part of the force, whose real part is a sum of zeros.
    const auto imaginary = estimate_tdvp(weights, energies, derivatives, 1, TDVPMode::ImaginaryTime);
    ASSERT_TRUE(imaginary);
    // The negated zero real part: the right-hand side is -0.0, not +0.0.
    EXPECT_EQ(bits(imaginary->rhs()[0]), bits(-0.0));
}

// With one sample its probability is 1 and every deviation from the mean is zero. The mean equals
// the lone energy and all fluctuation terms vanish for all three parameters.
TEST(TdvpEstimate, SingleSampleHasNoFluctuations) {
    const double weights[] = {1.0};
    const Complex energies[] = {{-3.5, 0.25}};
    const Complex derivatives[] = {{1.0, 2.0}, {-0.5, 3.0}, {7.0, 0.0}};
    const auto stats = estimate_tdvp(weights, energies, derivatives, 3, TDVPMode::ImaginaryTime);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->energy_mean(), (Complex{-3.5, 0.25}));
    EXPECT_EQ(stats->energy_variance(), 0.0);
    ASSERT_EQ(stats->qgt().as_slice().size(), 9u);
    for (const double element : stats->qgt().as_slice()) {
        EXPECT_EQ(element, 0.0);
    }
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(stats->force().real()[k], 0.0);
        EXPECT_EQ(stats->force().imag()[k], 0.0);
        EXPECT_EQ(stats->rhs()[k], 0.0);
    }
}

TEST(TdvpEstimate, WeightsAreNormalisedAndScaleFree) {
    // Weights 1 and 3 are 0.25 and 0.75 of the total.
    const double weights[] = {1.0, 3.0};
    // The mean is 0.25*4 + 0.75*8 = 7, so the deviations are -3 and +1, and the variance is 0.25*9
    // + 0.75*1 = 3.
    const auto energies = real_complex({4.0, 8.0});
    const Complex derivatives[] = {{1.0, -1.0}, {0.5, 2.0}, {-2.0, 0.0}, {3.0, 1.5}};
    const auto base = estimate_tdvp(weights, energies, derivatives, 2, TDVPMode::RealTime);
    ASSERT_TRUE(base);
    EXPECT_EQ(base->energy_mean(), (Complex{7.0, 0.0}));
    EXPECT_EQ(base->energy_variance(), 0.25 * 9.0 + 0.75 * 1.0);
    EXPECT_EQ(base->samples(), 2u);

    // The common factor spans 1e-300 to 1e300, and only the normalised weights should matter.
    // Unlike the power-of-two test, rounding of the scaled weights may differ, so the check is
    // within 1e-14.
    for (const double factor : {1e-300, 1e-3, 7.0, 1e300}) {
        const double scaled[] = {weights[0] * factor, weights[1] * factor};
        const auto other = estimate_tdvp(scaled, energies, derivatives, 2, TDVPMode::RealTime);
        ASSERT_TRUE(other) << factor;
        EXPECT_NEAR(other->energy_mean().re, base->energy_mean().re, 1e-14) << factor;
        EXPECT_NEAR(other->energy_variance(), base->energy_variance(), 1e-14) << factor;
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(other->qgt().as_slice()[i], base->qgt().as_slice()[i], 1e-14) << factor;
        }
        for (std::size_t k = 0; k < 2; ++k) {
            EXPECT_NEAR(other->force().real()[k], base->force().real()[k], 1e-14) << factor;
            EXPECT_NEAR(other->force().imag()[k], base->force().imag()[k], 1e-14) << factor;
            EXPECT_NEAR(other->rhs()[k], base->rhs()[k], 1e-14) << factor;
        }
    }
}

// With P = 2, sample 1 owns derivatives 2 and 3. The kept arrays drop exactly that sample's
// weight, energy and derivative pair.
TEST(TdvpEstimate, ZeroWeightSampleIsCountedButContributesNothing) {
    const double weights[] = {2.0, 0.0, 1.0};
    const Complex energies[] = {{1.0, 0.5}, {100.0, -40.0}, {-2.0, 0.0}};
    const Complex derivatives[] = {{1.0, 0.0}, {0.0, 1.0}, {9.0, 9.0}, {-9.0, 3.0}, {0.5, -0.5}, {2.0, 0.0}};
    const double kept_weights[] = {2.0, 1.0};
    const Complex kept_energies[] = {energies[0], energies[2]};
    const Complex kept_derivatives[] = {derivatives[0], derivatives[1], derivatives[4], derivatives[5]};
    // The zero-weight sample still counts toward samples(), which gives 3 against 2.
    const auto with = estimate_tdvp(weights, energies, derivatives, 2, TDVPMode::ImaginaryTime);
    const auto without = estimate_tdvp(kept_weights, kept_energies, kept_derivatives, 2, TDVPMode::ImaginaryTime);
    ASSERT_TRUE(with);
    ASSERT_TRUE(without);
    EXPECT_EQ(with->samples(), 3u);
    EXPECT_EQ(without->samples(), 2u);
    // Its extreme energy and derivatives must leave the compared statistics bit-identical,
    // including the mean subtraction and summation order.
    EXPECT_EQ(bits(with->energy_variance()), bits(without->energy_variance()));
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bits(with->qgt().as_slice()[i]), bits(without->qgt().as_slice()[i]));
    }
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(bits(with->rhs()[k]), bits(without->rhs()[k]));
        EXPECT_EQ(bits(with->force().imag()[k]), bits(without->force().imag()[k]));
    }
}

// Bundles one randomly generated input set so that the estimator and literal_qgt see the same
// data.
struct Samples {
    std::vector<double> weights;
    std::vector<Complex> energies;
    std::vector<Complex> derivatives;
    std::uint64_t parameters;
};

// The QGT exactly as the defining loop writes it: every (k, l), both triangles, sample by sample.
std::vector<double> literal_qgt(const Samples& in) {
    const std::size_t n = in.weights.size();
    const std::size_t p = in.parameters;
    // The total is summed in sample order and each probability is w/total. The inputs built below
    // keep this total finite and positive.
    double total = 0.0;
    for (const double w : in.weights) {
        total = total + w;
    }
    std::vector<double> probability(n);
    for (std::size_t s = 0; s < n; ++s) {
        probability[s] = in.weights[s] / total;
    }
    // Derivative means are accumulated sample-major, one probability-scaled component at a time,
    // starting from value-initialised Complex entries.
    std::vector<Complex> mean(p);
    for (std::size_t s = 0; s < n; ++s) {
        for (std::size_t k = 0; k < p; ++k) {
            const Complex o = in.derivatives[s * p + k];
            mean[k] = mean[k] + Complex{o.re * probability[s], o.im * probability[s]};
        }
    }
    std::vector<double> qgt(p * p, 0.0);
    for (std::size_t s = 0; s < n; ++s) {
        for (std::size_t k = 0; k < p; ++k) {
            const Complex dk = in.derivatives[s * p + k] - mean[k];
            for (std::size_t l = 0; l < p; ++l) {
                const Complex dl = in.derivatives[s * p + l] - mean[l];
                // The real part of conj(dk)*dl is added for each (k, l) separately, so the lower
                // triangle is computed in its own right rather than copied from the upper.
                qgt[k * p + l] = qgt[k * p + l] + probability[s] * (conj(dk) * dl).re;
            }
        }
    }
    return qgt;
}

TEST(TdvpEstimate, QgtIsExactlySymmetricForExtremeMagnitudes) {
    std::mt19937_64 rng(20240611);
    std::uniform_int_distribution<int> exponent_pick(0, 5);
    std::uniform_int_distribution<int> count(1, 9);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // Derivative parts are drawn at these scales, so products range from about 1e300 down to
    // underflow and exact zero. This exercises rounding that an asymmetric summation order would
    // expose.
    const double exponents[] = {1e150, 1e-150, 1.0, 1e75, 1e-300, 0.0};
    const auto extreme = [&] { return unit(rng) * exponents[exponent_pick(rng)]; };
    for (int trial = 0; trial < 400; ++trial) {
        Samples in;
        const std::size_t n = count(rng);
        in.parameters = count(rng);
        for (std::size_t s = 0; s < n; ++s) {
            // Every third trial with more than one sample gives sample 0 a zero weight. All other
            // weights are at least 1e-3, so the total stays positive.
            in.weights.push_back(trial % 3 == 0 && s == 0 && n > 1 ? 0.0 : std::fabs(unit(rng)) + 1e-3);
            in.energies.push_back({unit(rng), unit(rng)});
            for (std::uint64_t k = 0; k < in.parameters; ++k) {
                in.derivatives.push_back({extreme(), extreme()});
            }
        }
        const auto stats = estimate_tdvp(in.weights, in.energies, in.derivatives, in.parameters, TDVPMode::RealTime);
        ASSERT_TRUE(stats) << trial << ": " << to_string(stats.error());
        const auto qgt = stats->qgt().as_slice();
        const std::size_t p = in.parameters;
        const std::vector<double> reference = literal_qgt(in);
        for (std::size_t k = 0; k < p; ++k) {
            for (std::size_t l = 0; l < p; ++l) {
                // Each entry must match its transpose and the literal loop bit for bit. Computing
                // one triangle and mirroring it passes the first check only if its rounding
                // matches the loop.
                ASSERT_EQ(bits(qgt[k * p + l]), bits(qgt[l * p + k])) << trial << " (" << k << ", " << l << ")";
                ASSERT_EQ(bits(qgt[k * p + l]), bits(reference[k * p + l])) << trial << " (" << k << ", " << l << ")";
            }
        }
        // The matrix is accepted by the validating constructor as it stands.
        EXPECT_TRUE(DenseQgt::create(p, std::vector<double>(qgt.begin(), qgt.end())));
    }
}

// The reference below uses long double, keeps real and imaginary parts apart, and sums
// parameter-major. Agreement within 1e-12 therefore checks the formulas rather than one particular
// summation order.
TEST(TdvpEstimate, MatchesExtendedPrecisionRecomputation) {
    std::mt19937_64 rng(77);
    std::uniform_int_distribution<int> count(1, 12);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int trial = 0; trial < 100; ++trial) {
        const std::size_t n = count(rng);
        const std::size_t p = count(rng);
        std::vector<double> weights;
        std::vector<Complex> energies;
        std::vector<Complex> derivatives;
        for (std::size_t s = 0; s < n; ++s) {
            // Adding 0.5 to the first weight makes the total positive even if every draw of
            // fabs(unit) were zero.
            weights.push_back(std::fabs(unit(rng)) * 10.0 + (s == 0 ? 0.5 : 0.0));
            energies.push_back({5.0 * unit(rng), unit(rng)});
            for (std::size_t k = 0; k < p; ++k) {
                derivatives.push_back({unit(rng), 2.0 * unit(rng)});
            }
        }
        const TDVPMode mode = trial % 2 == 0 ? TDVPMode::RealTime : TDVPMode::ImaginaryTime;
        const auto stats = estimate_tdvp(weights, energies, derivatives, p, mode);
        ASSERT_TRUE(stats) << trial;

        // Reference: long double throughout, real and imaginary parts kept separately, loops reordered
        // (parameter-major instead of sample-major).
        using LD = long double;
        // The long double total and the per-sample weights[s] / total give the same probabilities
        // as the estimator's normalisation, up to rounding.
        LD total = 0;
        for (const double w : weights) total += w;
        LD mean_re = 0, mean_im = 0;
        for (std::size_t s = 0; s < n; ++s) {
            mean_re += weights[s] * LD(energies[s].re) / total;
            mean_im += weights[s] * LD(energies[s].im) / total;
        }
        LD variance = 0;
        for (std::size_t s = 0; s < n; ++s) {
            const LD er = energies[s].re - mean_re, ei = energies[s].im - mean_im;
            variance += weights[s] / total * (er * er + ei * ei);
        }
        // Derivative means accumulate over samples for each parameter, in the reverse loop order
        // to literal_qgt.
        std::vector<LD> o_re(p, 0), o_im(p, 0);
        for (std::size_t k = 0; k < p; ++k) {
            for (std::size_t s = 0; s < n; ++s) {
                o_re[k] += weights[s] * LD(derivatives[s * p + k].re) / total;
                o_im[k] += weights[s] * LD(derivatives[s * p + k].im) / total;
            }
        }
        // The tolerance is absolute. With energies up to 5 and derivatives up to 2 in magnitude,
        // the checked quantities stay small enough for 1e-12 to be meaningful.
        const double tolerance = 1e-12;
        EXPECT_NEAR(stats->energy_mean().re, double(mean_re), tolerance);
        EXPECT_NEAR(stats->energy_mean().im, double(mean_im), tolerance);
        EXPECT_NEAR(stats->energy_variance(), double(variance), tolerance);
        for (std::size_t k = 0; k < p; ++k) {
            LD f_re = 0, f_im = 0;
            for (std::size_t s = 0; s < n; ++s) {
                const LD ar = derivatives[s * p + k].re - o_re[k], ai = derivatives[s * p + k].im - o_im[k];
                const LD er = energies[s].re - mean_re, ei = energies[s].im - mean_im;
                // (ar - i ai)(er + i ei)
                f_re += weights[s] / total * (ar * er + ai * ei);
                f_im += weights[s] / total * (ar * ei - ai * er);
            }
            EXPECT_NEAR(stats->force().real()[k], double(f_re), tolerance);
            EXPECT_NEAR(stats->force().imag()[k], double(f_im), tolerance);
            // This mirrors the mode rule from the worked example: the imaginary force part in real
            // time, and the negated real part in imaginary time.
            EXPECT_NEAR(stats->rhs()[k], double(mode == TDVPMode::RealTime ? f_im : -f_re), tolerance);
            for (std::size_t l = 0; l < p; ++l) {
                LD value = 0;
                for (std::size_t s = 0; s < n; ++s) {
                    const LD ar = derivatives[s * p + k].re - o_re[k], ai = derivatives[s * p + k].im - o_im[k];
                    const LD br = derivatives[s * p + l].re - o_re[l], bi = derivatives[s * p + l].im - o_im[l];
                    value += weights[s] / total * (ar * br + ai * bi);
                }
                EXPECT_NEAR(stats->qgt().as_slice()[k * p + l], double(value), tolerance) << k << " " << l;
            }
        }
    }
}

// The estimated system is solvable as it stands: (S + lambda I) x reproduces the right-hand side.
TEST(TdvpEstimate, EstimatedSystemSolves) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const std::size_t n = 40, p = 5;
    std::vector<double> weights(n);
    std::vector<Complex> energies(n), derivatives(n * p);
    for (std::size_t s = 0; s < n; ++s) {
        // Adding 0.1 keeps every weight positive, so the total cannot be zero.
        weights[s] = std::fabs(unit(rng)) + 0.1;
        energies[s] = {unit(rng), unit(rng)};
        for (std::size_t k = 0; k < p; ++k) derivatives[s * p + k] = {unit(rng), unit(rng)};
    }
    const auto stats = estimate_tdvp(weights, energies, derivatives, p, TDVPMode::ImaginaryTime);
    ASSERT_TRUE(stats);
    // The QGT is a weighted covariance of the derivatives, so adding a positive lambda on the
    // diagonal gives a positive definite matrix for the solver.
    const double lambda = 1e-3;
    const auto solved = stats->qgt().solve(stats->rhs(), lambda, 1e-12, 100);
    ASSERT_TRUE(solved);
    EXPECT_TRUE(solved->converged());
    const auto product = stats->qgt().matvec(solved->direction());
    ASSERT_TRUE(product);
    // The residual is checked independently through matvec plus the lambda shift. This confirms
    // that the returned direction solves the shifted system to 1e-10, not merely that the solver
    // reported convergence.
    for (std::size_t k = 0; k < p; ++k) {
        EXPECT_NEAR((*product)[k] + lambda * solved->direction()[k], stats->rhs()[k], 1e-10);
    }
}

}  // namespace
}  // namespace vendrel::variational
