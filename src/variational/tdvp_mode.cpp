// Parsing the TDVP mode's name.
#include "variational/tdvp_mode.hpp"

namespace vendrel::variational {

std::string to_string(const UnknownTdvpMode& error) { return "invalid TDVP mode: " + error.text; }

Result<TDVPMode, UnknownTdvpMode> parse_tdvp_mode(std::string_view text) {
    if (text == "real_time") return TDVPMode::RealTime;
    if (text == "imaginary_time") return TDVPMode::ImaginaryTime;
    return fail(UnknownTdvpMode{std::string(text)});
}

}  // namespace vendrel::variational
