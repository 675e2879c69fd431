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
// Storage. Each off-diagonal pair is one record: row i holds, for every column j > i, the record
// (a(i, j), a(j, i)); the diagonal is kept apart. A rotation (p, q) rewrites rows and columns p and q,
// that is the records {k, p} and {k, q} for every k: for k > q they run along rows p and q, and only for
// k < q do they sit one per row k. Compared with a plain row-major matrix, whose columns p and q cost
// two scattered cache lines per row, this halves the scattered memory traffic, and every update of an
// entry goes with that of its mirror, two lanes of one vector operation.
//
// Pivots. Each row keeps the largest magnitude of its strict upper triangle and the first column
// holding it; the pivot is the first row holding the largest of those, at that row's column: the first
// maximum in row-major order. After a rotation rows p and q are rescanned (on the way); any other row k
// changed only in its entries of columns p and q, and needs a look only when one of them, old or new,
// reaches the row's maximum. A row whose maximum shrank keeps it as a bound instead (stale) and is
// rescanned only when that bound leads the search; most never do before a rotation rewrites them.
//
// Memory. From about 512 rows on the records outgrow the cache, and a rotation's p + q scattered records
// (one cache line each) set its cost: the kernels ask for them rows ahead, the storage sits on 2 MiB
// pages, and the vectors are a RotationProduct, applied in batches to rows that stay in the cache, so
// that they no longer stream through it beside the records.
class TrackedRotations {
public:
    // What run() tells of its rotations by default: nothing.
    struct IgnoreRotation {
        void operator()(const Pivot&) const noexcept {}
    };

    // The heap bytes of the rotations of an n by n matrix: the diagonal, the row starts, the row
    // maxima, their columns and the flagged rows, the records (2n spare doubles and n (n - 1) above the
    // diagonal), and the product of the rotations.
    static Bytes heap_bytes(std::uint64_t n) noexcept { return own_bytes(n) + RotationProduct::heap_bytes(n); }

    // At least the sum of heap_bytes(m) over sizes m that add up to n.
    static Bytes heap_bytes_of_parts(std::uint64_t n) noexcept {
        // own_bytes is a sum of n^2 and multiples of n: its parts add up to no more.
        return own_bytes(n) + RotationProduct::heap_bytes_of_parts(n);
    }

    // `entry(i, j)` gives a(i, j) of the starting matrix.
    // The n^2 storage is zeroed and filled with checks for an interrupt on the way; a throw leaves
    // nothing behind but what the members' destructors free.
    template <class Entry>
    TrackedRotations(std::uint64_t n, Entry&& entry)
        : n_(n), diagonal_(n), row_start_(n), vectors_(n), best_(n, 0.0), column_(n, n), flagged_(n) {
        WorkPoll poll;
        // Row i keeps the records of columns i + 1 .. n - 1; record j of row i is at row(i) + 2 j. The
        // storage starts with 2n spare doubles so that row(i) itself never points before it.
        std::uint64_t used = 2 * n;
        for (std::uint64_t i = 0; i < n; ++i) {
            row_start_[i] = used - 2 * (i + 1);
            used += 2 * (n - i - 1);
        }
        assign_with_polls(storage_, used, 0.0, poll);
        for (std::uint64_t i = 0; i < n; ++i) {
            diagonal_[i] = entry(i, i);
            double* r = row(i);
            for (std::uint64_t j = i + 1; j < n; ++j) {
                r[2 * j] = entry(i, j);
                r[2 * j + 1] = entry(j, i);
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
    static Bytes own_bytes(std::uint64_t n) noexcept { return (Bytes(n) * 5 + (Bytes(n) * n + n)) * sizeof(double); }

    double* row(std::uint64_t i) { return storage_.data() + row_start_[i]; }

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

    // The row's maximum over its strict upper triangle.
    void rescan(std::uint64_t i) {
        const auto largest = kernels::largest_in_records(row(i) + 2 * (i + 1), n_ - i - 1);
        settle(i, kernels::LargestMagnitude{largest.magnitude, i + 1 + largest.index});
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
        const std::uint64_t n = n_;
        double* const storage = storage_.data();
        const std::uint64_t* const row_start = row_start_.data();
        double* const row_p = row(p);
        double* const row_q = row(q);
        const double app = diagonal_[p], aqq = diagonal_[q];
        const double apq = row_p[2 * q], aqp = row_p[2 * q + 1];
        const auto [c, s] = plane_rotation(app, aqq, apq);
        const double* const best = best_.data();

        // The segments touch disjoint entries and rows, so their order is free; the rows whose maxima
        // are known first are settled first, so that the stores are long done when the next pivot
        // search reads them back.
        //
        // k > q: the records (a(p, k), a(k, p)) and (a(q, k), a(k, q)) along rows p and q, where entry
        // and mirror rotate alike. Row q has no other records, so it is settled here.
        kernels::LargestMagnitude tail_p{0.0, n};
        kernels::LargestMagnitude lead_q{0.0, n};
        if (q + 1 < n) {
            const auto tail = kernels::rotate_records(row_p + 2 * (q + 1), row_q + 2 * (q + 1), n - q - 1, c, s);
            see(tail_p, tail.x.magnitude, q + 1 + tail.x.index);
            see(lead_q, tail.y.magnitude, q + 1 + tail.y.index);
        }
        settle(q, lead_q);
        // p < k < q: the record (a(p, k), a(k, p)) in row p and (a(k, q), a(q, k)) in row k, the latter
        // turned around so that both carry the row pass in lane 0. Row p is rewritten whole, so its
        // maximum is gathered on the way, segment by segment in column order.
        kernels::LargestMagnitude lead_p{0.0, n};
        std::size_t flagged = 0;
        const auto between = kernels::rotate_records_between(row_p, storage, row_start, p + 1, q, q, c, s, best,
                                                             flagged_.data(), &flagged);
        see(lead_p, between.magnitude, between.index);
        for (std::size_t f = 0; f < flagged; ++f) {
            const std::uint64_t k = flagged_[f];
            update_one(k, q, std::fabs(storage[row_start[k] + 2 * q]));
        }
        // The 2 by 2 block: column pass, then row pass.
        const double column_pp = c * app - s * apq, column_pq = s * app + c * apq;
        const double column_qp = c * aqp - s * aqq, column_qq = s * aqp + c * aqq;
        diagonal_[p] = c * column_pp - s * column_qp;
        row_p[2 * q + 1] = s * column_pp + c * column_qp;
        const double new_pq = c * column_pq - s * column_qq;
        row_p[2 * q] = new_pq;
        diagonal_[q] = s * column_pq + c * column_qq;
        see(lead_p, std::fabs(new_pq), q);
        see(lead_p, tail_p.magnitude, tail_p.index);
        settle(p, lead_p);
        // Every row maximum but those of rows k < p is now final, and those only grow below (their
        // updates raise the lead): the search for the next pivot starts here, and the rotations
        // below run while it completes.
        lead_ = kernels::largest_magnitude(best_.data(), n_ - 1);
        // k < p: records (a(k, p), a(p, k)) and (a(k, q), a(q, k)) in row k; lane 0 gets the column pass,
        // lane 1 the row pass. A row whose old maximum sat in column p or q has an old entry there as
        // large as it, so one test against the old and new entries finds every row that needs a look.
        flagged = kernels::rotate_records_above(storage, row_start, p, p, q, c, s, best, flagged_.data());
        for (std::size_t f = 0; f < flagged; ++f) {
            const std::uint64_t k = flagged_[f];
            const double* const r = storage + row_start[k];
            update_both(k, p, std::fabs(r[2 * p]), q, std::fabs(r[2 * q]));
        }
        vectors_.rotate(p, q, c, s);
    }

    std::uint64_t n_;
    std::vector<double> diagonal_;
    std::vector<std::uint64_t> row_start_;
    std::vector<double, LargePageAllocator<double>> storage_;
    RotationProduct vectors_;
    std::vector<double> best_;
    std::vector<std::uint64_t> column_;
    // The rows a rotation flagged for a look at their maxima.
    std::vector<std::uint64_t> flagged_;
    // The first largest of best_ over all rows but the last, as of the end of the last rotation.
    kernels::LargestMagnitude lead_{0.0, 0};
};

}  // namespace vendrel::exact::detail
