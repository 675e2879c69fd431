// Messages of GeometryError.
#include "core/geometry_error.hpp"

#include "common/result.hpp"

namespace vendrel::core {

// std::visit picks the lambda that matches the stored alternative. For example, InvalidExtent{"x",
// 0} becomes "x extent 0 is invalid".
std::string to_string(const GeometryError& error) {
    using namespace geometry_error;
    return std::visit(
        Overloaded{
            [](const InvalidExtent& e) {
                return std::string(e.axis) + " extent " + std::to_string(e.value) + " is invalid";
            },
            [](const DimensionOverflow& e) { return "geometry " + std::string(e.operation) + " overflowed"; },
            [](const CoordinateOutOfRange& e) {
                // The coordinates are shown signed, as they are stored in CoordinateOutOfRange.
                return "coordinate (" + std::to_string(e.x) + ", " + std::to_string(e.y) + ") is outside the geometry";
            },
            [](const SelfBond& e) { return "site " + std::to_string(e.site.get()) + " cannot form a self-bond"; },
        },
        error);
}

}  // namespace vendrel::core
