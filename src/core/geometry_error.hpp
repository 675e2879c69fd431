// GeometryError: the failures of bonds and rectangular lattices, and their messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/identifiers.hpp"

namespace vendrel::core {

namespace geometry_error {
struct InvalidExtent {
    std::string_view axis;  // "x" or "y"
    std::uint64_t value;
    friend bool operator==(const InvalidExtent&, const InvalidExtent&) = default;
};
struct DimensionOverflow {
    std::string_view operation;  // "site count", "site identifier" or "row-major index"
    friend bool operator==(const DimensionOverflow&, const DimensionOverflow&) = default;
};
struct CoordinateOutOfRange {
    std::int64_t x;
    std::int64_t y;
    friend bool operator==(const CoordinateOutOfRange&, const CoordinateOutOfRange&) = default;
};
struct SelfBond {
    SiteId site;
    friend bool operator==(const SelfBond&, const SelfBond&) = default;
};
}  // namespace geometry_error

using GeometryError = std::variant<geometry_error::InvalidExtent, geometry_error::DimensionOverflow,
                                   geometry_error::CoordinateOutOfRange, geometry_error::SelfBond>;

[[nodiscard]] std::string to_string(const GeometryError& error);

}  // namespace vendrel::core
