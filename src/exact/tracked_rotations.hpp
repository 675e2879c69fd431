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
// 2 by 2 (kernels::Tiles: rows 2I, 2I + 1 by columns 2J, 2J + 1 in one 64-byte line); the diagonal is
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
// changed only in its entries of columns p and q, and needs a look only when one of them, old or new,
// reaches the row's maximum. A row whose maximum shrank keeps it as a bound instead (stale) and is
// rescanned only when that bound leads the search; most never do before a rotation rewrites them.
//
// Memory. From about 512 rows on the records outgrow the cache, and a rotation's scattered tiles (one
// cache line per two rows) set its cost: the kernels ask for them rows ahead, the storage sits on 2 MiB
// pages, and the vectors are a RotationProduct, applied in batches to rows that stay in the cache, so
// that they no longer stream through it beside the records.
class TrackedRotations {
public:
    // What run() tells of its rotations by default: nothing.
    struct IgnoreRotation {
        void operator()(const Pivot&) const noexcept {}
    };

    // The heap bytes of the rotations of an n by n matrix: the diagonal, the row maxima, their columns
    // and the flagged rows, the tile rows' starts, the tiles (and one spare to align them), and the
    // product of the rotations.
    static Bytes heap_bytes(std::uint64_t n) noexcept { return own_bytes(n) + RotationProduct::heap_bytes(n); }

    // At least the sum of heap_bytes(m) over sizes m that add up to n.
    static Bytes heap_bytes_of_parts(std::uint64_t n) noexcept {
        // own_bytes(m) is at most m^2 + 20 m doubles (m >= 1): parts of n add up to no more than n^2 + 20 n.
        return Bytes(n) * (n + 20) * sizeof(double) + RotationProduct::heap_bytes_of_parts(n);
    }

    // `entry(i, j)` gives a(i, j) of the starting matrix.
    // The n^2 storage is zeroed and filled with checks for an interrupt on the way; a throw leaves
    // nothing behind but what the members' destructors free.
    template <class Entry>
    TrackedRotations(std::uint64_t n, Entry&& entry)
        : n_(n), tile_rows_((n + 1) / 2), diagonal_(n), tile_row_(tile_rows_), vectors_(n), best_(n, 0.0),
          column_(n, n), flagged_(n) {
        WorkPoll poll;
        std::uint64_t used = 0;
        for (std::uint64_t t = 0; t < tile_rows_; ++t) {
            tile_row_[t] = used - t;
            used += tile_rows_ - t;
        }
        assign_with_polls(storage_, (used + 1) * kernels::kTile, 0.0, poll);
        const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
        base_ = storage_.data() + (kLine - address % kLine) % kLine / sizeof(double);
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
            rescan(i);
            poll(n - i);
        }
        lead_ = kernels::largest_magnitude(best_.data(), n_ - 1);
    }

    // The rotations made until the pivot magnitude fell below the diagonal threshold, or nothing when
    // `budget` rotations did not get there (the last one is not followed by a test). `on_rotation(pivot)`
    // hears of each rotation once it is made: benchmarks log the pivot sequence with it.
    template <class OnRotation = IgnoreRotation>
    std::optional<std::uint64_t> run(std::uint64_t budget, OnRotation&& on_rotation = {}) {
        // A rotation rewrites two rows and two columns (records scattered over the rows above) and two
        // vectors; a pivot search that rescans a stale row adds another row.
        WorkPoll poll;
        for (std::uint64_t iteration = 0; iteration < budget; ++iteration) {
            const Pivot pivot = next_pivot(poll);
            if (pivot.magnitude < kDiagonalThreshold) return iteration;
            rotate(pivot.p, pivot.q);
            on_rotation(pivot);
            poll(8 * n_);
        }
        return std::nullopt;
    }

    [[nodiscard]] double diagonal(std::uint64_t i) const { return diagonal_[i]; }
    /// Column i of the accumulated rotations, n contiguous elements, valid until the next call.
    [[nodiscard]] const double* vector(std::uint64_t i) { return vectors_.column(i); }

private:
    static constexpr std::uintptr_t kLine = kernels::kTile * sizeof(double);

    static Bytes own_bytes(std::uint64_t n) noexcept {
        const std::uint64_t tile_rows = (n + 1) / 2;
        // tile_rows (tile_rows + 1) / 2 tiles, the halving done on the even factor.
        const bool even = tile_rows % 2 == 0;
        const Bytes tiles = Bytes(even ? tile_rows / 2 : tile_rows) * (even ? tile_rows + 1 : (tile_rows + 1) / 2) + 1;
        return (Bytes(n) * 4 + tile_rows + tiles * kernels::kTile) * sizeof(double);
    }

    double* tile(std::uint64_t row, std::uint64_t column) { return base_ + (tile_row_[row] + column) * kernels::kTile; }
    // The record (a(i, j), a(j, i)), i < j.
    double* record(std::uint64_t i, std::uint64_t j) { return tile(i / 2, j / 2) + 4 * (i % 2) + 2 * (j % 2); }
    kernels::Tiles tiles() { return kernels::Tiles{base_, tile_row_.data()}; }

    // The first row holding the largest bound: a row that is not stale holds its exact maximum there,
    // and every other row is either below it or comes later, so its maximum is the first maximum in
    // row-major order. A stale row found there is rescanned first.
    // A search may rescan many stale rows (each a row and the row maxima): it reports each to `poll`.
    Pivot next_pivot(WorkPoll& poll) {
        kernels::LargestMagnitude largest = lead_;
        for (;;) {
            // Nothing beats 0.0: the start pivot of max_off_diagonal.
            if (!(largest.magnitude > 0.0)) return Pivot{0, std::min<std::uint64_t>(1, n_ - 1), 0.0};
            if (column_[largest.index] != stale())
                return Pivot{largest.index, column_[largest.index], largest.magnitude};
            poll(2 * n_);
            rescan(largest.index);
            largest = kernels::largest_magnitude(best_.data(), n_ - 1);
        }
    }

    // The row maxima are never NaN; the last row has no upper triangle and never leads. A row below
    // the one in `lead_` wins a tie.
    void raise_lead(std::uint64_t k, double bound) {
        if (bound > lead_.magnitude || (bound == lead_.magnitude && k < lead_.index)) lead_ = {bound, k};
    }

    // The row's maximum over its strict upper triangle: the record with the next column when the row
    // is the first of its tile row, then its pieces of the tiles to the right.
    void rescan(std::uint64_t i) {
        const std::uint64_t t = i / 2;
        kernels::LargestMagnitude lead{0.0, n_};
        if (i % 2 == 0) see(lead, std::fabs(record(i, i + 1)[0]), i + 1);
        const auto pieces = kernels::largest_in_pieces(tile(t, t + 1) + 4 * (i % 2), tile_rows_ - t - 1);
        see(lead, pieces.magnitude, 2 * (t + 1) + pieces.index);
        settle(i, lead);
    }

    void settle(std::uint64_t i, kernels::LargestMagnitude lead) {
        best_[i] = lead.magnitude;
        column_[i] = lead.magnitude > 0.0 ? lead.index : n_;
    }

    // Takes (magnitude, column) when strictly larger: the first maximum of segments seen in order.
    static void see(kernels::LargestMagnitude& lead, double magnitude, std::uint64_t column) {
        if (magnitude > lead.magnitude) lead = kernels::LargestMagnitude{magnitude, column};
    }

    // Whether (magnitude, column) comes before the row's current best: larger, or as large and further
    // left. Nothing beats 0.0 by a tie, and a NaN beats nothing.
    static bool beats(double magnitude, std::uint64_t column, double best, std::uint64_t best_column) {
        return magnitude > best || (magnitude == best && best > 0.0 && column < best_column);
    }

    // A row whose maximum shrank is not rescanned at once: it keeps its old maximum as a bound on its
    // entries and is marked stale, and is rescanned only if that bound comes to lead the pivot search.
    // Its bound is raised, and the row made exact, by an entry strictly above it.
    [[nodiscard]] std::uint64_t stale() const { return n_ + 1; }

    // Row k < p after its entries in columns p and q became x and y (magnitudes).
    void update_both(std::uint64_t k, std::uint64_t p, double x, std::uint64_t q, double y) {
        double best = best_[k];
        std::uint64_t column = column_[k];
        if (column == stale() || ((column == p || column == q) && !((column == p ? x : y) >= best))) {
            // Every other entry is at most `best`: one of x and y strictly above it leads (x first on a
            // tie, its column being the smaller); otherwise `best` bounds the row.
            const double top = y > x ? y : x;
            if (top > best) {
                best_[k] = top;
                column_[k] = y > x ? q : p;
                raise_lead(k, top);
            } else {
                column_[k] = stale();
            }
            return;
        }
        if (column == p || column == q) {
            // The old maximum sat in a changed column and did not shrink: it stays the maximum of the
            // unchanged ones.
            best = column == p ? x : y;
            if (column == p) {
                if (y > best) best = y, column = q;
            } else if (x >= best) {
                best = x, column = p;
            }
        } else {
            if (beats(x, p, best, column)) best = x, column = p;
            if (beats(y, q, best, column)) best = y, column = q;
        }
        best_[k] = best;
        column_[k] = column;
        raise_lead(k, best);
    }

    // Row p < k < q after its entry in column q became y (magnitude).
    void update_one(std::uint64_t k, std::uint64_t q, double y) {
        const std::uint64_t column = column_[k];
        if (column == stale() || (column == q && !(y >= best_[k]))) {
            if (y > best_[k]) {
                best_[k] = y;
                column_[k] = q;
            } else {
                column_[k] = stale();
            }
        } else if (column == q) {
            best_[k] = y;
        } else if (beats(y, q, best_[k], column)) {
            best_[k] = y;
            column_[k] = q;
        }
    }

    // jacobi_rotate in the (p, q) plane, p < q. Every entry gets the value of jacobi_rotate's column
    // pass, row pass or both, from the same operands: for k outside {p, q} the column pass writes
    // a(k, p), a(k, q) from their old values and the row pass a(p, k), a(q, k) from theirs, which the
    // column pass left alone; only the 2 by 2 block sees both passes, in that order.
    void rotate(std::uint64_t p, std::uint64_t q) {
        double* const pq = record(p, q);
        const double app = diagonal_[p], aqq = diagonal_[q];
        const double apq = pq[0], aqp = pq[1];
        const auto [c, s] = plane_rotation(app, aqq, apq);
        // The segments touch disjoint entries and rows, so their order is free; the rows whose maxima
        // are known first are settled first, so that the stores are long done when the next pivot
        // search reads them back.
        const kernels::LargestMagnitude tail_p = rotate_past(p, q, c, s);
        kernels::LargestMagnitude lead_p = rotate_between(p, q, c, s);
        // The 2 by 2 block: column pass, then row pass.
        const double column_pp = c * app - s * apq, column_pq = s * app + c * apq;
        const double column_qp = c * aqp - s * aqq, column_qq = s * aqp + c * aqq;
        diagonal_[p] = c * column_pp - s * column_qp;
        pq[1] = s * column_pp + c * column_qp;
        const double new_pq = c * column_pq - s * column_qq;
        pq[0] = new_pq;
        diagonal_[q] = s * column_pq + c * column_qq;
        see(lead_p, std::fabs(new_pq), q);
        see(lead_p, tail_p.magnitude, tail_p.index);
        settle(p, lead_p);
        // Every row maximum but those of rows k < p is now final, and those only grow below (their
        // updates raise the lead): the search for the next pivot starts here, and the rotations
        // below run while it completes.
        lead_ = kernels::largest_magnitude(best_.data(), n_ - 1);
        rotate_above(p, q, c, s);
        vectors_.rotate(p, q, c, s);
    }

    // Row k's pairs with p and q, (a(k, p), a(p, k)) and (a(k, q), a(q, k)), wherever their records keep
    // them: lane 0 gets the column pass, lane 1 the row pass. For the rows sharing a tile row with p
    // or q, which the kernels leave out.
    void rotate_row(std::uint64_t k, std::uint64_t p, std::uint64_t q, double c, double s) {
        double* const x = k < p ? record(k, p) : record(p, k);
        double* const y = k < q ? record(k, q) : record(q, k);
        const std::uint64_t x_turned = k > p, y_turned = k > q;
        for (std::uint64_t lane = 0; lane < 2; ++lane) {
            double& x_lane = x[lane ^ x_turned];
            double& y_lane = y[lane ^ y_turned];
            const double old_x = x_lane, old_y = y_lane;
            x_lane = c * old_x - s * old_y;
            y_lane = s * old_x + c * old_y;
        }
    }

    // k > q: the records (a(p, k), a(k, p)) and (a(q, k), a(k, q)) along the tile rows of p and q, where
    // entry and mirror rotate alike; column q + 1 (the zero column of an odd size included) shares q's
    // tile. Row q has no other records, so it is settled here. Returns row p's largest among them.
    kernels::LargestMagnitude rotate_past(std::uint64_t p, std::uint64_t q, double c, double s) {
        kernels::LargestMagnitude tail_p{0.0, n_};
        kernels::LargestMagnitude lead_q{0.0, n_};
        const std::uint64_t tq = q / 2;
        if (q % 2 == 0) {
            rotate_row(q + 1, p, q, c, s);
            see(tail_p, std::fabs(record(p, q + 1)[0]), q + 1);
            see(lead_q, std::fabs(record(q, q + 1)[0]), q + 1);
        }
        if (tq + 1 < tile_rows_) {
            const auto tail = kernels::rotate_pieces(tile(p / 2, tq + 1) + 4 * (p % 2), tile(tq, tq + 1) + 4 * (q % 2),
                                                     tile_rows_ - tq - 1, c, s);
            see(tail_p, tail.x.magnitude, 2 * (tq + 1) + tail.x.index);
            see(lead_q, tail.y.magnitude, 2 * (tq + 1) + tail.y.index);
        }
        settle(q, lead_q);
        return tail_p;
    }

    // p < k < q: the record (a(p, k), a(k, p)) in row p and (a(k, q), a(q, k)) in row k, whole tile rows
    // by the kernel, p + 1 and q - 1 here when they share a tile row with p or q. Row p is rewritten
    // whole, so its maximum is gathered on the way, in column order; returns it as far as q.
    kernels::LargestMagnitude rotate_between(std::uint64_t p, std::uint64_t q, double c, double s) {
        kernels::LargestMagnitude lead_p{0.0, n_};
        const std::uint64_t tp = p / 2, tq = q / 2;
        if (p % 2 == 0 && p + 1 < q) rotate_row_between(p + 1, p, q, c, s, lead_p);
        if (tp + 1 < tq) {
            std::size_t flagged = 0;
            const auto between = kernels::rotate_tiles_between(tiles(), tp + 1, tq, p, q, c, s, best_.data(),
                                                               flagged_.data(), &flagged);
            see(lead_p, between.magnitude, between.index);
            for (std::size_t f = 0; f < flagged; ++f) {
                const std::uint64_t k = flagged_[f];
                update_one(k, q, std::fabs(record(k, q)[0]));
            }
        }
        if (q % 2 == 1 && q - 1 > p) rotate_row_between(q - 1, p, q, c, s, lead_p);
        return lead_p;
    }

    // One row between p and q alone. Its maximum gets the look the kernel gives only to flagged rows:
    // for a row that would not be flagged it changes nothing.
    void rotate_row_between(std::uint64_t k, std::uint64_t p, std::uint64_t q, double c, double s,
                            kernels::LargestMagnitude& lead_p) {
        rotate_row(k, p, q, c, s);
        see(lead_p, std::fabs(record(p, k)[0]), k);
        update_one(k, q, std::fabs(record(k, q)[0]));
    }

    // k < p: records (a(k, p), a(p, k)) and (a(k, q), a(q, k)) in row k; lane 0 gets the column pass,
    // lane 1 the row pass. A row whose old maximum sat in column p or q has an old entry there as
    // large as it, so one test against the old and new entries finds every row that needs a look. Row
    // p - 1 shares p's tile row when p is odd; its look changes nothing unless it would be flagged.
    void rotate_above(std::uint64_t p, std::uint64_t q, double c, double s) {
        const std::size_t flagged =
            kernels::rotate_tiles_above(tiles(), p / 2, p, q, c, s, best_.data(), flagged_.data());
        for (std::size_t f = 0; f < flagged; ++f) {
            const std::uint64_t k = flagged_[f];
            update_both(k, p, std::fabs(record(k, p)[0]), q, std::fabs(record(k, q)[0]));
        }
        if (p % 2 == 1) {
            rotate_row(p - 1, p, q, c, s);
            update_both(p - 1, p, std::fabs(record(p - 1, p)[0]), q, std::fabs(record(p - 1, q)[0]));
        }
    }

    std::uint64_t n_;
    std::uint64_t tile_rows_;
    std::vector<double> diagonal_;
    // Tile (I, J) is tile_row_[I] + J tiles from base_, the first cache line of storage_.
    std::vector<std::uint64_t> tile_row_;
    std::vector<double, LargePageAllocator<double>> storage_;
    double* base_ = nullptr;
    RotationProduct vectors_;
    std::vector<double> best_;
    std::vector<std::uint64_t> column_;
    // The rows a rotation flagged for a look at their maxima.
    std::vector<std::uint64_t> flagged_;
    // The first largest of best_ over all rows but the last, as of the end of the last rotation.
    kernels::LargestMagnitude lead_{0.0, 0};
};

}  // namespace vendrel::exact::detail
