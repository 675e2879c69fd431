// Tests of CheckedCount: sums, products and narrowing that report overflow instead of wrapping.
#include "common/checked_count.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace {

using vendrel::CheckedCount;

// The largest 64-bit and 32-bit counts, the edges the cases sit on.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// Overflow is sticky: 2^32 * 2^31 = 2^63 still fits but 2^32 * 2^32 = 2^64 does not, and once
// overflowed neither a zero factor nor adding zero brings a value back; round_up(8) takes 9 to 16.
TEST(CheckedCount, SumsAndProductsOverflowAtSixtyFourBitsAndStayOverflowed) {
    struct Case {
        CheckedCount count;
        std::optional<std::uint64_t> expected;
        const char* what;
    };
    const std::vector<Case> cases = {
        {CheckedCount(kMax - 1) + 1, kMax, "sum reaching the largest count"},
        {CheckedCount(kMax) + 1, std::nullopt, "sum one past it"},
        {CheckedCount(std::uint64_t{1} << 32) * (std::uint64_t{1} << 31), std::uint64_t{1} << 63, "product 2^63"},
        {CheckedCount(std::uint64_t{1} << 32) * (std::uint64_t{1} << 32), std::nullopt, "product 2^64"},
        {CheckedCount(kMax) * 0, 0, "zero times the largest count"},
        {(CheckedCount(kMax) * 2) * 0, std::nullopt, "an overflow is not undone by a zero factor"},
        {(CheckedCount(kMax) + 1) + CheckedCount(0), std::nullopt, "... nor by adding zero"},
        {CheckedCount(kMax).round_up(8), std::nullopt, "rounding up past the largest count"},
        {CheckedCount(9).round_up(8), 16, "rounding up"},
    };
    for (const Case& c : cases) {
        // get() is empty exactly when overflowed() is true.
        EXPECT_EQ(c.count.get(), c.expected) << c.what;
        EXPECT_EQ(c.count.overflowed(), !c.expected) << c.what;
    }
}

// narrow gives the value only when it fits the target type and the count has not overflowed; 256
// is one past the largest uint8.
TEST(CheckedCount, NarrowsOnlyWhatFits) {
    EXPECT_EQ(CheckedCount(kMax32).narrow<std::uint32_t>(), std::optional<std::uint32_t>(kMax32));
    EXPECT_EQ(CheckedCount(kMax32 + 1).narrow<std::uint32_t>(), std::nullopt);
    EXPECT_EQ(CheckedCount(kMax).narrow<std::uint64_t>(), std::optional<std::uint64_t>(kMax));
    EXPECT_EQ((CheckedCount(kMax) + 1).narrow<std::uint64_t>(), std::nullopt);
    EXPECT_EQ(CheckedCount(256).narrow<std::uint8_t>(), std::nullopt);
}

}  // namespace
