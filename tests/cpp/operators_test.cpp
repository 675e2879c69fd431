// Pauli strings, Hamiltonian canonicalisation (order independence to the bit) and Hamiltonian action.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/complex_sum.hpp"
#include "core/hamiltonian.hpp"
#include "core/render.hpp"

namespace vendrel::core {
namespace {

// Short names for the two basis bits, so each case below reads as a bit string with site 0 first.
constexpr BasisBit O = BasisBit::Zero;
constexpr BasisBit I = BasisBit::One;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

SiteId s(std::uint32_t site) { return SiteId::create(site); }
// Dereferences the result unchecked, so callers pass only counts that are accepted.
SiteCount count(std::uint64_t n) { return *SiteCount::create(n); }
BasisState state(std::vector<BasisBit> bits) { return *BasisState::from_bits(bits); }
PauliString string(std::vector<PauliFactor> factors) { return *PauliString::create(std::move(factors)); }
// The imaginary part defaults to zero, so most terms are written as a real coefficient and their
// factors.
HamiltonianTerm term(double re, std::vector<PauliFactor> factors, double im = 0.0) {
    return HamiltonianTerm{Complex{re, im}, string(std::move(factors))};
}
// Compares bit patterns rather than values, so -0.0 and 0.0 differ and a NaN matches a NaN with
// the same bits, which == cannot do.
bool same_bits(Complex a, Complex b) {
    return std::bit_cast<std::uint64_t>(a.re) == std::bit_cast<std::uint64_t>(b.re) &&
           std::bit_cast<std::uint64_t>(a.im) == std::bit_cast<std::uint64_t>(b.im);
}

// Factors come back sorted by site with identity factors removed: Z2, X0, I1 leaves X0 then Z2.
TEST(PauliString, CanonicalisesFactors) {
    auto sorted = PauliString::create({{s(2), Pauli::Z}, {s(0), Pauli::X}, {s(1), Pauli::I}});
    ASSERT_TRUE(sorted);
    ASSERT_EQ(sorted->factors().size(), 2u);
    EXPECT_EQ(sorted->factors()[0], (PauliFactor{s(0), Pauli::X}));
    EXPECT_EQ(sorted->factors()[1], (PauliFactor{s(2), Pauli::Z}));

    // The error names site 3 even though site 5 repeats first in the input, so the repeat check
    // sees the sorted factors.
    auto duplicate = PauliString::create({{s(5), Pauli::Z}, {s(3), Pauli::X}, {s(5), Pauli::X}, {s(3), Pauli::Y}});
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(to_string(duplicate.error()), "operator support repeats site 3");

    EXPECT_EQ(PauliString::create({{s(1), Pauli::I}, {s(1), Pauli::X}})->factors().size(), 1u);
    EXPECT_TRUE(PauliString::create({{s(0), Pauli::I}, {s(4), Pauli::I}})->is_identity());
}

// Strings compare factor by factor, and a string that is a prefix of another sorts first; the
// empty string is first of all.
TEST(PauliString, OrdersLexicographicallyWithPrefixesFirst) {
    const PauliString ordered[] = {
        PauliString(),
        string({{s(0), Pauli::X}}),
        string({{s(0), Pauli::X}, {s(1), Pauli::X}}),
        string({{s(0), Pauli::X}, {s(1), Pauli::Z}}),
        string({{s(0), Pauli::Z}}),
        string({{s(1), Pauli::X}}),
    };
    for (std::size_t i = 0; i < std::size(ordered); ++i) {
        for (std::size_t j = 0; j < std::size(ordered); ++j) {
            // Checking every pair, the diagonal included, also requires that no string compares
            // less than itself.
            EXPECT_EQ((ordered[i] <=> ordered[j]) < 0, i < j) << i << " " << j;
        }
    }
}

TEST(PauliString, ActsWithPhases) {
    struct Case {
        std::vector<PauliFactor> factors;
        std::vector<BasisBit> in, out;
        Complex phase;
    };
    // Y0 on |0> gives i|1>. Z0 Y1 X2 on |110> gives the -1 from Z, then -i|0> on site 1 from Y,
    // then a flip on site 2, for i|101>.
    const Case cases[] = {
        {{}, {O, I}, {O, I}, {1, 0}},
        {{{s(0), Pauli::X}}, {O, I}, {I, I}, {1, 0}},
        {{{s(0), Pauli::Y}}, {O}, {I}, {0, 1}},
        {{{s(0), Pauli::Y}}, {I}, {O}, {0, -1}},
        {{{s(1), Pauli::Z}}, {O, I}, {O, I}, {-1, 0}},
        {{{s(0), Pauli::Y}, {s(1), Pauli::Y}}, {O, O}, {I, I}, {-1, 0}},
        {{{s(0), Pauli::Y}, {s(1), Pauli::Y}}, {O, I}, {I, O}, {1, 0}},
        {{{s(0), Pauli::Z}, {s(1), Pauli::Y}, {s(2), Pauli::X}}, {I, I, O}, {I, O, I}, {0, 1}},
    };
    for (const Case& c : cases) {
        auto result = string(c.factors).apply(state(c.in));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->first, state(c.out));
        // Either test passes, so a phase whose zero part carries the other sign still counts as
        // equal.
        EXPECT_TRUE(same_bits(result->second, c.phase) || result->second == c.phase);
    }
    // Applying a string to a state fails when a factor's site is at or beyond the state's length.
    auto outside = string({{s(5), Pauli::X}}).apply(state({O, O, O}));
    ASSERT_FALSE(outside);
    EXPECT_EQ(to_string(outside.error()), "operator site 5 is outside 3 sites");
}

TEST(ComplexTotalOrder, FollowsIeeeTotalOrder) {
    // Ascending IEEE total order: -NaN below -inf, -0.0 just below 0.0, and NaN above inf.
    const double ascending[] = {-kNaN, -kInf, -1e308, -1.0, -5e-324, -0.0, 0.0, 5e-324, 1.0, kInf, kNaN};
    for (std::size_t i = 0; i < std::size(ascending); ++i) {
        for (std::size_t j = 0; j < std::size(ascending); ++j) {
            EXPECT_EQ(total_cmp(ascending[i], ascending[j]) < 0, i < j) << i << " " << j;
        }
    }
    // The real parts decide first: 1 < 2 wins although the imaginary parts run the other way.
    EXPECT_TRUE(complex_total_cmp({1.0, 5.0}, {2.0, -5.0}) < 0);
    // With equal real parts, the imaginary -0.0 sorts below 0.0.
    EXPECT_TRUE(complex_total_cmp({1.0, -0.0}, {1.0, 0.0}) < 0);
}

TEST(DeterministicComplexSum, CompensatesCancellation) {
    // Summed left to right, 1e16 + 1 rounds back to 1e16 and the total is 0; the compensated sum
    // keeps the 1.0.
    const Complex values[] = {{1e16, 0.0}, {1.0, 1e-300}, {-1e16, 0.0}};
    EXPECT_EQ(deterministic_complex_sum(values), (Complex{1.0, 1e-300}));
    EXPECT_EQ(deterministic_complex_sum({}), (Complex{0.0, 0.0}));
    // Either sign of zero counts as exact zero; NaN does not.
    EXPECT_TRUE(is_exact_zero({-0.0, 0.0}));
    EXPECT_FALSE(is_exact_zero({kNaN, 0.0}));
}

TEST(Hamiltonian, MergesFoldsAndDropsZeros) {
    // Expected: the constant 1.0 plus the identity term 0.5 gives 1.5; X0 merges 2 + 3 = 5; Z2
    // cancels 1 - 1 = 0 and is dropped.
    auto h = Hamiltonian::create(
        count(3), {1.0, 0.0},
        {term(2, {{s(0), Pauli::X}}), term(1, {{s(1), Pauli::X}}), term(0.5, {}), term(3, {{s(0), Pauli::X}}),
         term(1, {{s(2), Pauli::Z}}), term(-1, {{s(2), Pauli::Z}}), term(1, {{s(0), Pauli::Z}})});
    ASSERT_TRUE(h);
    EXPECT_EQ(h->constant(), (Complex{1.5, 0.0}));
    ASSERT_EQ(h->terms().size(), 3u);
    // The remaining terms follow the string order, so Z0 comes before X1.
    EXPECT_EQ(h->terms()[0].string, string({{s(0), Pauli::X}}));
    EXPECT_EQ(h->terms()[0].coefficient, (Complex{5.0, 0.0}));
    EXPECT_EQ(h->terms()[1].string, string({{s(0), Pauli::Z}}));
    EXPECT_EQ(h->terms()[2].string, string({{s(1), Pauli::X}}));
}

TEST(Hamiltonian, ReportsTheFirstFailureInCheckOrder) {
    struct Case {
        const char* what;
        Complex constant;
        std::vector<HamiltonianTerm> terms;
        const char* message;
    };
    std::vector<Case> cases;
    // The NaN constant is reported before the later inf coefficient and the out-of-range site 9.
    cases.push_back({"constant first",
                     {kNaN, 0},
                     {term(kInf, {{s(9), Pauli::X}})},
                     "operator coefficient Complex { re: NaN, im: 0.0 } is non-finite"});
    // Within a term, the coefficient is checked before its sites, so inf wins over site 9.
    cases.push_back({"coefficient before its sites",
                     {0, 0},
                     {term(1, {{s(0), Pauli::X}}), term(kInf, {{s(9), Pauli::X}})},
                     "operator coefficient Complex { re: inf, im: 0.0 } is non-finite"});
    // Terms are checked one at a time in input order: site 4 of the first term fails before the
    // second term's inf.
    cases.push_back({"sites in term order",
                     {0, 0},
                     {term(1, {{s(4), Pauli::X}}), term(kInf, {{s(0), Pauli::X}})},
                     "operator site 4 is outside 4 sites"});
    // The compensated sum of an overflowing run is inf + -inf: the reported value is NaN.
    cases.push_back({"overflow at merging",
                     {0, 0},
                     {term(1e308, {{s(0), Pauli::X}}), term(1e308, {{s(0), Pauli::X}})},
                     "operator coefficient Complex { re: NaN, im: 0.0 } is non-finite"});
    // The constant 1e308 + 1e308 would overflow too, but merging Z1's two -1e308 parts fails
    // first, as the imaginary part 1.0 in the message shows.
    cases.push_back({"merge overflow before constant overflow",
                     {1e308, 0},
                     {term(1e308, {}), term(-1e308, {{s(1), Pauli::Z}}), term(-1e308, {{s(1), Pauli::Z}}, 1.0)},
                     "operator coefficient Complex { re: NaN, im: 1.0 } is non-finite"});
    // Here only folding the identity term into the constant overflows, and it is reported the same
    // way.
    cases.push_back({"constant overflow",
                     {1e308, 0},
                     {term(1e308, {}), term(1, {{s(1), Pauli::Z}})},
                     "operator coefficient Complex { re: NaN, im: 0.0 } is non-finite"});
    for (Case& c : cases) {
        auto h = Hamiltonian::create(count(4), c.constant, std::move(c.terms));
        ASSERT_FALSE(h) << c.what;
        EXPECT_EQ(to_string(h.error()), c.message) << c.what;
    }
}

TEST(Hamiltonian, HermitianCheckHasNoTolerance) {
    // An imaginary part of 1e-300 is enough to reject the term.
    auto tiny = Hamiltonian::create_hermitian(count(1), {0, 0}, {term(1, {{s(0), Pauli::X}}, 1e-300)});
    ASSERT_FALSE(tiny);
    EXPECT_EQ(to_string(tiny.error()), "Hermitian operator coefficient Complex { re: 1.0, im: 1e-300 } is non-real");
    auto constant = Hamiltonian::create_hermitian(count(1), {0, 1e-12}, {});
    EXPECT_EQ(to_string(constant.error()), "Hermitian operator coefficient Complex { re: 0.0, im: 1e-12 } is non-real");
    // A negative-zero imaginary part counts as zero.
    EXPECT_TRUE(Hamiltonian::create_hermitian(count(1), {0, -0.0}, {}));
    // Imaginary parts that cancel on merging leave a zero term, which is dropped before the check.
    EXPECT_TRUE(Hamiltonian::create_hermitian(count(1), {0, 0},
                                              {term(0, {{s(0), Pauli::X}}, 1), term(0, {{s(0), Pauli::X}}, -1)}));
}

// Draws values that stress the summation: signed zeros, huge and tiny magnitudes, exact cancellation.
double awkward_value(std::mt19937_64& rng) {
    // 18 fixed values: signed zeros, magnitudes near the range limits, and pairs that cancel
    // exactly.
    static const double pool[] = {0.0,   -0.0,   1.0, -1.0, 1e16, -1e16, 1e-300, -1e-300, 5e-324,
                                  1e300, -1e300, 0.1, 0.2,  0.3,  3.0,   1e-16,  2.5e-5,  1.0 / 3.0};
    // The range ends at size(pool) itself, one past the last entry, and that extra outcome draws a
    // uniform value in [-10, 10).
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pool));
    const std::size_t index = pick(rng);
    if (index == std::size(pool)) return std::uniform_real_distribution<double>(-10.0, 10.0)(rng);
    return pool[index];
}

TEST(Hamiltonian, IsIndependentOfTermOrderToTheBit) {
    // The fixed seed makes every trial and shuffle repeatable.
    std::mt19937_64 rng(20261211);
    for (int trial = 0; trial < 300; ++trial) {
        // Between 1 and 3 sites, and below 24 terms, so that strings often repeat and merge.
        const std::uint32_t sites = 1 + static_cast<std::uint32_t>(rng() % 3);
        std::vector<HamiltonianTerm> terms;
        const int term_count = static_cast<int>(rng() % 24);
        for (int t = 0; t < term_count; ++t) {
            std::vector<PauliFactor> factors;
            for (std::uint32_t site = 0; site < sites; ++site) {
                // Each site is used with probability one half, with a Pauli drawn from the values
                // 0 to 3.
                if (rng() % 2) factors.push_back({s(site), static_cast<Pauli>(rng() % 4)});
            }
            terms.push_back(HamiltonianTerm{{awkward_value(rng), awkward_value(rng)}, string(factors)});
        }
        const Complex constant{awkward_value(rng), awkward_value(rng)};
        auto reference = Hamiltonian::create(count(sites), constant, terms);
        // Twenty shuffles per trial, each rebuilt from scratch and compared against the unshuffled
        // reference.
        for (int shuffle = 0; shuffle < 20; ++shuffle) {
            std::shuffle(terms.begin(), terms.end(), rng);
            auto again = Hamiltonian::create(count(sites), constant, terms);
            ASSERT_EQ(reference.has_value(), again.has_value());
            // An input that fails must fail with the same message in every order, because the
            // first failure must not depend on the order.
            if (!reference) {
                ASSERT_EQ(to_string(reference.error()), to_string(again.error()));
                continue;
            }
            // Bit comparison, so even a zero's sign must agree between orders.
            ASSERT_TRUE(same_bits(reference->constant(), again->constant())) << trial;
            ASSERT_EQ(reference->terms().size(), again->terms().size());
            for (std::size_t k = 0; k < reference->terms().size(); ++k) {
                ASSERT_EQ(reference->terms()[k].string, again->terms()[k].string);
                ASSERT_TRUE(same_bits(reference->terms()[k].coefficient, again->terms()[k].coefficient)) << trial;
            }
        }
    }
}

TEST(Hamiltonian, CancellingValuesSumExactlyInEveryOrder) {
    std::vector<double> values{1e16, 1.0, -1e16};
    // Sorting first is needed for next_permutation to visit all 6 orders.
    std::sort(values.begin(), values.end());
    do {
        std::vector<HamiltonianTerm> terms;
        for (double v : values) terms.push_back(term(v, {{s(0), Pauli::X}}));
        auto h = Hamiltonian::create(count(1), {0, 0}, terms);
        ASSERT_EQ(h->terms().size(), 1u);
        // Every order gives exactly 1.0, where naive summation would give 0 or 1 depending on the
        // order.
        EXPECT_EQ(h->terms()[0].coefficient, (Complex{1.0, 0.0}));
    } while (std::next_permutation(values.begin(), values.end()));
}

TEST(Hamiltonian, AppliesColumnsSortedByIntegerValue) {
    // H = 0.25 + X0 + 0.5 Z0. On |0> the diagonal is 0.25 + 0.5 = 0.75 and X0 adds |1> with 1.0.
    auto h = Hamiltonian::create(count(1), {0.25, 0}, {term(1, {{s(0), Pauli::X}}), term(0.5, {{s(0), Pauli::Z}})});
    auto zero = h->apply(state({O}));
    ASSERT_EQ(zero->size(), 2u);
    EXPECT_EQ((*zero)[0].state, state({O}));
    EXPECT_EQ((*zero)[0].amplitude, (Complex{0.75, 0}));
    EXPECT_EQ((*zero)[1].state, state({I}));
    EXPECT_EQ((*zero)[1].amplitude, (Complex{1.0, 0}));
    auto one = h->apply(state({I}));
    // On |1> the X0 entry |0> comes first; the diagonal is 0.25 - 0.5 = -0.25.
    EXPECT_EQ((*one)[0].state, state({O}));
    EXPECT_EQ((*one)[1].amplitude, (Complex{-0.25, 0}));

    auto cancels = Hamiltonian::create(count(1), {-1, 0}, {term(1, {{s(0), Pauli::Z}})});
    // On |0> the constant -1 and Z0's +1 cancel to an exact zero, which leaves no entry at all.
    EXPECT_TRUE(cancels->apply(state({O}))->empty());

    // The state's length must equal the Hamiltonian's site count.
    auto mismatch = h->apply(state({O, O, O}));
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(to_string(mismatch.error()), "operator expects 1 sites, received 3");

    // X1 is stored after X0 X1 but its target (value 2) sorts before X0 X1's target (value 3);
    // Y0 Y1 and X0 X1 reach the same state and accumulate in term order.
    auto two = Hamiltonian::create(count(2), {0, 0},
                                   {term(1, {{s(1), Pauli::X}}), term(2, {{s(0), Pauli::X}, {s(1), Pauli::X}}),
                                    term(3, {{s(0), Pauli::Y}, {s(1), Pauli::Y}})});
    // From |00>: X1 reaches |01> with 1. X0 X1 reaches |11> with 2 and Y0 Y1 reaches it with 3
    // times -1, so the total there is -1.
    auto column = two->apply(state({O, O}));
    ASSERT_EQ(column->size(), 2u);
    EXPECT_EQ((*column)[0].state, state({O, I}));
    EXPECT_EQ((*column)[1].state, state({I, I}));
    EXPECT_EQ((*column)[1].amplitude, (Complex{-1.0, 0}));
}

TEST(BasisKey, ListsSitesFromTheHighestDown) {
    // The key lists the bits from the highest site down, so {I, O, O} (site 0 set) gives 0, 0, 1.
    EXPECT_EQ(basis_key(state({I, O, O})), (std::vector<std::uint8_t>{0, 0, 1}));
    // Comparing keys as vectors matches the integer values: 0,1,1 (3) sorts before 1,0,0 (4).
    EXPECT_LT(basis_key(state({I, I, O})), basis_key(state({O, O, I})));
}

}  // namespace
}  // namespace vendrel::core
