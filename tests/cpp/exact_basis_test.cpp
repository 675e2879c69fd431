// Exact bases: canonical order, state lookup, unpacking and the messages of ExactError.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/basis.hpp"
#include "exact/exact_error.hpp"
#include "exact/reference/exact_basis.hpp"

namespace vendrel::exact {
namespace {

using core::BasisBit;
using core::BasisState;

// Unwraps SiteCount::create without a check, so each caller passes a count it accepts; the
// refusals tested below come from the bases, not from here.
core::SiteCount count(std::uint64_t n) { return *core::SiteCount::create(n); }

// The state of `sites` sites whose integer value is `value` (site 0 the lowest bit).
BasisState state_of(std::uint64_t sites, std::uint64_t value) {
    // Every site starts Zero, so sites above the value's highest set bit stay Zero: state_of(4,
    // 0b1001) gives (One, Zero, Zero, One).
    std::vector<BasisBit> bits(sites, BasisBit::Zero);
    // The `site < 64` bound keeps the shift within one 64-bit word, so sites 64 and above are
    // always left Zero.
    for (std::uint64_t site = 0; site < sites && site < 64; ++site) {
        if ((value >> site) & 1u) bits[site] = BasisBit::One;
    }
    return *BasisState::from_bits(bits);
}

// Inverse of state_of for the short states used here: site k adds 2^k, so (One, Zero, One) reads
// back as 5.
std::uint64_t value_of(const BasisState& state) {
    std::uint64_t value = 0;
    const auto bits = state.bits();
    for (std::size_t site = 0; site < bits.size(); ++site) {
        if (bits[site] == BasisBit::One) value |= std::uint64_t{1} << site;
    }
    return value;
}

// Reads each state's integer value in the basis's own order, so the list can be compared with an
// expected order.
std::vector<std::uint64_t> values_of(const reference::ExactBasis& basis) {
    std::vector<std::uint64_t> values;
    for (const BasisState& state : basis.states()) values.push_back(value_of(state));
    return values;
}

// Canonical order is ascending integer value, inside a weight sector too. For 4 sites and weight 2
// that gives the six values with two set bits: 3, 5, 6, 9, 10, 12. Weight 0 and weight equal to
// the site count each leave a single state.
TEST(ExactBasis, ListsStatesInCanonicalOrderAndFindsEachOne) {
    struct Case {
        std::uint64_t sites;
        std::optional<std::uint64_t> weight;
        std::vector<std::uint64_t> values;
    };
    const Case cases[] = {
        {1, std::nullopt, {0, 1}},
        {3, std::nullopt, {0, 1, 2, 3, 4, 5, 6, 7}},
        {4, 2, {3, 5, 6, 9, 10, 12}},
        {3, 0, {0}},
        {3, 3, {7}},
        {1, 1, {1}},
    };
    for (const Case& c : cases) {
        // A case with a weight builds a fixed-weight sector, one without it builds the full basis.
        auto basis = c.weight ? reference::ExactBasis::fixed_weight(count(c.sites), *c.weight)
                              : reference::ExactBasis::full(count(c.sites));
        ASSERT_TRUE(basis) << c.sites;
        EXPECT_EQ(values_of(*basis), c.values) << c.sites;
        EXPECT_EQ(basis->dimension(), c.values.size());
        // Each listed state has the system's length, and index_of maps its value back to the same
        // position.
        for (std::uint64_t position = 0; position < c.values.size(); ++position) {
            EXPECT_EQ(basis->states()[position].len(), c.sites);
            EXPECT_EQ(basis->index_of(state_of(c.sites, c.values[position])), position) << c.sites;
        }
    }
}

// Twelve sites give 2^12 = 4096 states, and in the full basis each position equals its state's
// value: position 5 is sites 0 and 2 set.
TEST(ExactBasis, LookupIsExactOverLargeBasesAndRefusesOtherStates) {
    auto full = reference::ExactBasis::full(count(12));
    ASSERT_TRUE(full);
    ASSERT_EQ(full->dimension(), 4096u);
    for (std::uint64_t position = 0; position < full->dimension(); ++position) {
        ASSERT_EQ(value_of(full->states()[position]), position);
        ASSERT_EQ(full->index_of(full->states()[position]), position);
    }

    auto sector = reference::ExactBasis::fixed_weight(count(4), 2);
    ASSERT_TRUE(sector);
    // Weight 1 (0b0001) and weight 3 (0b0111) lie outside the weight-2 sector. 0b1001 is value 9,
    // the fourth of 3, 5, 6, 9, so it sits at position 3.
    EXPECT_EQ(sector->index_of(state_of(4, 0b0001)), std::nullopt);
    EXPECT_EQ(sector->index_of(state_of(4, 0b0111)), std::nullopt);
    EXPECT_EQ(sector->index_of(state_of(4, 0b1001)), 3u);

    // Only the packed words are compared: the 2-site state (One, Zero) shares its key with (One, Zero, Zero).
    auto three = reference::ExactBasis::full(count(3));
    ASSERT_TRUE(three);
    // The 2-site state with value 1 packs to the same word as the 3-site state with value 1, so it
    // is found at position 1. The 4-site value 8 lies beyond 0 to 7, so it has no position.
    EXPECT_EQ(three->index_of(state_of(2, 0b01)), 1u);
    EXPECT_EQ(three->index_of(state_of(4, 0b1000)), std::nullopt);
}

// Seventy sites need two 64-bit words. In the weight-1 sector, position k holds only site k set,
// so ascending order and lookup hold across the word boundary.
TEST(ExactBasis, SectorsBeyondOneWordKeepEveryStateDistinct) {
    auto basis = reference::ExactBasis::fixed_weight(count(70), 1);
    ASSERT_TRUE(basis);
    ASSERT_EQ(basis->dimension(), 70u);
    for (std::uint64_t site = 0; site < 70; ++site) {
        const BasisState& state = basis->states()[site];
        ASSERT_EQ(state.len(), 70u);
        for (std::uint64_t other = 0; other < 70; ++other) {
            ASSERT_EQ(state.bits()[other], other == site ? BasisBit::One : BasisBit::Zero);
        }
        EXPECT_EQ(basis->index_of(state), site);
    }

    auto pairs = reference::ExactBasis::fixed_weight(count(66), 2);
    ASSERT_TRUE(pairs);
    // Two ones among 66 sites gives 66 choose 2 = 2145 states. Every one of them, including pairs
    // that straddle words, must map back to its own position.
    ASSERT_EQ(pairs->dimension(), 66u * 65u / 2u);
    for (std::uint64_t position = 0; position < pairs->dimension(); ++position) {
        ASSERT_EQ(pairs->index_of(pairs->states()[position]), position);
    }
}

// from_states keeps the list as given, repeats included. Lookup reports the last position of a
// repeated state: a sits at 0 and 2, so index_of(a) is 2.
TEST(ExactBasis, FromStatesKeepsTheListAndMapsRepeatsToTheLastPosition) {
    const BasisState a = state_of(2, 0b01);
    const BasisState b = state_of(2, 0b10);
    auto basis = reference::ExactBasis::from_states({a, b, a});
    ASSERT_TRUE(basis);
    EXPECT_EQ(basis->dimension(), 3u);
    EXPECT_EQ(basis->states()[0], a);
    EXPECT_EQ(basis->states()[2], a);
    EXPECT_EQ(basis->index_of(a), 2u);
    EXPECT_EQ(basis->index_of(b), 1u);
    EXPECT_EQ(basis->index_of(state_of(2, 0b11)), std::nullopt);

    // Neither equal lengths nor distinctness is required.
    auto mixed = reference::ExactBasis::from_states({state_of(1, 0), state_of(5, 0b10110)});
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->index_of(state_of(5, 0b10110)), 1u);
}

TEST(ExactBasis, RefusalsCarryTheWrappedErrors) {
    // An empty list is refused as the exact layer's own DimensionOverflow, not as a wrapped basis
    // error.
    auto empty = reference::ExactBasis::from_states({});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), ExactError{exact_error::DimensionOverflow{}});
    EXPECT_EQ(to_string(empty.error()), "exact dimension overflowed");

    // A 64-site full basis has 2^64 states, which do not fit. It is refused with the core basis
    // error wrapped in Basis, and the message prefixes "checked" to the core label.
    auto too_large = reference::ExactBasis::full(count(64));
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error(),
              ExactError{exact_error::Basis{core::basis_error::DimensionOverflow{"full basis dimension"}}});
    EXPECT_EQ(to_string(too_large.error()), "checked full basis dimension dimension overflowed");

    // A weight above the site count is refused. The error carries the weight first and the site
    // count second.
    auto heavy = reference::ExactBasis::fixed_weight(count(3), 4);
    ASSERT_FALSE(heavy);
    EXPECT_EQ(heavy.error(), (ExactError{exact_error::Basis{core::basis_error::WeightOutOfRange{4, 3}}}));
    EXPECT_EQ(to_string(heavy.error()), "Hamming weight 4 exceeds the 3-site system");
}

// Words are little-endian, and site k lives in word k/64 at bit k%64. For 130 sites with words {0,
// 0, 0b10}, bit 1 of word 2 is site 2*64+1 = 129. For 65 sites, {1, 1} sets sites 0 and 64.
TEST(ExactBasis, PackedToDenseUnpacksAcrossWordBoundaries) {
    struct Case {
        std::uint64_t sites;
        std::vector<std::uint64_t> words;
        std::vector<std::uint64_t> one_sites;
    };
    const Case cases[] = {
        {1, {0}, {}},          {3, {0b101}, {0, 2}},       {64, {std::uint64_t{1} << 63}, {63}},
        {65, {1, 1}, {0, 64}}, {130, {0, 0, 0b10}, {129}},
    };
    for (const Case& c : cases) {
        auto state = reference::packed_to_dense(core::PackedState::from_words(count(c.sites), c.words));
        ASSERT_TRUE(state) << c.sites;
        ASSERT_EQ(state->len(), c.sites);
        std::vector<std::uint64_t> ones;
        for (std::uint64_t site = 0; site < c.sites; ++site) {
            if (state->bits()[site] == BasisBit::One) ones.push_back(site);
        }
        EXPECT_EQ(ones, c.one_sites) << c.sites;
        // Packing the dense state again must reproduce the input words exactly, including the zero
        // words.
        auto repacked = state->pack();
        ASSERT_TRUE(repacked);
        EXPECT_EQ(std::vector<std::uint64_t>(repacked->words_le().begin(), repacked->words_le().end()), c.words);
    }
}

// Each variant's text embeds its fields. Complex values render as "Complex { re: …, im: … }", with
// inf and NaN spelled out, and a non-finite entry with an infinite part gets the longer overflow
// explanation.
TEST(ExactError, RendersEveryVariantWithItsFields) {
    const BasisState three = state_of(3, 0b101);
    struct Case {
        ExactError error;
        std::string text;
    };
    const Case cases[] = {
        {exact_error::Basis{core::basis_error::EmptySystem{}}, "a system must contain at least one site"},
        {exact_error::Basis{core::basis_error::SiteOutOfRange{3, 3}}, "site 3 is outside a 3-site system"},
        {exact_error::Operator{core::operator_error::SiteOutOfRange{core::SiteId::create(4), 4}},
         "operator site 4 is outside 4 sites"},
        {exact_error::Operator{core::operator_error::NonFiniteCoefficient{Complex{INFINITY, 0.0}}},
         "operator coefficient Complex { re: inf, im: 0.0 } is non-finite"},
        {exact_error::DimensionOverflow{}, "exact dimension overflowed"},
        {exact_error::Shape{4, 3}, "expected length 4, received 3"},
        {exact_error::NonHermitian{0, 1, Complex{0.5, 0.0}},
         "matrix entry (0,1)=Complex { re: 0.5, im: 0.0 } violates Hermiticity"},
        {exact_error::NonHermitian{12, 3, Complex{0.0, -4e-10}},
         "matrix entry (12,3)=Complex { re: 0.0, im: -4e-10 } violates Hermiticity"},
        {exact_error::NonFiniteEntry{0, 0, Complex{-INFINITY, 0.0}},
         "matrix entry (0,0)=Complex { re: -inf, im: 0.0 } is infinite: its terms sum beyond the largest double"},
        {exact_error::NonFiniteEntry{5, 6, Complex{NAN, 1.0}},
         "matrix entry (5,6)=Complex { re: NaN, im: 1.0 } is non-finite"},
        {exact_error::StateOutsideBasis{three}, "Hamiltonian action leaves supplied exact basis (3 sites)"},
        {exact_error::NonFiniteValue{"vector", 2, Complex{NAN, 0.0}},
         "non-finite vector scalar at index 2: Complex { re: NaN, im: 0.0 }"},
        {exact_error::NonFiniteValue{"vector", 0, Complex{1.0, -INFINITY}},
         "non-finite vector scalar at index 0: Complex { re: 1.0, im: -inf }"},
        {exact_error::NonConvergent{400}, "Hermitian eigensolver did not converge in 400 iterations"},
        {exact_error::InvalidParameter{"tolerance"}, "invalid exact parameter tolerance"},
        {exact_error::InvalidParameter{"non-real magnetization"}, "invalid exact parameter non-real magnetization"},
    };
    // Only the rendered text is compared, so a change to any field's formatting shows up here.
    for (const Case& c : cases) EXPECT_EQ(to_string(c.error), c.text);
}

}  // namespace
}  // namespace vendrel::exact
