// Canonical bonds and rectangular lattices with row-major site numbering.
#pragma once

#include <compare>
#include <cstdint>
#include <span>
#include <string>

#include "common/result.hpp"
#include "core/geometry_error.hpp"
#include "core/identifiers.hpp"

namespace vendrel::core {

/// A canonical pair of distinct sites, smaller site first. Equality and order run over all seven
/// fields in declaration order; for bonds from `create` that is the order of (first, second).
struct Bond {
    SiteId first;
    SiteId second;
    std::int32_t image_x = 0;
    std::int32_t image_y = 0;
    SiteId source;
    std::int8_t direction_x = 0;
    std::int8_t direction_y = 0;

    /// Orders the two sites; fails with SelfBond when they are equal.
    static Result<Bond, GeometryError> create(SiteId a, SiteId b);

    friend constexpr auto operator<=>(const Bond&, const Bond&) = default;
};

enum class Boundary : std::uint8_t { Open = 0, Periodic = 1 };
enum class LatticeKind : std::uint8_t { Square = 0, Triangular = 1 };

/// An lx by ly lattice whose sites are numbered row by row, x fastest: site (x, y) is y * lx + x.
class RectangularGeometry {
public:
    /// `with_kind` for a square lattice.
    static Result<RectangularGeometry, GeometryError> create(std::uint64_t lx, std::uint64_t ly, Boundary boundary_x,
                                                             Boundary boundary_y);
    /// Checks, in order: lx non-zero, ly non-zero, lx * ly within 64 bits, then within 32 bits.
    static Result<RectangularGeometry, GeometryError> with_kind(std::uint64_t lx, std::uint64_t ly, Boundary boundary_x,
                                                                Boundary boundary_y, LatticeKind kind);

    [[nodiscard]] std::uint64_t lx() const { return lx_; }
    [[nodiscard]] std::uint64_t ly() const { return ly_; }
    [[nodiscard]] Boundary boundary_x() const { return boundary_x_; }
    [[nodiscard]] Boundary boundary_y() const { return boundary_y_; }
    [[nodiscard]] LatticeKind kind() const { return kind_; }
    [[nodiscard]] SiteCount site_count() const { return site_count_; }

    /// The row-major identifier of column x, row y, or CoordinateOutOfRange.
    [[nodiscard]] Result<SiteId, GeometryError> site_id(std::uint64_t x, std::uint64_t y) const;

    /// Every site's identifier, row by row: `out` holds ly rows of lx. Polls for interrupts as it goes.
    void write_row_major_ids(std::span<std::uint32_t> out) const;

private:
    RectangularGeometry(std::uint64_t lx, std::uint64_t ly, Boundary bx, Boundary by, LatticeKind kind, SiteCount count)
        : lx_(lx), ly_(ly), boundary_x_(bx), boundary_y_(by), kind_(kind), site_count_(count) {}

    std::uint64_t lx_;
    std::uint64_t ly_;
    Boundary boundary_x_;
    Boundary boundary_y_;
    LatticeKind kind_;
    SiteCount site_count_;
};

}  // namespace vendrel::core
