// The one UTF-8 decoder of the library: a code point at a time, with malformed bytes reported one by one.
#pragma once

#include <cstddef>
#include <string_view>

namespace vendrel::core {

/// What starts a UTF-8 text: one well-formed sequence, or one byte that does not begin one.
struct Utf8Unit {
    /// The code point of a well-formed sequence; for a malformed byte, the byte's own value (its
    /// Latin-1 reading), for callers that classify every byte rather than flag it.
    char32_t point = 0;
    /// Bytes taken: 1 to 4 for a well-formed sequence, always 1 for a malformed byte, so that
    /// decoding resumes at the very next byte and a malformed lead never swallows what follows it.
    std::size_t length = 0;
    bool well_formed = false;
};

/// Decodes the start of `bytes`, which must not be empty. Well-formed means exactly the sequences of
/// the Unicode standard's table of well-formed byte sequences: malformed are a stray continuation
/// byte, a lead byte C0, C1 or F5 to FF, an overlong form, an encoded surrogate, a value beyond
/// U+10FFFF, and a sequence cut short by the end of the text or by a byte that is not a continuation.
[[nodiscard]] Utf8Unit decode_utf8(std::string_view bytes) noexcept;

}  // namespace vendrel::core
