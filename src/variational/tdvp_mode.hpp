// The TDVP mode by name: "real_time" or "imaginary_time".
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "variational/tdvp_statistics.hpp"

namespace vendrel::variational {

/// A text that names no TDVP mode; `text` is the text as given.
struct UnknownTDVPMode {
    std::string text;
};

/// "invalid TDVP mode: " followed by the text.
[[nodiscard]] std::string to_string(const UnknownTDVPMode& error);

/// Exactly "real_time" or "imaginary_time"; case and blanks count.
[[nodiscard]] Result<TDVPMode, UnknownTDVPMode> parse_tdvp_mode(std::string_view text);

}  // namespace vendrel::variational
