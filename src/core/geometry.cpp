// Bonds and rectangular lattices.
#include "core/geometry.hpp"

#include <algorithm>
#include <cstdint>

#include "common/checked_count.hpp"
#include "common/work_poll.hpp"

namespace vendrel::core {

// Equal sites fail before any ordering. Otherwise the smaller site goes first, both images and
// both directions are zero, and source is the smaller site; for example create(5, 2) gives first
// 2, second 5, source 2. Because of this, two bonds from create over the same pair compare equal
// in either argument order.
Result<Bond, GeometryError> Bond::create(SiteId a, SiteId b) {
    if (a == b) return fail<GeometryError>(geometry_error::SelfBond{a});
    const SiteId first = std::min(a, b);
    const SiteId second = std::max(a, b);
    return Bond{first, second, 0, 0, first, 0, 0};
}

Result<RectangularGeometry, GeometryError> RectangularGeometry::create(std::uint64_t lx, std::uint64_t ly,
                                                                       Boundary boundary_x, Boundary boundary_y) {
    // A square lattice is with_kind with the kind fixed, so both paths run the same checks.
    return with_kind(lx, ly, boundary_x, boundary_y, LatticeKind::Square);
}

Result<RectangularGeometry, GeometryError> RectangularGeometry::with_kind(std::uint64_t lx, std::uint64_t ly,
                                                                          Boundary boundary_x, Boundary boundary_y,
                                                                          LatticeKind kind) {
    // Zero extents are checked x before y, so a 0 by 0 request reports the x axis.
    if (lx == 0) return fail<GeometryError>(geometry_error::InvalidExtent{"x", 0});
    if (ly == 0) return fail<GeometryError>(geometry_error::InvalidExtent{"y", 0});
    // CheckedCount records overflow instead of wrapping. For example, 2^32 by 2^32 overflows 64
    // bits and fails as "site count".
    const CheckedCount sites = CheckedCount(lx) * ly;
    if (sites.overflowed()) {
        return fail<GeometryError>(geometry_error::DimensionOverflow{"site count"});
    }
    // The count itself must fit in 32 bits. For example, 70000 by 70000 is about 4.9e9, which fits
    // in 64 bits but fails here as "site identifier".
    if (!sites.narrow<std::uint32_t>()) {
        return fail<GeometryError>(geometry_error::DimensionOverflow{"site identifier"});
    }
    // The product is at least 1 here, so the count cannot fail.
    return RectangularGeometry(lx, ly, boundary_x, boundary_y, kind, *SiteCount::create(sites.value()));
}

// The range test runs before the arithmetic. For example, with lx = 3, the point (2, 1) maps to 1
// * 3 + 2 = 5.
Result<SiteId, GeometryError> RectangularGeometry::site_id(std::uint64_t x, std::uint64_t y) const {
    if (x >= lx_ || y >= ly_) {
        return fail<GeometryError>(
            geometry_error::CoordinateOutOfRange{static_cast<std::int64_t>(x), static_cast<std::int64_t>(y)});
    }
    const auto index = (CheckedCount(y) * lx_ + x).get();
    if (!index) {
        return fail<GeometryError>(geometry_error::DimensionOverflow{"row-major index"});
    }
    auto id = SiteId::try_from_usize(*index);
    if (!id) return fail<GeometryError>(geometry_error::DimensionOverflow{"site identifier"});
    return *id;
}

void RectangularGeometry::write_row_major_ids(std::span<std::uint32_t> out) const {
    // Row y holds the sites y * lx to y * lx + lx - 1; a lattice that was created has every one of them.
    std::uint32_t* next = out.data();
    // The poll reports one unit per site, so a large lattice can be interrupted while it is being
    // written.
    WorkPoll poll;
    for (std::uint64_t y = 0; y < ly_; ++y) {
        for (std::uint64_t x = 0; x < lx_; ++x) {
            poll(1);
            *next++ = site_id(x, y)->get();
        }
    }
}

}  // namespace vendrel::core
