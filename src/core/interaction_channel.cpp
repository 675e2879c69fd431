// Channel order, the identifier rule and the channel's text form.
#include "core/interaction_channel.hpp"

#include "common/work_poll.hpp"
#include "core/render.hpp"
#include "core/utf8.hpp"

namespace vendrel::core {
namespace {

// The characters with the Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A byte that does not start a well-formed sequence is taken as its own value (so a stray 0x85 or
// 0xA0 byte counts as a blank) and decoding resumes at the next byte, so a malformed lead byte cannot
// hide a blank that follows it.
bool contains_white_space(std::string_view text) {
    WorkPoll poll;
    for (std::size_t i = 0; i < text.size();) {
        poll(1);
        const Utf8Unit unit = decode_utf8(text.substr(i));
        if (is_white_space(unit.point)) return true;
        i += unit.length;
    }
    return false;
}

}  // namespace

bool InteractionChannel::is_valid() const {
    if (kind_ != Kind::Generic) return true;
    return !identifier_.empty() && !contains_white_space(identifier_);
}

std::strong_ordering operator<=>(const InteractionChannel& a, const InteractionChannel& b) {
    if (a.kind_ != b.kind_) return a.kind_ <=> b.kind_;
    const int order = a.identifier_.compare(b.identifier_);  // byte-wise, a proper prefix first
    return order < 0   ? std::strong_ordering::less
           : order > 0 ? std::strong_ordering::greater
                       : std::strong_ordering::equal;
}

std::string to_string(const InteractionChannel& channel) {
    switch (channel.kind()) {
        case InteractionChannel::Kind::IsingZZ:
            return "IsingZZ";
        case InteractionChannel::Kind::HeisenbergExchange:
            return "HeisenbergExchange";
        case InteractionChannel::Kind::RydbergDensityDensity:
            return "RydbergDensityDensity";
        case InteractionChannel::Kind::Generic:
            return "Generic(" + quoted_text(channel.identifier()) + ")";
    }
    return {};
}

}  // namespace vendrel::core
