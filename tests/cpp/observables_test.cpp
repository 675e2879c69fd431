// Expectation values: Rayleigh quotients, Pauli strings, magnetisations, correlations and their refusals.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/pauli.hpp"
#include "exact/dense_matrix.hpp"
#include "exact/eigensolver.hpp"
#include "exact/observable_value.hpp"
#include "exact/reference/exact_basis.hpp"
#include "exact/reference/observables.hpp"

namespace vendrel::exact::reference {
namespace {

using core::Pauli;
using core::PhysicalAxis;

// Unwraps SiteCount::create without checking, so callers pass only small valid counts.
core::SiteCount count(std::uint64_t n) { return *core::SiteCount::create(n); }

reference::ExactBasis full(std::uint64_t sites) { return *reference::ExactBasis::full(count(sites)); }

// Builds a PauliString from (site, operator) pairs and dereferences create's result unchecked.
core::PauliString string(std::vector<std::pair<std::uint32_t, Pauli>> factors) {
    std::vector<core::PauliFactor> built;
    for (auto [site, pauli] : factors) built.push_back({core::SiteId::create(site), pauli});
    return *core::PauliString::create(std::move(built));
}

// The imaginary unit, used directly as an amplitude.
const Complex i{0.0, 1.0};

// The matrix is [[0.75, 1], [1, -0.25]]. |0> scaled by 2 still gives entry (0, 0) = 0.75, and
// 3i|1> gives entry (1, 1) = -0.25, so the quotient divides by the squared norm.
TEST(Observables, ExpectationIsTheRayleighQuotient) {
    const DenseMatrix m = *DenseMatrix::from_data(2, {{0.75, 0}, {1, 0}, {1, 0}, {-0.25, 0}});
    EXPECT_EQ(expectation(m, std::vector<Complex>{{1, 0}, {0, 0}}).value(), (Complex{0.75, 0}));
    EXPECT_EQ(expectation(m, std::vector<Complex>{{2, 0}, {0, 0}}).value(), (Complex{0.75, 0}));
    EXPECT_EQ(expectation(m, std::vector<Complex>{{0, 0}, {0, 3}}).value(), (Complex{-0.25, 0}));

    // On an eigenvector the quotient is the eigenvalue, whatever the vector's scale and phase.
    auto system = diagonalize_hermitian(m);
    ASSERT_TRUE(system);
    std::vector<Complex> scaled = system->vectors[0];
    // Multiplying by -3i changes both the scale and the phase of the eigenvector.
    for (Complex& x : scaled) x = x * Complex{0, -3};
    const Complex value = expectation(m, scaled).value();
    EXPECT_NEAR(value.re, system->values[0], 1e-12);
    EXPECT_NEAR(value.im, 0.0, 1e-12);

    struct Refusal {
        std::vector<Complex> state;
        std::string text;
    };
    // (1e200, 1e200) has finite amplitudes, but its squared norm overflows to infinity, so it is
    // also refused as a norm failure.
    const Refusal refusals[] = {
        {{{0, 0}, {0, 0}}, "invalid exact parameter state norm"},
        {{{1, 0}, {0, 0}, {0, 0}}, "expected length 2, received 3"},
        // The norm is checked before the product, so a non-finite amplitude is a norm failure here.
        {{{NAN, 0}, {1, 0}}, "invalid exact parameter state norm"},
        {{{1, 0}, {0, INFINITY}}, "invalid exact parameter state norm"},
        {{{1e200, 0}, {1e200, 0}}, "invalid exact parameter state norm"},
    };
    for (const Refusal& r : refusals) EXPECT_EQ(to_string(expectation(m, r.state).error()), r.text);
}

TEST(Observables, PauliExpectationsOfSingleSiteStates) {
    const reference::ExactBasis one = full(1);
    struct Case {
        Pauli pauli;
        std::vector<Complex> state;
        Complex expected;
    };
    const Case cases[] = {
        {Pauli::Z, {{1, 0}, {0, 0}}, {1, 0}},   {Pauli::Z, {{0, 0}, {1, 0}}, {-1, 0}},
        {Pauli::X, {{1, 0}, {1, 0}}, {1, 0}},   {Pauli::X, {{1, 0}, {-1, 0}}, {-1, 0}},
        {Pauli::Y, {{1, 0}, i}, {1, 0}},        {Pauli::Y, {{1, 0}, {0, -1}}, {-1, 0}},
        {Pauli::I, {{0.3, 0}, {0, 4}}, {1, 0}},
    };
    for (const Case& c : cases) {
        auto value = pauli_expectation(string({{0, c.pauli}}), one, c.state);
        ASSERT_TRUE(value);
        EXPECT_EQ(*value, c.expected);
    }

    // Site 5 on a 2-site basis is refused, and the message names both the site and the count.
    auto outside_sites = pauli_expectation(string({{5, Pauli::X}}), full(2), std::vector<Complex>(4, {1, 0}));
    ASSERT_FALSE(outside_sites);
    EXPECT_EQ(to_string(outside_sites.error()), "operator site 5 is outside 2 sites");

    // This sector holds only the two weight-1 states, so X on site 0 alone changes the weight and
    // the action leaves the basis.
    const reference::ExactBasis sector = *reference::ExactBasis::fixed_weight(count(2), 1);
    const std::vector<Complex> state{{1, 0}, {0, 0}};
    auto flips = pauli_expectation(string({{0, Pauli::X}}), sector, state);
    ASSERT_FALSE(flips);
    EXPECT_EQ(to_string(flips.error()), "Hamiltonian action leaves supplied exact basis (2 sites)");
    // (One, Zero) has Z0 Z1 = -1; X0 X1 swaps the two weight-1 states and so stays in the sector.
    EXPECT_EQ(pauli_expectation(string({{0, Pauli::Z}, {1, Pauli::Z}}), sector, state).value(), (Complex{-1, 0}));
    EXPECT_EQ(
        pauli_expectation(string({{0, Pauli::X}, {1, Pauli::X}}), sector, std::vector<Complex>{{1, 0}, {1, 0}}).value(),
        (Complex{1, 0}));
}

TEST(Observables, MagnetizationSumsThePauliExpectationOfEverySite) {
    const reference::ExactBasis two = full(2);
    struct Case {
        PhysicalAxis axis;
        std::vector<Complex> state;
        double total;
    };
    // h stays 1 because expectations normalise, so |+>|+> needs no 1/2 factor.
    const double h = 1.0;
    const Case cases[] = {
        {PhysicalAxis::Z, {{1, 0}, {0, 0}, {0, 0}, {0, 0}}, 2.0},
        {PhysicalAxis::X, {{1, 0}, {0, 0}, {0, 0}, {0, 0}}, 0.0},
        {PhysicalAxis::Z, {{0, 0}, {0, 0}, {1, 0}, {0, 0}}, 0.0},
        {PhysicalAxis::Z, {{0, 0}, {0, 0}, {0, 0}, {0, 5}}, -2.0},
        // |+>|+> and |+>|->.
        {PhysicalAxis::X, {{h, 0}, {h, 0}, {h, 0}, {h, 0}}, 2.0},
        {PhysicalAxis::X, {{h, 0}, {h, 0}, {-h, 0}, {-h, 0}}, 0.0},
        // (|0> + i|1>) on both sites is the +1 eigenstate of Y on each.
        {PhysicalAxis::Y, {{1, 0}, i, i, {-1, 0}}, 2.0},
    };
    // density must be total / 2 for these 2-site states.
    for (const Case& c : cases) {
        auto value = magnetization_expectation(c.axis, two, c.state);
        ASSERT_TRUE(value) << to_string(value.error());
        EXPECT_NEAR(value->total(), c.total, 1e-15);
        EXPECT_NEAR(value->density(), c.total / 2.0, 1e-15);
    }

    // A random 3-site state: Z magnetisation is the population-weighted count of Zero minus One sites.
    std::mt19937_64 generator(3);
    std::normal_distribution<double> normal;
    std::vector<Complex> state(8);
    for (Complex& x : state) x = Complex{normal(generator), normal(generator)};
    double weighted = 0.0, population = 0.0;
    // Each term is the number of Zero sites minus One sites; k = 5 has two One bits, so its
    // population counts with weight 3 - 4 = -1.
    for (std::uint64_t k = 0; k < 8; ++k) {
        const double p = norm_squared(state[k]);
        weighted += p * (3.0 - 2.0 * std::popcount(k));
        population += p;
    }
    auto z = magnetization_expectation(PhysicalAxis::Z, full(3), state);
    ASSERT_TRUE(z);
    EXPECT_NEAR(z->total(), weighted / population, 1e-12);
    EXPECT_NEAR(z->density(), weighted / population / 3.0, 1e-12);

    // An all-zero state fails the norm check, while three values for a 4-state basis fail the
    // length check.
    EXPECT_EQ(to_string(magnetization_expectation(PhysicalAxis::Z, two, std::vector<Complex>(4)).error()),
              "invalid exact parameter state norm");
    EXPECT_EQ(to_string(magnetization_expectation(PhysicalAxis::Z, two, std::vector<Complex>(3, {1, 0})).error()),
              "expected length 4, received 3");
    // X magnetisation flips single sites, which leaves the weight-1 sector.
    EXPECT_EQ(to_string(magnetization_expectation(PhysicalAxis::X, *reference::ExactBasis::fixed_weight(count(2), 1),
                                                  std::vector<Complex>{{1, 0}, {0, 0}})
                            .error()),
              "Hamiltonian action leaves supplied exact basis (2 sites)");
}

// Index 2 has site 0 Zero (+1) and site 1 One (-1), so ZZ = -1 in either site order. X on both
// sites moves the state to index 1, which has zero amplitude, so XX is 0.
TEST(Observables, CorrelationIsThePlainTwoPointValue) {
    const reference::ExactBasis two = full(2);
    const std::vector<Complex> zero_one{{0, 0}, {0, 0}, {1, 0}, {0, 0}};  // site 0 Zero, site 1 One
    EXPECT_EQ(correlation_expectation(PhysicalAxis::Z, 0, 1, two, zero_one).value(), (Complex{-1, 0}));
    EXPECT_EQ(correlation_expectation(PhysicalAxis::Z, 1, 0, two, zero_one).value(), (Complex{-1, 0}));
    EXPECT_EQ(correlation_expectation(PhysicalAxis::X, 0, 1, two, zero_one).value(), (Complex{0, 0}));
    // The Bell state (|00> + |11>) / sqrt 2: XX = 1, YY = -1, ZZ = 1; nothing connected is subtracted.
    const std::vector<Complex> bell{{1, 0}, {0, 0}, {0, 0}, {1, 0}};
    EXPECT_EQ(correlation_expectation(PhysicalAxis::X, 0, 1, two, bell).value(), (Complex{1, 0}));
    EXPECT_EQ(correlation_expectation(PhysicalAxis::Y, 0, 1, two, bell).value(), (Complex{-1, 0}));
    EXPECT_EQ(correlation_expectation(PhysicalAxis::Z, 0, 1, two, bell).value(), (Complex{1, 0}));
    // Same site: the square of a Pauli operator, for any admissible state.
    EXPECT_EQ(
        correlation_expectation(PhysicalAxis::Y, 1, 1, two, std::vector<Complex>{{0, 0}, {0, 0.1}, {0, 0}, {0, 0}})
            .value(),
        (Complex{1, 0}));
    // ZZ keeps every weight-1 state in its sector; X0 X2 takes (Zero, One, Zero) to weight 3.
    const reference::ExactBasis sector = *reference::ExactBasis::fixed_weight(count(3), 1);
    // The only amplitude sits on (Zero, One, Zero), where Z0 and Z2 are both +1.
    EXPECT_EQ(
        correlation_expectation(PhysicalAxis::Z, 0, 2, sector, std::vector<Complex>{{0, 0}, {1, 0}, {0, 0}}).value(),
        (Complex{1, 0}));

    struct Refusal {
        std::uint64_t first, second;
        std::vector<Complex> state;
        std::string text;
    };
    // Site indices are checked before length and norm: site 2 on 2 sites is refused even with an
    // empty or NaN state. For the same site, length is checked before norm, so one value is a
    // length error.
    const Refusal refusals[] = {
        {2, 0, {}, "invalid exact parameter correlation site"},
        {0, 2, {{NAN, 0}}, "invalid exact parameter correlation site"},
        {0, 1, {{1, 0}, {0, 0}, {0, 0}}, "expected length 4, received 3"},
        {1, 1, {{1, 0}}, "expected length 4, received 1"},
        {1, 1, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, "invalid exact parameter state norm"},
        {1, 1, {{0, 0}, {NAN, 0}, {0, 0}, {0, 0}}, "invalid exact parameter state norm"},
        {0, 1, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, "invalid exact parameter state norm"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(to_string(correlation_expectation(PhysicalAxis::Z, r.first, r.second, two, r.state).error()), r.text)
            << r.first << "," << r.second;
    }
    // The refusal depends on the operator and the sector, not on the state's support: (Zero, One,
    // Zero), which X0 X2 takes out of the sector, has zero amplitude here.
    EXPECT_EQ(
        to_string(correlation_expectation(PhysicalAxis::X, 0, 2, sector, std::vector<Complex>{{1, 0}, {0, 0}, {0, 0}})
                      .error()),
        "Hamiltonian action leaves supplied exact basis (3 sites)");
}

// density is total / sites, so 3 / 2 = 1.5. The site count is checked before the total, so NaN
// with 0 sites is a site-count refusal.
TEST(Observables, ObservableValueNeedsSitesAndAFiniteTotal) {
    auto value = observable_value(3.0, 2);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->total(), 3.0);
    EXPECT_EQ(value->density(), 1.5);
    struct Refusal {
        double total;
        std::uint64_t sites;
        std::string text;
    };
    const Refusal refusals[] = {
        {3.0, 0, "invalid exact parameter site count"},      {NAN, 0, "invalid exact parameter site count"},
        {INFINITY, 2, "invalid exact parameter observable"}, {-INFINITY, 2, "invalid exact parameter observable"},
        {NAN, 2, "invalid exact parameter observable"},
    };
    for (const Refusal& r : refusals) EXPECT_EQ(to_string(observable_value(r.total, r.sites).error()), r.text);
}

}  // namespace
}  // namespace vendrel::exact::reference
