// Sectors: the fixed-weight order of the basis enumeration and its ranking up to 62 sites, the parity
// sectors' states, and vectors moved between a sector and the full basis.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/basis.hpp"
#include "krylov/sectors.hpp"

namespace vendrel::krylov {
namespace {

// For every site count up to 12 and every weight, the sector must rank states in the order
// core::SectorBasis enumerates them. state(index), its inverse index(state) and the successor
// next_state must all agree with that walk.
TEST(KrylovSectors, FixedWeightFollowsTheBasisEnumeration) {
    for (std::uint64_t n = 1; n <= 12; ++n) {
        for (std::uint64_t k = 0; k <= n; ++k) {
            SCOPED_TRACE(testing::Message() << n << " sites, weight " << k);
            auto sector = FixedWeightSector::create(n, k);
            ASSERT_TRUE(sector);
            auto enumeration = core::SectorBasis::create(*core::SiteCount::create(n), k);
            ASSERT_TRUE(enumeration);
            std::uint64_t index = 0;
            // walked starts at state 0 and advances only while another state remains, so
            // next_state is never asked for the successor of the last state.
            std::uint64_t walked = sector->state(0);
            while (auto state = enumeration->next()) {
                // The lowest little-endian word holds the whole state, since at most 12 sites are
                // used here.
                const std::uint64_t value = state->words_le()[0];
                ASSERT_EQ(sector->state(index), value) << "index " << index;
                ASSERT_EQ(walked, value);
                ASSERT_EQ(sector->index(value), index);
                ++index;
                if (index < sector->dimension()) walked = FixedWeightSector::next_state(walked);
            }
            // The dimension must equal the number of enumerated states, the binomial coefficient;
            // for 12 sites of weight 6 that is 924.
            EXPECT_EQ(sector->dimension(), index);
        }
    }
}

// These sectors are too large to enumerate, so ranking is checked by random round trips. C(62, 31)
// = 465428353255261088 still fits in 64 bits, and the weight-1 and weight-39 cases are edges where
// the dimension equals the site count.
TEST(KrylovSectors, FixedWeightRanksLargeSectors) {
    std::mt19937_64 rng(5);
    struct Case {
        std::uint64_t sites, weight, dimension;
    };
    for (const Case& test : {Case{30, 15, 155117520}, Case{24, 12, 2704156}, Case{62, 31, 465428353255261088},
                             Case{62, 1, 62}, Case{40, 39, 40}}) {
        SCOPED_TRACE(testing::Message() << test.sites << " sites, weight " << test.weight);
        auto sector = FixedWeightSector::create(test.sites, test.weight);
        ASSERT_TRUE(sector);
        ASSERT_EQ(sector->dimension(), test.dimension);
        // The first state sets the k lowest bits and the last shifts that block to the top. For 40
        // sites of weight 39, that is bits 0 to 38 and then bits 1 to 39.
        EXPECT_EQ(sector->state(0), (std::uint64_t{1} << test.weight) - 1);
        EXPECT_EQ(sector->state(test.dimension - 1), ((std::uint64_t{1} << test.weight) - 1)
                                                         << (test.sites - test.weight));
        // Draws stop at dimension - 2 so that state(index + 1) in the successor check stays in
        // range.
        std::uniform_int_distribution<std::uint64_t> pick(0, test.dimension - 2);
        for (int draw = 0; draw < 2000; ++draw) {
            const std::uint64_t index = pick(rng);
            const std::uint64_t state = sector->state(index);
            ASSERT_EQ(static_cast<std::uint64_t>(std::popcount(state)), test.weight);
            // Every state lies below 2^sites; at 62 sites the shift still fits in 64 bits.
            ASSERT_LT(state, std::uint64_t{1} << test.sites);
            ASSERT_EQ(sector->index(state), index);
            ASSERT_EQ(FixedWeightSector::next_state(state), sector->state(index + 1));
        }
    }
}

// Together, the two weight-parity sectors must hit every full state exactly once, each in
// increasing order with half the states. In a GlobalFlip sector, index i is full state i for i
// below the dimension, and its complement maps to the same index with a sign only in the odd
// sector.
TEST(KrylovSectors, ParitySectorsSplitTheBasis) {
    for (std::uint64_t n : {1u, 2u, 5u, 8u}) {
        SCOPED_TRACE(n);
        const std::uint64_t full = std::uint64_t{1} << n;
        // seen counts how often each full state occurs across both weight parities, and each count
        // must end at exactly 1.
        std::vector<int> seen(full, 0);
        for (const Parity parity : {Parity::Even, Parity::Odd}) {
            auto weight = ParitySector::create(n, ParityOperator::WeightParity, parity);
            ASSERT_TRUE(weight);
            ASSERT_EQ(weight->dimension(), full / 2);
            for (std::uint64_t i = 0; i < weight->dimension(); ++i) {
                const std::uint64_t state = weight->state(i);
                ASSERT_EQ(std::popcount(state) & 1, parity == Parity::Odd ? 1 : 0);
                if (i > 0) {
                    ASSERT_GT(state, weight->state(i - 1));
                }
                // column maps a full-basis state back to its sector index, inverting state.
                ASSERT_EQ(weight->column(state)->index, i);
                ++seen[state];
            }
            auto flip = ParitySector::create(n, ParityOperator::GlobalFlip, parity);
            ASSERT_TRUE(flip);
            for (std::uint64_t i = 0; i < flip->dimension(); ++i) {
                // For 2 sites, full - 1 is 0b11, so state 1 (0b01) pairs with complement 2 (0b10).
                const std::uint64_t complement = i ^ (full - 1);
                EXPECT_EQ(flip->column(i)->index, i);
                EXPECT_FALSE(flip->column(i)->negate);
                EXPECT_EQ(flip->column(complement)->index, i);
                EXPECT_EQ(flip->column(complement)->negate, parity == Parity::Odd);
            }
        }
        for (int count : seen) EXPECT_EQ(count, 1);
    }
}

// expand_to_full is an isometry onto the sector and project_from_full its adjoint; a GlobalFlip vector
// expands to an eigenvector of the global flip.
TEST(KrylovSectors, ExpansionAndProjectionAreAdjoint) {
    std::mt19937_64 rng(9);
    std::normal_distribution<double> normal;
    const std::uint64_t n = 7;
    const std::uint64_t full = std::uint64_t{1} << n;
    // All four sector kinds on 7 sites, which have 128 full states: the full basis, weight 3 with
    // 35 states, and both parities of each parity operator.
    std::vector<Sector> sectors{*FullSector::create(n), *FixedWeightSector::create(n, 3)};
    for (const Parity parity : {Parity::Even, Parity::Odd}) {
        sectors.push_back(*ParitySector::create(n, ParityOperator::WeightParity, parity));
        sectors.push_back(*ParitySector::create(n, ParityOperator::GlobalFlip, parity));
    }
    for (const Sector& sector : sectors) {
        // With width 2, two vectors are interleaved: entry s of column c sits at s * width + c,
        // which is why the flip check reads column 0 at s * width.
        const std::size_t width = 2;
        const std::uint64_t d = dimension(sector);
        std::vector<double> v(d * width), w(full * width), expanded(full * width), projected(d * width);
        for (double& value : v) value = normal(rng);
        for (double& value : w) value = normal(rng);
        ASSERT_TRUE(expand_to_full(sector, v, expanded, width));
        ASSERT_TRUE(project_from_full(sector, w, projected, width));
        double left = 0.0, right = 0.0, norm_v = 0.0, norm_expanded = 0.0;
        for (std::size_t i = 0; i < expanded.size(); ++i) left += expanded[i] * w[i];
        for (std::size_t i = 0; i < v.size(); ++i) right += v[i] * projected[i];
        for (double value : v) norm_v += value * value;
        for (double value : expanded) norm_expanded += value * value;
        // The tolerance scales with 1 + |left|, so an inner product near zero is compared
        // absolutely.
        EXPECT_NEAR(left, right, 1e-12 * (1.0 + std::fabs(left)));
        EXPECT_NEAR(norm_v, norm_expanded, 1e-12 * norm_v);
        // Projecting an expanded vector must give it back unchanged; together with the norm check,
        // this is what the isometry requires.
        ASSERT_TRUE(project_from_full(sector, expanded, projected, width));
        for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(projected[i], v[i], 1e-14 * (1.0 + std::fabs(v[i])));
        if (const auto* parity = std::get_if<ParitySector>(&sector);
            parity != nullptr && parity->symmetry() == ParityOperator::GlobalFlip) {
            // The amplitudes of s and its complement are compared with EXPECT_EQ, so they must
            // match exactly up to the sign, which is -1 only in the odd sector.
            const double sign = parity->parity() == Parity::Odd ? -1.0 : 1.0;
            for (std::uint64_t s = 0; s < full; ++s) {
                EXPECT_EQ(expanded[((full - 1) ^ s) * width], sign * expanded[s * width]);
            }
        }
    }
    // With width 1, the 7-site full sector needs 2^7 = 128 values, so five are refused and the
    // message reports both counts.
    std::vector<double> wrong(5), target(full);
    auto refused = expand_to_full(sectors[0], wrong, target, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(to_string(refused.error()), "vector needs 128 values, received 5");
}

}  // namespace
}  // namespace vendrel::krylov
