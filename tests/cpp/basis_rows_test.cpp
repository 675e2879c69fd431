// The byte-row listing of the basis against the plain enumerations, and the binomial it sizes sectors by.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/basis.hpp"
#include "core/basis_rows.hpp"

namespace vendrel::core {
namespace {

SiteCount count(std::uint64_t n) { return *SiteCount::create(n); }

// A state of the plain enumeration as the row the listing should write for it.
std::vector<std::uint8_t> row_of(const PackedState& state) {
    std::vector<std::uint8_t> row;
    for (std::uint64_t site = 0; site < state.site_count(); ++site) {
        row.push_back(state.bit(site).value() == BasisBit::One ? 1 : 0);
    }
    return row;
}

template <class Enumeration>
std::vector<std::uint8_t> plain_rows(Enumeration enumeration) {
    std::vector<std::uint8_t> rows;
    while (auto state = enumeration.next()) {
        const std::vector<std::uint8_t> row = row_of(*state);
        rows.insert(rows.end(), row.begin(), row.end());
    }
    return rows;
}

std::vector<std::uint8_t> listed_rows(const BasisRows& listing) {
    // Filled with a byte no row holds, so an unwritten row shows.
    std::vector<std::uint8_t> rows(listing.rows().value() * listing.sites(), 0xAB);
    listing.write(rows);
    return rows;
}

// Site counts on both sides of the packed rows (16 to 64 sites) and of each sixteen-byte chunk count;
// weights at the ends, where the template is empty or full, and in between.
TEST(BasisRows, SectorRowsAreThePlainEnumerationInOrder) {
    struct Case {
        std::uint64_t sites;
        std::uint64_t weight;
    };
    const Case cases[] = {
        {1, 0},   {1, 1},  {2, 1},  {5, 0},   {5, 2},  {5, 5},   {8, 3},  {9, 4},   {15, 2},
        {15, 14}, {16, 1}, {16, 2}, {16, 15}, {17, 3}, {31, 2},  {32, 2}, {33, 2},  {48, 2},
        {49, 2},  {63, 1}, {64, 2}, {64, 63}, {65, 2}, {65, 64}, {70, 1}, {20, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sites) + " sites, weight " + std::to_string(c.weight));
        auto listing = BasisRows::plan(c.sites, c.weight);
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing->rows().get(), binomial(c.sites, c.weight));
        EXPECT_EQ(listed_rows(*listing), plain_rows(SectorBasis::create(count(c.sites), c.weight).value()));
    }
}

TEST(BasisRows, FullRowsAreThePlainEnumerationInOrder) {
    for (const std::uint64_t sites : {1u, 2u, 7u, 8u, 9u, 12u}) {
        SCOPED_TRACE(std::to_string(sites) + " sites");
        auto listing = BasisRows::plan(sites, std::nullopt);
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing->rows().get(), std::uint64_t{1} << sites);
        EXPECT_EQ(listed_rows(*listing), plain_rows(FullBasis::create(count(sites)).value()));
    }
}

TEST(BasisRows, PlanChecksSitesBeforeTheBasis) {
    struct Case {
        std::uint64_t sites;
        std::optional<std::uint64_t> weight;
        const char* message;
    };
    const Case cases[] = {
        {0, std::nullopt, "a system must contain at least one site"},
        {0, 5, "a system must contain at least one site"},
        {64, std::nullopt, "checked full basis dimension dimension overflowed"},
        {3, 4, "Hamming weight 4 exceeds the 3-site system"},
    };
    for (const Case& c : cases) {
        auto listing = BasisRows::plan(c.sites, c.weight);
        ASSERT_FALSE(listing);
        EXPECT_EQ(to_string(listing.error()), c.message);
    }
    // A sector too large to count is planned (and refused later, by its size).
    auto huge = BasisRows::plan(200, 100);
    ASSERT_TRUE(huge);
    EXPECT_TRUE(huge->rows().overflowed());
}

TEST(Binomial, MatchesPascalsTriangleAndRefusesWhatExceeds64Bits) {
    std::vector<std::uint64_t> row{1};
    for (std::uint64_t n = 0; n <= 66; ++n) {
        for (std::uint64_t k = 0; k <= n; ++k) ASSERT_EQ(binomial(n, k), row[k]) << "C(" << n << ", " << k << ")";
        std::vector<std::uint64_t> next(row.size() + 1, 1);
        for (std::size_t k = 1; k < row.size(); ++k) next[k] = row[k - 1] + row[k];
        row = std::move(next);
    }
    EXPECT_EQ(binomial(67, 33), std::uint64_t{14226520737620288370u});
    EXPECT_EQ(binomial(68, 34), std::nullopt);
    EXPECT_EQ(binomial(~std::uint64_t{0}, 1), ~std::uint64_t{0});
    EXPECT_EQ(binomial(~std::uint64_t{0}, 2), std::nullopt);
}

}  // namespace
}  // namespace vendrel::core
