// The Krylov time evolution against exact exponentials (dense eigendecompositions, a spin in a field in
// closed form), its conservation laws, imaginary time's ground state, its bits, its input checks and the
// memory it says it takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/complex.hpp"
#include "common/interrupt.hpp"
#include "exact/dense_matrix.hpp"
#include "exact/eigensolver.hpp"
#include "heap_tracking.hpp"
#include "krylov/symmetric_operator.hpp"
#include "krylov/time_evolution.hpp"
#include "krylov/vector_sums.hpp"
#include "krylov_test_operators.hpp"

namespace vendrel {
namespace {

using krylov::EvolutionOptions;
using krylov::TimeKind;
using testing::DenseSymmetric;
using testing::IsingChain;

std::vector<double> random_symmetric(std::size_t d, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> entries(d * d);
    for (std::size_t r = 0; r < d; ++r) {
        for (std::size_t c = r; c < d; ++c) entries[r * d + c] = entries[c * d + r] = unit(rng);
    }
    return entries;
}

// A random complex state of unit norm, interleaved.
std::vector<double> random_state(std::size_t d, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> gauss;
    std::vector<double> state(2 * d);
    double squares = 0.0;
    for (double& x : state) {
        x = gauss(rng);
        squares += x * x;
    }
    for (double& x : state) x /= std::sqrt(squares);
    return state;
}

// The exact evolution from a dense eigendecomposition by the exact library's Jacobi solver:
// sum_k v_k e^{-i lambda_k t} <v_k|psi>, or with e^{-(lambda_k - lambda_0) tau} and normalised.
class ReferenceExponential {
public:
    explicit ReferenceExponential(const krylov::SymmetricOperator& hamiltonian) : d_(hamiltonian.dimension()) {
        std::vector<double> unit(d_, 0.0);
        std::vector<double> column(d_);
        std::vector<Complex> data(d_ * d_);
        for (std::size_t c = 0; c < d_; ++c) {
            unit[c] = 1.0;
            hamiltonian.apply(unit, column, 1);
            unit[c] = 0.0;
            for (std::size_t r = 0; r < d_; ++r) data[r * d_ + c] = Complex{column[r], 0.0};
        }
        auto spectrum = exact::diagonalize_hermitian(*exact::DenseMatrix::from_data(d_, std::move(data)));
        EXPECT_TRUE(spectrum.has_value());
        system_ = std::move(*spectrum);
    }
    [[nodiscard]] const exact::Eigensystem& system() const { return system_; }

    [[nodiscard]] std::vector<double> evolve(std::span<const double> state, double t, TimeKind kind) const {
        std::vector<Complex> result(d_);
        for (std::size_t k = 0; k < d_; ++k) {
            const std::vector<Complex>& v = system_.vectors[k];
            Complex overlap{};
            for (std::size_t i = 0; i < d_; ++i) overlap += conj(v[i]) * Complex{state[2 * i], state[2 * i + 1]};
            const double lambda = system_.values[k];
            const Complex factor = kind == TimeKind::Real ? Complex{std::cos(lambda * t), -std::sin(lambda * t)}
                                                          : Complex{std::exp(-(lambda - system_.values[0]) * t), 0.0};
            for (std::size_t i = 0; i < d_; ++i) result[i] += v[i] * (factor * overlap);
        }
        double squares = 0.0;
        for (const Complex& z : result) squares += norm_squared(z);
        const double scale = kind == TimeKind::Real ? 1.0 : 1.0 / std::sqrt(squares);
        std::vector<double> out(2 * d_);
        for (std::size_t i = 0; i < d_; ++i) {
            out[2 * i] = result[i].re * scale;
            out[2 * i + 1] = result[i].im * scale;
        }
        return out;
    }

private:
    std::size_t d_;
    exact::Eigensystem system_;
};

double distance(std::span<const double> a, std::span<const double> b) {
    double squares = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) squares += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(squares);
}

double squared_norm(std::span<const double> x) {
    double squares = 0.0;
    for (double v : x) squares += v * v;
    return squares;
}

// <psi|H|psi> of an interleaved complex state (H real symmetric).
double energy(const krylov::SymmetricOperator& hamiltonian, std::span<const double> state) {
    std::vector<double> image(state.size());
    hamiltonian.apply(state, image, 2);
    double sum = 0.0;
    for (std::size_t i = 0; i < state.size(); ++i) sum += state[i] * image[i];
    return sum;
}

struct Evolved {
    std::vector<double> states;
    krylov::EvolutionReport report;
};

Evolved evolve(const krylov::SymmetricOperator& hamiltonian, std::span<const double> state,
               std::span<const double> times, const EvolutionOptions& options) {
    Evolved out{std::vector<double>(times.size() * 2 * hamiltonian.dimension()), {}};
    auto report = krylov::evolve_states(hamiltonian, state, times, options, out.states);
    EXPECT_TRUE(report.has_value()) << (report ? "" : krylov::to_string(report.error()));
    if (report) out.report = std::move(*report);
    return out;
}

std::span<const double> state_at(const Evolved& evolved, std::size_t k) {
    const std::size_t reals = evolved.states.size() / evolved.report.times.size();
    return std::span<const double>(evolved.states).subspan(k * reals, reals);
}

// Each case: an operator, real or imaginary time, the largest Krylov dimension and the last time; held to
// the dense eigendecomposition's exponential at every time to 1e-10. A small Krylov dimension forces
// many steps, whose bounds add up: those cases run shorter and with a tighter step tolerance.
TEST(KrylovEvolution, MatchesTheDenseExponential) {
    const DenseSymmetric random24(24, random_symmetric(24, 7));
    const DenseSymmetric random3(3, random_symmetric(3, 11));
    const DenseSymmetric scalar(1, {-0.75});
    const IsingChain chain(6, 1.0, 0.8);
    struct Case {
        const char* name;
        const krylov::SymmetricOperator* hamiltonian;
        TimeKind kind;
        std::size_t krylov;
        double last;
    };
    const Case cases[] = {
        {"random 24, real", &random24, TimeKind::Real, 30, 20.0},
        {"random 24, real, m 6", &random24, TimeKind::Real, 6, 2.0},
        {"random 24, imaginary", &random24, TimeKind::Imaginary, 30, 20.0},
        {"random 24, imaginary, m 5", &random24, TimeKind::Imaginary, 5, 20.0},
        {"random 3, real", &random3, TimeKind::Real, 30, 20.0},
        {"1 by 1, real", &scalar, TimeKind::Real, 30, 20.0},
        {"1 by 1, imaginary", &scalar, TimeKind::Imaginary, 30, 20.0},
        {"Ising 6, real", &chain, TimeKind::Real, 30, 20.0},
        {"Ising 6, real, m 8", &chain, TimeKind::Real, 8, 2.0},
        {"Ising 6, imaginary", &chain, TimeKind::Imaginary, 12, 20.0},
    };
    const std::vector<double> all_times = {0.0, 0.05, 0.05, 1.3, 2.0, 7.5, 7.5000001, 20.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReferenceExponential reference(*c.hamiltonian);
        const std::vector<double> state = random_state(c.hamiltonian->dimension(), 3);
        std::vector<double> times;
        for (const double t : all_times) {
            if (t <= c.last) times.push_back(t);
        }
        EvolutionOptions options;
        options.kind = c.kind;
        options.max_krylov_dimension = c.krylov;
        options.tolerance = c.krylov < 10 ? 1e-13 : 1e-12;
        const Evolved evolved = evolve(*c.hamiltonian, state, times, options);
        ASSERT_EQ(evolved.report.times.size(), times.size());
        EXPECT_LE(evolved.report.krylov_dimension, std::min(c.krylov, c.hamiltonian->dimension()));
        for (std::size_t k = 0; k < times.size(); ++k) {
            const double error = distance(state_at(evolved, k), reference.evolve(state, times[k], c.kind));
            EXPECT_LT(error, 1e-10) << "time " << times[k];
            const krylov::TimeReport& report = evolved.report.times[k];
            EXPECT_LT(report.error_bound, 1e-10) << "time " << times[k];
            // In real time the bound holds, up to the rounding of the reference itself.
            if (c.kind == TimeKind::Real) {
                EXPECT_LE(error, report.error_bound + 1e-12) << "time " << times[k];
            }
            if (k > 0) {
                EXPECT_GE(report.error_bound, evolved.report.times[k - 1].error_bound);
                EXPECT_GE(report.steps, evolved.report.times[k - 1].steps);
            }
        }
        if (c.krylov < 10 && c.hamiltonian->dimension() > c.krylov) {
            EXPECT_GT(evolved.report.times.back().steps, 2u);
        }
    }
}

// H = hx X + hz Z: exp(-i H t) = cos(|h| t) - i sin(|h| t) H / |h|, from |0> over many periods.
TEST(KrylovEvolution, SpinInAFieldFollowsItsClosedForm) {
    const double hx = 0.7;
    const double hz = -0.4;
    const double field = std::sqrt(hx * hx + hz * hz);
    const DenseSymmetric spin(2, {hz, hx, hx, -hz});
    std::vector<double> times;
    for (int k = 0; k <= 40; ++k) times.push_back(2.5 * k);
    const std::vector<double> up = {1.0, 0.0, 0.0, 0.0};
    const Evolved evolved = evolve(spin, up, times, EvolutionOptions{});
    for (std::size_t k = 0; k < times.size(); ++k) {
        const double c = std::cos(field * times[k]);
        const double s = std::sin(field * times[k]);
        const std::vector<double> expected = {c, -s * hz / field, 0.0, -s * hx / field};
        EXPECT_LT(distance(state_at(evolved, k), expected), 1e-12) << "time " << times[k];
    }
    // A two-level space is exhausted after two Lanczos vectors: one step covers every time.
    EXPECT_EQ(evolved.report.times.back().steps, 1u);
}

// A quench from the field's ground state |+...+> onto an Ising ring, J = 1: the ring is free fermions
// in the even sector, each pair (k, -k), k = (2j + 1) pi / N, a two-level system that starts empty, so
// <X>(t) = 1 - (16 J^2 / N) sum_{0 < k < pi} sin^2 k sin^2(E_k t) / E_k^2, E_k = 2 sqrt(h^2 + J^2 - 2 h J cos k).
TEST(KrylovEvolution, IsingRingQuenchFollowsTheFreeFermions) {
    const double pi = std::acos(-1.0);
    for (const std::size_t sites : {std::size_t{10}, std::size_t{12}}) {
        const double field = 0.6;
        const IsingChain ring(sites, 1.0, field, true);
        const std::size_t d = ring.dimension();
        std::vector<double> plus(2 * d, 0.0);
        for (std::size_t b = 0; b < d; ++b) plus[2 * b] = 1.0 / std::sqrt(static_cast<double>(d));
        std::vector<double> times;
        for (int k = 0; k <= 8; ++k) times.push_back(0.75 * k);
        std::vector<double> transverse;
        const auto observer = [&](std::size_t, std::span<const double> psi) {
            // <X_0> = sum_b conj(psi_b) psi_{b ^ 1}.
            double sum = 0.0;
            for (std::size_t b = 0; b < d; ++b)
                sum += psi[2 * b] * psi[2 * (b ^ 1)] + psi[2 * b + 1] * psi[2 * (b ^ 1) + 1];
            transverse.push_back(sum);
        };
        ASSERT_TRUE(krylov::evolve(ring, plus, times, EvolutionOptions{}, observer).has_value());
        for (std::size_t t = 0; t < times.size(); ++t) {
            double expected = 1.0;
            for (std::size_t j = 0; 2 * j + 1 < sites; ++j) {
                const double k = static_cast<double>(2 * j + 1) * pi / static_cast<double>(sites);
                const double energy = 2.0 * std::sqrt(field * field + 1.0 - 2.0 * field * std::cos(k));
                const double rabi = std::sin(energy * times[t]);
                expected -= 16.0 / static_cast<double>(sites) * std::sin(k) * std::sin(k) * rabi * rabi /
                            (energy * energy);
            }
            EXPECT_NEAR(transverse[t], expected, 1e-10) << sites << " sites, time " << times[t];
        }
    }
}

// Over a long real-time run of some 2000 steps the norm stays 1 to rounding (each step is unitary in
// exact arithmetic) and the energy within what the accumulated error bound allows.
TEST(KrylovEvolution, RealTimeConservesNormAndEnergy) {
    const IsingChain chain(6, 1.0, 0.9);
    const std::vector<double> state = random_state(chain.dimension(), 5);
    const double energy0 = energy(chain, state);
    std::vector<double> times;
    for (int k = 0; k <= 20; ++k) times.push_back(10.0 * k);
    EvolutionOptions options;
    options.max_krylov_dimension = 12;
    const Evolved evolved = evolve(chain, state, times, options);
    EXPECT_GT(evolved.report.times.back().steps, 50u);
    for (std::size_t k = 0; k < times.size(); ++k) {
        const double bound = evolved.report.times[k].error_bound;
        EXPECT_LT(bound, 1e-8);
        const std::span<const double> psi = state_at(evolved, k);
        EXPECT_LE(std::fabs(std::sqrt(squared_norm(psi)) - 1.0), 1e-12) << "time " << times[k];
        EXPECT_LE(std::fabs(energy(chain, psi) - energy0), 2.0 * chain.norm_bound() * bound + 1e-12)
            << "time " << times[k];
    }
}

// Imaginary time from a random state ends on the lowest eigenvector and energy; an eigenvector itself
// is a fixed point, reached in one step (the Krylov space is invariant).
TEST(KrylovEvolution, ImaginaryTimeReachesTheGroundState) {
    const IsingChain chain(8, 1.0, 1.3);
    const ReferenceExponential reference(chain);
    const exact::Eigensystem& spectrum = reference.system();
    const std::vector<double> state = random_state(chain.dimension(), 9);
    EvolutionOptions options;
    options.kind = TimeKind::Imaginary;
    const std::vector<double> times = {0.0, 5.0, 40.0};
    const Evolved evolved = evolve(chain, state, times, options);
    const std::span<const double> last = state_at(evolved, 2);
    Complex overlap{};
    for (std::size_t i = 0; i < chain.dimension(); ++i) {
        overlap += conj(spectrum.vectors[0][i]) * Complex{last[2 * i], last[2 * i + 1]};
    }
    EXPECT_GT(std::sqrt(norm_squared(overlap)), 1.0 - 1e-12);
    EXPECT_NEAR(energy(chain, last), spectrum.values[0], 1e-10);
    EXPECT_NEAR(std::sqrt(squared_norm(state_at(evolved, 1))), 1.0, 1e-14);

    const std::vector<double> ground(last.begin(), last.end());
    const Evolved again = evolve(chain, ground, std::vector<double>{1.0, 100.0}, options);
    EXPECT_LT(distance(state_at(again, 1), ground), 1e-9);
}

// The same inputs give the same bits, through the observer and into an array alike.
TEST(KrylovEvolution, RerunsGiveTheSameBits) {
    const IsingChain chain(7, 0.8, 1.1);
    const std::vector<double> state = random_state(chain.dimension(), 13);
    const std::vector<double> times = {0.3, 1.0, 4.0};
    for (const TimeKind kind : {TimeKind::Real, TimeKind::Imaginary}) {
        EvolutionOptions options;
        options.kind = kind;
        options.max_krylov_dimension = 9;
        const Evolved first = evolve(chain, state, times, options);
        const Evolved second = evolve(chain, state, times, options);
        ASSERT_EQ(first.states.size(), second.states.size());
        EXPECT_EQ(std::memcmp(first.states.data(), second.states.data(), first.states.size() * sizeof(double)), 0);
        std::vector<double> observed;
        std::vector<std::size_t> indices;
        const auto observer = [&](std::size_t index, std::span<const double> psi) {
            indices.push_back(index);
            observed.insert(observed.end(), psi.begin(), psi.end());
        };
        ASSERT_TRUE(krylov::evolve(chain, state, times, options, observer).has_value());
        EXPECT_EQ(indices, (std::vector<std::size_t>{0, 1, 2}));
        ASSERT_EQ(observed.size(), first.states.size());
        EXPECT_EQ(std::memcmp(observed.data(), first.states.data(), observed.size() * sizeof(double)), 0);
    }
}

// The bits of two evolutions, as a digest that must be the same on every machine: the inputs come from
// the generator's raw bits and the operator's arithmetic is exact or one rounding per product, so
// nothing outside the evolution (a C library's log or exp) can move them.
TEST(KrylovEvolution, GoldenBits) {
    const IsingChain chain(7, 1.0, 0.7);
    std::mt19937_64 rng(0x5eed0034);
    std::vector<double> state(2 * chain.dimension());
    for (double& x : state) x = static_cast<double>(rng() >> 11) * 0x1p-53 - 0.5;
    std::uint64_t digest = 0xcbf29ce484222325u;
    const auto add = [&](double value) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
        for (int byte = 0; byte < 8; ++byte) {
            digest ^= (bits >> (8 * byte)) & 0xffu;
            digest *= 0x100000001b3u;
        }
    };
    for (const TimeKind kind : {TimeKind::Real, TimeKind::Imaginary}) {
        EvolutionOptions options;
        options.kind = kind;
        options.max_krylov_dimension = 10;
        const Evolved evolved = evolve(chain, state, std::vector<double>{0.5, 3.0}, options);
        for (const double x : evolved.states) add(x);
        for (const krylov::TimeReport& report : evolved.report.times) add(report.error_bound);
    }
    EXPECT_EQ(digest, 15754855029297642599u);
}

// Time 0 answers with the input's bits, however often it is asked; a zero state stays zero.
TEST(KrylovEvolution, TimeZeroReturnsTheInput) {
    const IsingChain chain(5, 1.0, 0.5);
    const std::vector<double> state = random_state(chain.dimension(), 17);
    const Evolved evolved = evolve(chain, state, std::vector<double>{0.0, 0.0, 0.5}, EvolutionOptions{});
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(std::memcmp(state_at(evolved, k).data(), state.data(), state.size() * sizeof(double)), 0);
    }
    EXPECT_EQ(evolved.report.times[1].steps, 0u);
    const std::vector<double> zero(state.size(), 0.0);
    const Evolved still = evolve(chain, zero, std::vector<double>{0.0, 3.0}, EvolutionOptions{});
    EXPECT_EQ(still.states, std::vector<double>(2 * state.size(), 0.0));
}

// Every refused input, with its message.
TEST(KrylovEvolution, RefusesBadInputsWithTheirMessages) {
    const IsingChain chain(3, 1.0, 0.5);
    const std::vector<double> state = random_state(8, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto message = [&](std::span<const double> psi, std::vector<double> times, EvolutionOptions options) {
        std::vector<double> out(times.size() * 16);
        auto result = krylov::evolve_states(chain, psi, times, options, out);
        return result ? std::string("accepted") : krylov::to_string(result.error());
    };
    const EvolutionOptions plain;
    EvolutionOptions imaginary;
    imaginary.kind = TimeKind::Imaginary;
    const auto with = [](auto change) {
        EvolutionOptions options;
        change(options);
        return options;
    };
    std::vector<double> broken = state;
    broken[5] = inf;
    struct Case {
        std::string got;
        std::string expected;
    };
    const Case cases[] = {
        {message(state, {nan}, plain), "time 0 is not finite"},
        {message(state, {0.0, inf}, plain), "time 1 is not finite"},
        {message(state, {0.0, -0.5}, plain), "time 1 (-0.5) is negative"},
        {message(state, {1.0, 2.0, 1.5}, plain), "time 2 (1.5) is below time 1 (2)"},
        {message(state, {1.0, 1.0, -0.0}, plain), "time 2 (-0) is below time 1 (1)"},
        {message(state, {}, plain), "accepted"},
        {message(state, {0.0, 0.0, 2.0}, plain), "accepted"},
        {message(std::span(state).first(15), {1.0}, plain), "state holds 15 reals, expected 16"},
        {message(broken, {1.0}, plain), "state entry 5 is not finite"},
        {message(std::vector<double>(16, 0.0), {1.0}, imaginary),
         "a zero state cannot be normalised in imaginary time"},
        {message(state, {1.0}, with([](auto& o) { o.tolerance = 0.0; })),
         "step tolerance 0 is not a finite number above 0"},
        {message(state, {1.0}, with([&](auto& o) { o.tolerance = nan; })),
         "step tolerance NaN is not a finite number above 0"},
        {message(state, {1.0}, with([](auto& o) { o.max_krylov_dimension = 0; })),
         "Krylov dimension 0 is outside [1, 64]"},
        {message(state, {1.0}, with([](auto& o) { o.max_krylov_dimension = 65; })),
         "Krylov dimension 65 is outside [1, 64]"},
        {message(state, {1.0}, with([](auto& o) { o.memory_limit = 3 * 128 - 1; })),
         "the state and the smallest Krylov basis need 384 bytes, above the memory limit of 383"},
        {message(state, {1e-4}, with([](auto& o) { o.memory_limit = 3 * 128; })), "accepted"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);

    std::vector<double> short_output(15);
    auto result = krylov::evolve_states(chain, state, std::vector<double>{1.0}, plain, short_output);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(krylov::to_string(result.error()), "output holds 15 reals, expected 16");
    const DenseSymmetric empty(0, {});
    EXPECT_EQ(krylov::to_string(krylov::evolve_states(empty, {}, {}, plain, {}).error()),
              "the operator has dimension 0");
    const DenseSymmetric broken_operator(2, {1.0, nan, nan, 0.0});
    std::vector<double> two_by_two(4);
    EXPECT_EQ(krylov::to_string(krylov::evolve_states(broken_operator, std::vector<double>{1.0, 0.0, 0.0, 0.0},
                                                      std::vector<double>{1.0}, plain, two_by_two)
                                    .error()),
              "the operator's action is not finite at time 0");
}

// The Krylov dimension follows the options, the operator's size and the memory limit; the figure from
// sizes alone is exactly the heap the evolution holds while it answers, and everything is freed after.
TEST(KrylovEvolution, PeakBytesAreTheAllocations) {
    EXPECT_EQ(*krylov::krylov_dimension(std::uint64_t{1} << 22, EvolutionOptions{}), 15u);
    EXPECT_EQ(*krylov::krylov_dimension(std::uint64_t{1} << 10, EvolutionOptions{}), 30u);
    EXPECT_EQ(*krylov::krylov_dimension(5, EvolutionOptions{}), 5u);
    EXPECT_LE(*krylov::evolution_peak_bytes(std::uint64_t{1} << 22, EvolutionOptions{}, 100),
              krylov::kDefaultEvolutionMemory + 65536);
    EXPECT_FALSE(krylov::evolution_peak_bytes(std::uint64_t{1} << 62, EvolutionOptions{}, 1));
    EXPECT_FALSE(krylov::evolution_peak_bytes(8, EvolutionOptions{}, std::uint64_t{1} << 62));

    const IsingChain chain(9, 1.0, 0.7);
    const std::vector<double> state = random_state(chain.dimension(), 21);
    const std::vector<double> times = {0.0, 0.5, 3.0};
    for (const std::uint64_t limit : {std::uint64_t{1} << 30, std::uint64_t{7} * 16 * 512 + 100}) {
        for (const TimeKind kind : {TimeKind::Real, TimeKind::Imaginary}) {
            EvolutionOptions options;
            options.kind = kind;
            options.memory_limit = limit;
            const std::size_t before = testing::heap_bytes_alive();
            std::vector<std::size_t> held;
            const auto observer = [&](std::size_t, std::span<const double>) {
                held.push_back(testing::heap_bytes_alive() - before);
            };
            held.reserve(times.size());
            const std::size_t reserved = testing::heap_bytes_alive() - before;
            auto report = krylov::evolve(chain, state, times, options, observer);
            ASSERT_TRUE(report.has_value());
            EXPECT_LE(report->krylov_dimension, limit < 65536 ? 6u : 30u);
            const std::uint64_t figure = *krylov::evolution_peak_bytes(chain.dimension(), options, times.size());
            for (const std::size_t bytes : held) EXPECT_EQ(bytes - reserved, figure);
        }
    }
}

// The one-pass complex inner product: its real part is the fixed-order dot product's bits, its
// imaginary part the plain sum to rounding, over lengths that end inside and at the edge of a block.
TEST(KrylovPasses, ComplexInnerProductKeepsTheDotProductsBits) {
    for (const std::size_t entries : {std::size_t{1}, std::size_t{3}, std::size_t{2048}, std::size_t{5001}}) {
        const std::vector<double> u = random_state(entries, 31);
        const std::vector<double> v = random_state(entries, 37);
        const Complex product = krylov::complex_dot(u, v);
        const double real = krylov::dot(u, v);
        EXPECT_EQ(std::memcmp(&product.re, &real, sizeof(double)), 0) << entries;
        double imaginary = 0.0;
        for (std::size_t k = 0; k < entries; ++k) imaginary += u[2 * k] * v[2 * k + 1] - u[2 * k + 1] * v[2 * k];
        EXPECT_NEAR(product.im, imaginary, 1e-15) << entries;
    }
}

// An interrupt check that says stop ends the evolution between vector passes.
TEST(KrylovEvolution, StopsWhenInterrupted) {
    const IsingChain chain(12, 1.0, 0.7);
    const std::vector<double> state = random_state(chain.dimension(), 23);
    const InterruptCheckScope scope([]() noexcept { return true; });
    std::vector<double> out(2 * state.size());
    EXPECT_THROW((void)krylov::evolve_states(chain, state, std::vector<double>{0.5, 1.0}, EvolutionOptions{}, out),
                 Interrupted);
}

}  // namespace
}  // namespace vendrel
