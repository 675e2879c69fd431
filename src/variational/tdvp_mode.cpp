// Parsing the TDVP mode's name.
#include "variational/tdvp_mode.hpp"

namespace vendrel::variational {

// Appends the rejected text exactly as given, without quotes or escaping.
std::string to_string(const UnknownTDVPMode& error) { return "invalid TDVP mode: " + error.text; }

Result<TDVPMode, UnknownTDVPMode> parse_tdvp_mode(std::string_view text) {
    if (text == "real_time") return TDVPMode::RealTime;
    if (text == "imaginary_time") return TDVPMode::ImaginaryTime;
    // Any other text, such as "RealTime" or "real_time " with a trailing blank, fails and is kept
    // in the error.
    return fail(UnknownTDVPMode{std::string(text)});
}

}  // namespace vendrel::variational
