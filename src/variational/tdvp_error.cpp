// Messages of TDVPError.
#include "variational/tdvp_error.hpp"

#include "common/result.hpp"

namespace vendrel::variational {

// Maps each error alternative to a one-line message by visiting whichever alternative the variant
// holds.
std::string to_string(const TDVPError& error) {
    using namespace tdvp_error;
    // Each lambda returns std::string, so the visit has one result type; the bare message below is
    // wrapped for that reason.
    return std::visit(
        Overloaded{
            [](const InvalidParameter& e) { return "invalid TDVP parameter " + std::string(e.name); },
            [](const Shape& e) {
                // For example, Shape{3, 5} reads "TDVP expected length 3, received 5".
                return "TDVP expected length " + std::to_string(e.expected) + ", received " + std::to_string(e.actual);
            },
            [](const NonFinite& e) { return "non-finite TDVP " + std::string(e.name); },
            [](const InsufficientSamples&) { return std::string("TDVP requires positive sample weight"); },
        },
        error);
}

}  // namespace vendrel::variational
