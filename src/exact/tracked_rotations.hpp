// Classical Jacobi rotations on a real matrix with an incremental pivot search: the work loop of the
// eigensolver, kept apart from how its input is built and its output read.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "common/checked_count.hpp"
#include "common/large_page_allocator.hpp"
#include "common/work_poll.hpp"
#include "exact/eigensolver.hpp"
#include "exact/eigensolver_kernels.hpp"
#include "exact/eigensolver_thresholds.hpp"
#include "exact/rotation_angle.hpp"
#include "exact/rotation_product.hpp"

namespace vendrel::exact::detail {

/// Work units of a walk down a column of a large matrix, one cache line per element.
inline constexpr std::uint64_t kColumnStep = 4;

/// Byte counts built from a caller's dimension.
using Bytes = CheckedCount;

// Classical Jacobi rotations on a real n by n matrix, exactly as jacobi_rotate does them, with the pivot
// search of max_off_diagonal made incremental.
//
// Storage. Each off-diagonal pair is one record (a(i, j), a(j, i)), i < j, and the records are tiled
// 2 by 2 (eigensolver_kernels::Tiles: rows 2I, 2I + 1 by columns 2J, 2J + 1 in one 64-byte line); the diagonal is
// kept apart, and an odd size gets a zero row and column that never lead. A rotation (p, q) rewrites
// rows and columns p and q, that is the records {k, p} and {k, q} for every k: for k > q they run
// along the tile rows of p and q, and only for k < q do they sit one tile row apart. Each tile row
// then serves two rows k: a rotation moves about n cache lines, the least any layout can, since a line
// of eight entries lies on the rows and columns of at least four indices. Every update of an entry
// goes with that of its mirror, two lanes of one vector operation.
//
// Pivots. Each row keeps the largest magnitude of its strict upper triangle and the first column
// holding it; the pivot is the first row holding the largest of those, at that row's column: the first
// maximum in row-major order. After a rotation rows p and q are rescanned (on the way); any other row k
// changed only in its entries of columns p and q, and needs a look only when one of the new ones
// reaches the row's maximum. A row whose maximum shrank keeps it as a bound instead (stale) and is
// rescanned only when that bound leads the search; most never do before a rotation rewrites them. A
// row is stale when marked so, or when its entry at the kept column no longer has the kept magnitude:
// the entries before that column never reach the bound unless a look moved the column there, so the
// one entry tells whether the bound is still the first maximum, and the rotations need not compare the
// old entries at all.
// A whole rotation with this bookkeeping is one kernel call (eigensolver_kernels::rotate_tracked), its loops
// inlined; only the angle stays outside, in plain scalar code.
//
// Memory. From about 512 rows on the records outgrow the cache, and a rotation's scattered tiles (one
// cache line per two rows) set its cost: the kernels ask for them rows ahead, the storage sits on 2 MiB
// pages, and the vectors are a RotationProduct, applied in batches to rows that stay in the cache, so
// that they do not stream through it beside the records.
class TrackedRotations {
public:
    // What run() tells of its rotations by default: nothing.
    struct IgnoreRotation {
        void operator()(const Pivot&) const noexcept {}
    };

    // The heap bytes of the rotations of an n by n matrix: the diagonal, the row maxima, their bounds
    // and the flagged rows, the tile rows' starts, the tiles (and one spare to align them), and the
    // product of the rotations.
    static Bytes heap_bytes(std::uint64_t n) noexcept { return own_bytes(n) + RotationProduct::heap_bytes(n); }

    // At least the sum of heap_bytes(m) over sizes m that add up to n.
    static Bytes heap_bytes_of_parts(std::uint64_t n) noexcept {
        // own_bytes(m) is at most m^2 + 20 m doubles (m >= 1): parts of n add up to no more than n^2 + 20 n.
        return Bytes(n) * (n + 20) * sizeof(double) + RotationProduct::heap_bytes_of_parts(n);
    }

    // The kernels' view holds pointers into the arrays: moved along with them, never copied.
    TrackedRotations(const TrackedRotations&) = delete;
    TrackedRotations& operator=(const TrackedRotations&) = delete;
    TrackedRotations(TrackedRotations&&) noexcept = default;
    TrackedRotations& operator=(TrackedRotations&&) noexcept = default;

    // `entry(i, j)` gives a(i, j) of the starting matrix.
    // The n^2 storage is zeroed and filled with checks for an interrupt on the way; a throw leaves
    // nothing behind but what the members' destructors free.
    template <class Entry>
    TrackedRotations(std::uint64_t n, Entry&& entry)
        : diagonal_(n),
          tile_row_((n + 1) / 2),
          vectors_(n),
          best_(n, 0.0),
          bound_(n, eigensolver_kernels::RowBound::zero()),
          flagged_(n) {
        WorkPoll poll;
        const std::uint64_t tile_rows = tile_row_.size();
        std::uint64_t used = 0;
        for (std::uint64_t t = 0; t < tile_rows; ++t) {
            tile_row_[t] = used - t;
            used += tile_rows - t;
        }
        assign_with_polls(storage_, (used + 1) * eigensolver_kernels::kTile, 0.0, poll);
        const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
        double* const base = storage_.data() + (kLine - address % kLine) % kLine / sizeof(double);
        state_ = eigensolver_kernels::RotationState{eigensolver_kernels::Tiles{base, tile_row_.data()},
                                                    n,
                                                    tile_rows,
                                                    diagonal_.data(),
                                                    best_.data(),
                                                    bound_.data(),
                                                    flagged_.data(),
                                                    eigensolver_kernels::LargestMagnitude{0.0, 0}};
        for (std::uint64_t i = 0; i < n; ++i) {
            diagonal_[i] = entry(i, i);
            for (std::uint64_t j = i + 1; j < n; ++j) {
                double* const pair = record(i, j);
                pair[0] = entry(i, j);
                pair[1] = entry(j, i);
            }
            poll(kColumnStep * (n - i));
        }
        for (std::uint64_t i = 0; i < n; ++i) {
            eigensolver_kernels::rescan_row(state_, i);
            poll(n - i);
        }
        state_.lead = eigensolver_kernels::largest_magnitude(best_.data(), n - 1);
    }

    // The rotations made until the pivot magnitude fell below the diagonal threshold, or nothing when
    // `budget` rotations did not get there (the last one is not followed by a test). `on_rotation(pivot)`
    // hears of each rotation once it is made: benchmarks log the pivot sequence with it.
    template <class OnRotation = IgnoreRotation>
    std::optional<std::uint64_t> run(std::uint64_t budget, OnRotation&& on_rotation = {}) {
        // A rotation rewrites two rows and two columns (records scattered over the rows above) and two
        // vectors; a pivot search that rescans a stale row adds another row.
        WorkPoll poll;
        const eigensolver_kernels::Kernels& table = eigensolver_kernels::best();
        for (std::uint64_t iteration = 0; iteration < budget; ++iteration) {
            const Pivot pivot = next_pivot(table, poll);
            if (pivot.magnitude < kDiagonalThreshold) return iteration;
            double* const pq = record(pivot.p, pivot.q);
            const auto [c, s] = plane_rotation(diagonal_[pivot.p], diagonal_[pivot.q], pq[0]);
            table.rotate_tracked(state_, pivot.p, pivot.q, c, s);
            vectors_.rotate(pivot.p, pivot.q, c, s);
            on_rotation(pivot);
            poll(8 * state_.n);
        }
        return std::nullopt;
    }

    [[nodiscard]] double diagonal(std::uint64_t i) const { return diagonal_[i]; }
    /// Column i of the accumulated rotations, n contiguous elements, valid until the next call.
    [[nodiscard]] const double* vector(std::uint64_t i) { return vectors_.column(i); }

private:
    static constexpr std::uintptr_t kLine = eigensolver_kernels::kTile * sizeof(double);

    static Bytes own_bytes(std::uint64_t n) noexcept {
        static_assert(sizeof(eigensolver_kernels::RowBound) <= sizeof(double) &&
                      sizeof(std::uint64_t) <= sizeof(double));
        const std::uint64_t tile_rows = (n + 1) / 2;
        // tile_rows (tile_rows + 1) / 2 tiles, the halving done on the even factor.
        const bool even = tile_rows % 2 == 0;
        const Bytes tiles = Bytes(even ? tile_rows / 2 : tile_rows) * (even ? tile_rows + 1 : (tile_rows + 1) / 2) + 1;
        return (Bytes(n) * 4 + tile_rows + tiles * eigensolver_kernels::kTile) * sizeof(double);
    }

    double* record(std::uint64_t i, std::uint64_t j) { return eigensolver_kernels::record(state_.tiles, i, j); }

    // The first row holding the largest bound: a row that is not stale holds its exact maximum there,
    // and every other row is either below it or comes later, so its maximum is the first maximum in
    // row-major order. A stale row found there (marked, or its kept entry changed) is rescanned first.
    // A search may rescan many stale rows (each a row and the row maxima): it reports each to `poll`.
    Pivot next_pivot(const eigensolver_kernels::Kernels& table, WorkPoll& poll) {
        eigensolver_kernels::LargestMagnitude largest = state_.lead;
        for (;;) {
            // Nothing beats 0.0: the start pivot of max_off_diagonal.
            const std::uint64_t n = state_.n;
            if (!(largest.magnitude > 0.0)) return Pivot{0, std::min<std::uint64_t>(1, n - 1), 0.0};
            // The lead is above 0.0, so its row is stale or exact at a column.
            const eigensolver_kernels::RowBound bound = bound_[largest.index];
            if (!bound.is_stale() && std::fabs(record(largest.index, bound.column())[0]) == largest.magnitude)
                return Pivot{largest.index, bound.column(), largest.magnitude};
            poll(2 * n);
            table.rescan_row(state_, largest.index);
            largest = table.largest_magnitude(best_.data(), n - 1);
        }
    }

    std::vector<double> diagonal_;
    // Tile (I, J) is tile_row_[I] + J tiles from the first cache line of storage_.
    std::vector<std::uint64_t> tile_row_;
    std::vector<double, LargePageAllocator<double>> storage_;
    RotationProduct vectors_;
    std::vector<double> best_;
    std::vector<eigensolver_kernels::RowBound> bound_;
    // The rows a rotation flagged for a look at their maxima.
    std::vector<std::uint64_t> flagged_;
    // The arrays above as the kernels see them, with the size and the lead of the pivot search.
    eigensolver_kernels::RotationState state_{};
};

}  // namespace vendrel::exact::detail
