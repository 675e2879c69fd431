// The computational basis written out as rows of bytes: the full basis or one Hamming-weight sector.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/checked_count.hpp"
#include "common/result.hpp"
#include "core/basis_error.hpp"
#include "core/identifiers.hpp"

namespace vendrel::core {

/// The rows of a listing of basis states, checked before anything is allocated for them: row k is the
/// k-th state in increasing integer order (the order of FullBasis and SectorBasis) as one byte of 0 or
/// 1 per site, site 0 first.
class BasisRows {
public:
    /// The site count first, then the full basis's dimension (without a weight, below 64 sites) or the
    /// sector's weight (at most the site count).
    static Result<BasisRows, BasisError> plan(std::uint64_t site_count, std::optional<std::uint64_t> weight);

    [[nodiscard]] std::uint64_t sites() const { return sites_.get(); }
    [[nodiscard]] std::optional<std::uint64_t> weight() const { return weight_; }
    /// 2^sites, or C(sites, weight); a sector's count may overflow.
    [[nodiscard]] CheckedCount rows() const { return rows_; }
    /// What the writing holds beside the rows: the positions of the Ones and a row template.
    [[nodiscard]] CheckedCount workspace_bytes() const;
    /// The rows' rows() * sites() bytes and the workspace beside them.
    [[nodiscard]] CheckedCount call_bytes() const { return rows_ * sites_.get() + workspace_bytes(); }

    /// Writes every row into `out`, which holds rows() * sites() bytes, polling for interrupts.
    void write(std::span<std::uint8_t> out) const;

private:
    BasisRows(SiteCount sites, std::optional<std::uint64_t> weight, CheckedCount rows)
        : sites_(sites), weight_(weight), rows_(rows) {}
    SiteCount sites_;
    std::optional<std::uint64_t> weight_;
    CheckedCount rows_;
};

}  // namespace vendrel::core
