// Observables of states: axis moments against the plain per-state sums of the Pauli products, the
// blocked Walsh-Hadamard transform against the site-by-site one bit for bit, energy moments against
// the dense matrix, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/complex.hpp"
#include "krylov/axis_rotation.hpp"
#include "krylov/model_operators.hpp"
#include "krylov/observables.hpp"
#include "krylov/sectors.hpp"
#include "krylov_models.hpp"

namespace vendrel::krylov {
namespace {

using core::PhysicalAxis;
using test_models::count;

// <psi| A_i A_j |psi> / <psi|psi> summed state by state (i == j gives <A_i>): A_i maps |s> to
// phase * |s ^ 2^i> (x: 1, y: i for Zero and -i for One) or multiplies it by (-1)^(bit i) (z).
double plain_moment(const std::vector<Complex>& psi, std::uint64_t n, PhysicalAxis axis, std::uint64_t i,
                    std::uint64_t j) {
    // Each state of the full basis is one row, so psi must hold exactly 2^n entries; with n = 3
    // the loop below visits rows 0 to 7.
    const std::uint64_t rows = std::uint64_t{1} << n;
    // Applies one Pauli at `site` to basis state `state`, multiplying its factor into `phase` in
    // place and returning the image state. For example, Y at site 0 on state 0b01 finds the bit
    // set, multiplies the phase by -i and returns 0b00.
    const auto single = [&](std::uint64_t site, std::uint64_t state, Complex& phase) {
        const bool one = ((state >> site) & 1u) != 0;
        switch (axis) {
            case PhysicalAxis::X:
                return state ^ (std::uint64_t{1} << site);
            case PhysicalAxis::Y:
                phase = phase * Complex{0.0, one ? -1.0 : 1.0};
                return state ^ (std::uint64_t{1} << site);
            case PhysicalAxis::Z:
                if (one) phase = phase * Complex{-1.0, 0.0};
                return state;
        }
        // Reached only for an axis value outside the three cases, where the state is returned
        // unchanged.
        return state;
    };
    Complex total{};
    double norm = 0.0;
    // Since A|s> = phase |image>, each term conj(psi[image]) * phase * psi[s] is psi[s]'s share of
    // <psi|A|psi>. The norm is gathered in the same pass, so psi need not be normalized.
    for (std::uint64_t s = 0; s < rows; ++s) {
        Complex phase{1.0, 0.0};
        std::uint64_t image = single(i, s, phase);
        // A_i squared is the identity, so for i == j the operator is applied once and the result
        // is <A_i>, not 1.
        if (j != i) image = single(j, image, phase);
        total += conj(psi[image]) * phase * psi[s];
        norm += norm_squared(psi[s]);
    }
    // Only the real part is returned, because a product of Paulis on distinct sites is Hermitian
    // and its expectation is real; the imaginary part of `total` is only rounding.
    return total.re / norm;
}

// Draws rows * width independent normals. With width 2 they are interleaved real and imaginary
// parts per row, the layout the observables functions read.
std::vector<double> random_state(std::size_t rows, std::size_t width, std::mt19937_64& rng) {
    std::normal_distribution<double> normal;
    std::vector<double> state(rows * width);
    for (double& v : state) v = normal(rng);
    return state;
}

// Row s takes state[s * width] as its real part, and the next value as its imaginary part only
// when width is 2; width 1 gives real amplitudes.
std::vector<Complex> as_complex(const std::vector<double>& state, std::size_t width) {
    std::vector<Complex> psi(state.size() / width);
    for (std::size_t s = 0; s < psi.size(); ++s) psi[s] = {state[s * width], width == 2 ? state[s * width + 1] : 0.0};
    return psi;
}

// Checks the diagonal of the correlation matrix exactly (A_i squared is the identity, so it is 1).
// The upper triangle is checked against the oracle, and the lower triangle must mirror it bit for
// bit.
void expect_moments(const AxisMoments& moments, const std::vector<Complex>& psi, std::uint64_t n, PhysicalAxis axis) {
    for (std::uint64_t i = 0; i < n; ++i) {
        EXPECT_NEAR(moments.expectations[i], plain_moment(psi, n, axis, i, i), 1e-12) << "site " << i;
        EXPECT_EQ(moments.correlations[i * n + i], 1.0);
        for (std::uint64_t j = i + 1; j < n; ++j) {
            const double expected = plain_moment(psi, n, axis, i, j);
            EXPECT_NEAR(moments.correlations[i * n + j], expected, 1e-12) << "pair " << i << ", " << j;
            EXPECT_EQ(moments.correlations[j * n + i], moments.correlations[i * n + j]);
        }
    }
}

TEST(KrylovObservables, AxisMomentsOfFullBasisStatesAreThePlainSums) {
    std::mt19937_64 rng(17);
    struct Case {
        std::uint64_t sites;
        std::size_t width;
    };
    // 1 to 8 sites fit one table; 13 adds one level of higher sites, 17 two.
    for (const Case test : {Case{1, 1}, Case{2, 2}, Case{5, 1}, Case{8, 2}, Case{9, 1}, Case{13, 2}, Case{17, 2}}) {
        // The random state has 2^sites rows of `width` doubles, so a case with 17 sites and width
        // 2 draws 262144 values.
        const std::vector<double> state = random_state(std::size_t{1} << test.sites, test.width, rng);
        const std::vector<Complex> psi = as_complex(state, test.width);
        for (const PhysicalAxis axis : {PhysicalAxis::X, PhysicalAxis::Y, PhysicalAxis::Z}) {
            SCOPED_TRACE(testing::Message()
                         << test.sites << " sites, width " << test.width << ", axis " << core::as_str(axis));
            // The same flat state goes to the library. The oracle receives its complex view, so
            // both measure the same amplitudes.
            auto moments = axis_moments(*FullSector::create(test.sites), state, test.width, axis);
            ASSERT_TRUE(moments);
            expect_moments(*moments, psi, test.sites, axis);
        }
    }
}

// A state with structure (a product state's moments are far from zero) checks signs, not just sizes.
TEST(KrylovObservables, ProductStatesGiveTheirSingleSiteMoments) {
    const std::uint64_t n = 10;
    std::vector<double> angles(n);
    for (std::uint64_t i = 0; i < n; ++i) angles[i] = 0.3 + 0.25 * static_cast<double>(i);
    // Each site cos(a)|0> + e^{i phi} sin(a)|1>: <Z> = cos 2a, <X> = sin 2a cos phi, <Y> = sin 2a sin phi.
    const double phi = 0.7;
    // Two doubles per row because the product state is complex, so width 2 is passed below.
    std::vector<double> state(2 * (std::size_t{1} << n));
    for (std::uint64_t s = 0; s < (std::uint64_t{1} << n); ++s) {
        Complex amplitude{1.0, 0.0};
        for (std::uint64_t i = 0; i < n; ++i) {
            // Each site contributes cos(a) when its bit is clear, and e^{i phi} sin(a) when it is
            // set. Every factor has norm 1, so the product state is normalized.
            amplitude = amplitude * (((s >> i) & 1u) != 0 ? Complex{std::sin(angles[i]) * std::cos(phi),
                                                                    std::sin(angles[i]) * std::sin(phi)}
                                                          : Complex{std::cos(angles[i]), 0.0});
        }
        state[2 * s] = amplitude.re;
        state[2 * s + 1] = amplitude.im;
    }
    for (const PhysicalAxis axis : {PhysicalAxis::X, PhysicalAxis::Y, PhysicalAxis::Z}) {
        auto moments = axis_moments(*FullSector::create(n), state, 2, axis);
        ASSERT_TRUE(moments);
        const auto single = [&](std::uint64_t i) {
            // For site 0 the angle is 0.3, so a = 0.6 and <Z> = cos 0.6 ≈ 0.825; <X> and <Y> split
            // sin 0.6 by cos phi and sin phi.
            const double a = 2 * angles[i];
            return axis == PhysicalAxis::Z   ? std::cos(a)
                   : axis == PhysicalAxis::X ? std::sin(a) * std::cos(phi)
                                             : std::sin(a) * std::sin(phi);
        };
        for (std::uint64_t i = 0; i < n; ++i) {
            EXPECT_NEAR(moments->expectations[i], single(i), 1e-13);
            for (std::uint64_t j = i + 1; j < n; ++j) {
                // In a product state the expectation of A_i A_j factorizes into the two
                // single-site values.
                EXPECT_NEAR(moments->correlations[i * n + j], single(i) * single(j), 1e-13);
            }
        }
    }
}

TEST(KrylovObservables, SectorStatesAreMeasuredInTheFullBasis) {
    std::mt19937_64 rng(19);
    const std::uint64_t n = 9;
    // These cover a fixed weight and both parity operators. Each state is drawn at the sector's
    // dimension, not 2^n.
    std::vector<Sector> sectors{*FixedWeightSector::create(n, 4),
                                *ParitySector::create(n, ParityOperator::GlobalFlip, Parity::Odd),
                                *ParitySector::create(n, ParityOperator::WeightParity, Parity::Even)};
    for (const Sector& sector : sectors) {
        for (const std::size_t width : {1u, 2u}) {
            const std::vector<double> state = random_state(dimension(sector), width, rng);
            std::vector<double> full((std::size_t{1} << n) * width);
            // The oracle needs the state written out in the full basis. axis_moments receives the
            // sector-sized state, so the test requires the moments of the embedded state.
            ASSERT_TRUE(expand_to_full(sector, state, full, width));
            const std::vector<Complex> psi = as_complex(full, width);
            for (const PhysicalAxis axis : {PhysicalAxis::X, PhysicalAxis::Y, PhysicalAxis::Z}) {
                SCOPED_TRACE(testing::Message()
                             << "sector " << sector.index() << ", width " << width << ", axis " << core::as_str(axis));
                auto moments = axis_moments(sector, state, width, axis);
                ASSERT_TRUE(moments);
                expect_moments(*moments, psi, n, axis);
            }
        }
    }
}

// The transform as written: one site after another, every pair of rows once per site.
void plain_walsh_hadamard(std::vector<double>& values, std::uint64_t sites, std::size_t width) {
    const std::uint64_t rows = std::uint64_t{1} << sites;
    for (std::uint64_t bit = 0; bit < sites; ++bit) {
        const std::uint64_t half = std::uint64_t{1} << bit;
        for (std::uint64_t s = 0; s < rows; ++s) {
            // Rows with the bit set are the upper partner of a pair and are updated together with
            // their lower row.
            if ((s & half) != 0) continue;
            for (std::size_t c = 0; c < width; ++c) {
                const double a = values[s * width + c];
                const double b = values[(s + half) * width + c];
                values[s * width + c] = a + b;
                values[(s + half) * width + c] = a - b;
            }
        }
    }
}

TEST(KrylovObservables, BlockedWalshHadamardIsThePlainOneBitForBit) {
    std::mt19937_64 rng(23);
    // Below the cache block, an even and an odd number of sites above it.
    for (const std::uint64_t sites : {3u, 12u, 14u, 15u}) {
        for (const std::size_t width : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << sites << " sites, width " << width);
            std::vector<double> fast = random_state(std::size_t{1} << sites, width, rng);
            std::vector<double> plain = fast;
            // The fast transform works in place on the raw buffer. `plain` is a copy taken
            // beforehand, so both start from the same bits.
            walsh_hadamard(fast.data(), sites, width);
            plain_walsh_hadamard(plain, sites, width);
            // memcmp compares bytes, so any change in the order of additions that alters rounding,
            // or even the sign of a zero, makes this fail.
            EXPECT_EQ(0, std::memcmp(fast.data(), plain.data(), fast.size() * sizeof(double)));
        }
    }
}

TEST(KrylovObservables, EnergyMomentsMatchTheDenseMatrix) {
    std::mt19937_64 rng(29);
    const std::uint64_t n = 7;
    const auto couplings = test_models::random_couplings(n, 1.0, rng);
    const auto fields = test_models::random_values(n, rng);
    // The matrix-free operator and the dense model are built from the same couplings and fields,
    // so their energies must agree.
    auto op = tfim_operator(count(n), couplings, fields, "x", std::nullopt);
    ASSERT_TRUE(op);
    auto model = core::tfim_from_dense(count(n), couplings, fields, "x");
    ASSERT_TRUE(model);
    const std::vector<double> dense = test_models::dense_real_matrix(*model);
    const std::size_t d = op->dimension();
    for (const std::size_t width : {1u, 2u}) {
        const std::vector<double> state = random_state(d, width, rng);
        const std::vector<Complex> psi = as_complex(state, width);
        std::vector<Complex> applied(d);
        // applied = H psi, with the real dense matrix acting on complex amplitudes; d is 2^7 = 128
        // here.
        for (std::size_t r = 0; r < d; ++r) {
            for (std::size_t c = 0; c < d; ++c) applied[r] += Complex{dense[r * d + c], 0.0} * psi[c];
        }
        double norm = 0.0, energy = 0.0, second = 0.0;
        for (std::size_t r = 0; r < d; ++r) {
            norm += norm_squared(psi[r]);
            // <psi|H|psi> is real for a symmetric real H, so only the real part is summed.
            energy += (conj(psi[r]) * applied[r]).re;
            // ||H psi||^2 equals <psi|H^2|psi> because H is symmetric, which gives the second
            // moment without forming H^2.
            second += norm_squared(applied[r]);
        }
        energy /= norm;
        auto moments = energy_moments(*op, state, width);
        ASSERT_TRUE(moments);
        EXPECT_NEAR(moments->energy, energy, 1e-12 * (1.0 + std::fabs(energy)));
        // The variance is <H^2> - <H>^2 after normalizing. Its tolerance scales with the second
        // moment, since the subtraction can cancel most digits.
        EXPECT_NEAR(moments->variance, second / norm - energy * energy, 1e-11 * (1.0 + second / norm));
    }
}

TEST(KrylovObservables, RefusalsInTheirOrder) {
    const Sector sector = *FullSector::create(3);
    // Three sites give 8 rows, so a width-1 state needs 8 values and a width-2 state needs 16.
    std::vector<double> state(8, 0.5);
    struct Case {
        std::string name;
        std::vector<double> state;
        std::size_t width;
        std::string message;
    };
    // Both a NaN at index 5 and an infinity at index 6 are planted. The expected message names
    // index 5, so the first non-finite value is the one reported.
    std::vector<double> with_nan = state;
    with_nan[5] = std::nan("");
    with_nan[6] = INFINITY;
    // Each case passes every check before the one it targets. For example, the length case has a
    // valid width of 2, but 8 values fall short of 2 * 8.
    const Case cases[] = {
        {"Width", state, 3, "state width must be 1 (real) or 2 (complex), received 3"},
        {"Length", state, 2, "vector needs 16 values, received 8"},
        {"NonFinite", with_nan, 1, "state value at index 5 is non-finite"},
        {"ZeroNorm", std::vector<double>(8, 0.0), 1, "state has zero norm"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The same refusal is expected whatever the axis.
        for (const PhysicalAxis axis : {PhysicalAxis::X, PhysicalAxis::Z}) {
            auto moments = axis_moments(sector, test.state, test.width, axis);
            ASSERT_FALSE(moments);
            EXPECT_EQ(to_string(moments.error()), test.message);
        }
    }
}

}  // namespace
}  // namespace vendrel::krylov
