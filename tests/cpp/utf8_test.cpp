// Tests of the UTF-8 decoder on well-formed, malformed and boundary sequences.
#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;
using vendrel::core::decode_utf8;
using vendrel::core::Utf8Unit;

// One expected decode: the code point, the number of bytes the decoder consumes from the start of
// `bytes`, and whether the sequence is well-formed. `what` labels the row in any failure message.
struct Case {
    std::string_view bytes;
    char32_t point;  // for a malformed start, the first byte's own value
    // Bytes consumed. Every malformed row expects 1, so a caller that advances by `length` resumes
    // at the very next byte.
    std::size_t length;
    bool well_formed;
    const char* what;
};

TEST(DecodeUtf8, FollowsTheTableOfWellFormedSequences) {
    // Each literal uses the sv suffix, so the view keeps embedded and leading NULs. A plain `"\0"`
    // would convert to an empty view, and the first row would no longer test a one-byte input
    // holding zero.
    const std::vector<Case> cases = {
        // The first and last code point of each length, and the boundaries the lead byte narrows.
        {"\0"sv, 0x0, 1, true, "NUL"},
        {"\x7F"sv, 0x7F, 1, true, "last one-byte"},
        {"\xC2\x80"sv, 0x80, 2, true, "first two-byte"},
        {"\xDF\xBF"sv, 0x7FF, 2, true, "last two-byte"},
        {"\xE0\xA0\x80"sv, 0x800, 3, true, "first three-byte"},
        {"\xED\x9F\xBF"sv, 0xD7FF, 3, true, "just below the surrogates"},
        {"\xEE\x80\x80"sv, 0xE000, 3, true, "just above the surrogates"},
        {"\xEF\xBF\xBF"sv, 0xFFFF, 3, true, "last three-byte"},
        {"\xF0\x90\x80\x80"sv, 0x10000, 4, true, "first four-byte"},
        {"\xF4\x8F\xBF\xBF"sv, 0x10FFFF, 4, true, "last code point"},
        {"\xE2\x82\xACtail"sv, 0x20AC, 3, true, "only the first sequence is taken"},
        // Malformed starts: one byte taken, read as its own value.
        {"\x80"sv, 0x80, 1, false, "stray continuation"},
        {"\xBF\x80"sv, 0xBF, 1, false, "stray continuation before another"},
        {"\xC0\x80"sv, 0xC0, 1, false, "overlong NUL"},
        {"\xC1\xBF"sv, 0xC1, 1, false, "overlong two-byte"},
        {"\xE0\x9F\xBF"sv, 0xE0, 1, false, "overlong three-byte"},
        {"\xF0\x8F\xBF\xBF"sv, 0xF0, 1, false, "overlong four-byte"},
        {"\xED\xA0\x80"sv, 0xED, 1, false, "first surrogate"},
        {"\xED\xBF\xBF"sv, 0xED, 1, false, "last surrogate"},
        {"\xF4\x90\x80\x80"sv, 0xF4, 1, false, "beyond U+10FFFF"},
        {"\xF5\x80\x80\x80"sv, 0xF5, 1, false, "lead byte F5"},
        {"\xF8\x88\x80\x80\x80"sv, 0xF8, 1, false, "five-byte form"},
        {"\xFF"sv, 0xFF, 1, false, "byte FF"},
        {"\xC3"sv, 0xC3, 1, false, "two-byte cut by the end"},
        {"\xE2\x82"sv, 0xE2, 1, false, "three-byte cut by the end"},
        {"\xF0\x9F\x98"sv, 0xF0, 1, false, "four-byte cut by the end"},
        // A malformed lead must not swallow what follows it: the blank is the next unit.
        {"\xC2 "sv, 0xC2, 1, false, "two-byte cut by a blank"},
        {"\xE2\x80 "sv, 0xE2, 1, false, "three-byte cut by a blank"},
        {"\xF0\x9F\x98\""sv, 0xF0, 1, false, "four-byte cut by a quote"},
        {"\xE2\xC2\xA0"sv, 0xE2, 1, false, "three-byte cut by another lead"},
    };
    // The three fields are checked separately, so a failure says which field differs and carries
    // the row's label.
    for (const Case& c : cases) {
        const Utf8Unit unit = decode_utf8(c.bytes);
        EXPECT_EQ(unit.well_formed, c.well_formed) << c.what;
        EXPECT_EQ(unit.length, c.length) << c.what;
        EXPECT_EQ(static_cast<std::uint32_t>(unit.point), static_cast<std::uint32_t>(c.point)) << c.what;
    }
}

// Every code point encodes and decodes back, except the surrogates, which are never well-formed.
TEST(DecodeUtf8, RoundTripsEveryScalarValue) {
    // There are 0x110000 iterations, and the 2048 surrogates D800–DFFF are included. They are
    // encoded in the ordinary three-byte form and must be rejected. Because `point` is char32_t,
    // 0x10FFFF + 1 fits and ends the loop.
    for (char32_t point = 0; point <= 0x10FFFF; ++point) {
        char bytes[4];
        std::size_t length = 0;
        if (point < 0x80) {
            bytes[length++] = static_cast<char>(point);
        } else if (point < 0x800) {
            // The lead byte keeps the top 5 bits. For 0x80..0x7FF it ranges from C2 to DF, so C0
            // and C1 are never produced.
            bytes[length++] = static_cast<char>(0xC0 | (point >> 6));
            bytes[length++] = static_cast<char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            // Worked example for U+20AC: E0|2 = E2, then 0x80|(0x82 & 0x3F) = 82, then 0x80|0x2C =
            // AC. That gives E2 82 AC, the same bytes as the table row.
            bytes[length++] = static_cast<char>(0xE0 | (point >> 12));
            bytes[length++] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            bytes[length++] = static_cast<char>(0x80 | (point & 0x3F));
        } else {
            // `point >> 18` is at most 4 here, so the lead byte stays within F0..F4.
            bytes[length++] = static_cast<char>(0xF0 | (point >> 18));
            bytes[length++] = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
            bytes[length++] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            bytes[length++] = static_cast<char>(0x80 | (point & 0x3F));
        }
        const Utf8Unit unit = decode_utf8(std::string_view(bytes, length));
        const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
        // ASSERT stops the test at the first mismatch. This keeps one decoder fault from producing
        // up to a million failure lines. The point is printed in hex.
        ASSERT_EQ(unit.well_formed, !surrogate) << std::hex << static_cast<std::uint32_t>(point);
        // For surrogates only well_formed is checked. The table above pins their point and length,
        // which are the lead byte ED and 1.
        if (!surrogate) {
            ASSERT_EQ(unit.point, point);
            ASSERT_EQ(unit.length, length);
        }
    }
}

}  // namespace
