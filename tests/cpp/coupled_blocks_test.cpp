// Grouping the indices of a matrix into the blocks that its non-zero entries couple.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "exact/coupled_blocks.hpp"

namespace vendrel::exact::detail {
namespace {

std::vector<std::vector<std::uint64_t>> blocks_of(std::uint64_t n, const std::vector<double>& entries) {
    WorkPoll poll;
    const CoupledBlocks blocks = CoupledBlocks::find(
        n, [&](std::uint64_t r, std::uint64_t c) { return entries[r * n + c]; }, poll);
    std::vector<std::vector<std::uint64_t>> listed;
    for (std::uint64_t b = 0; b < blocks.count(); ++b) {
        const auto members = blocks.members(b);
        listed.emplace_back(members.begin(), members.end());
        for (std::uint64_t k = 0; k < members.size(); ++k) {
            EXPECT_EQ(blocks.block_of(members[k]), b);
            EXPECT_EQ(blocks.position_of(members[k]), k);
        }
    }
    return listed;
}

TEST(CoupledBlocks, ChainsOfNonZeroEntriesInEitherDirectionCouple) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using Blocks = std::vector<std::vector<std::uint64_t>>;
    struct Case {
        const char* name;
        std::uint64_t n;
        std::vector<double> entries;
        Blocks expected;
    };
    const Case cases[] = {
        {"one index", 1, {5.0}, {{0}}},
        {"diagonal only: every index alone, zeros of both signs",
         3,
         {1, -0.0, 0, 0.0, 2, -0.0, 0, 0, 3},
         {{0}, {1}, {2}}},
        // 0 - 2 through a(0, 2), 2 - 3 through a(3, 2) only, 1 alone: blocks come by smallest index.
        {"one-sided entries chain", 4, {0, 0, 1, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0}, {{0, 2, 3}, {1}}},
        {"NaN couples", 3, {0, 0, nan, 0, 0, 0, 0, 0, 0}, {{0, 2}, {1}}},
        {"tiny entries couple", 3, {0, 1e-320, 0, 0, 0, 0, 0, 0, 0}, {{0, 1}, {2}}},
        // Linked last to first, so that the union of two earlier sets has to merge their roots.
        {"interleaved, merged late",
         6,
         {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0},
         {{0, 3, 1, 4, 5}, {2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Blocks expected = c.expected;
        for (auto& members : expected) std::sort(members.begin(), members.end());
        EXPECT_EQ(blocks_of(c.n, c.entries), expected);
    }
}

}  // namespace
}  // namespace vendrel::exact::detail
