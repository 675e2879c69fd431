// UTF-8 decoding by the table of well-formed byte sequences, one unit at a time.
#include "core/utf8.hpp"

namespace vendrel::core {

Utf8Unit decode_utf8(std::string_view bytes) noexcept {
    const auto byte_at = [&](std::size_t index) { return static_cast<unsigned char>(bytes[index]); };
    const unsigned lead = byte_at(0);
    const Utf8Unit malformed{lead, 1, false};
    std::size_t length = 0;
    char32_t point = 0;
    // The second byte's range is narrowed after some leads; the later bytes are any continuation byte.
    unsigned second_low = 0x80;
    unsigned second_high = 0xBF;
    if (lead < 0x80) {
        return Utf8Unit{lead, 1, true};
    } else if (lead < 0xC2) {
        return malformed;  // continuation byte, or the lead of an overlong two-byte form
    } else if (lead < 0xE0) {
        length = 2;
        point = lead & 0x1Fu;
    } else if (lead < 0xF0) {
        length = 3;
        point = lead & 0x0Fu;
        if (lead == 0xE0) {
            second_low = 0xA0;  // overlong below U+0800
        } else if (lead == 0xED) {
            second_high = 0x9F;  // surrogates U+D800..U+DFFF
        }
    } else if (lead < 0xF5) {
        length = 4;
        point = lead & 0x07u;
        if (lead == 0xF0) {
            second_low = 0x90;  // overlong below U+10000
        } else if (lead == 0xF4) {
            second_high = 0x8F;  // beyond U+10FFFF
        }
    } else {
        return malformed;
    }
    for (std::size_t index = 1; index < length; ++index) {
        if (index >= bytes.size()) {
            return malformed;
        }
        const unsigned byte = byte_at(index);
        const unsigned low = index == 1 ? second_low : 0x80;
        const unsigned high = index == 1 ? second_high : 0xBF;
        if (byte < low || byte > high) {
            return malformed;
        }
        point = (point << 6) | (byte & 0x3Fu);
    }
    return Utf8Unit{point, length, true};
}

}  // namespace vendrel::core
