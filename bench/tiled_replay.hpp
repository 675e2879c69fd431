// The data-movement floor of a Jacobi run: a known pivot sequence replayed on records tiled 2 by 2.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "common/large_page_allocator.hpp"
#include "exact/eigensolver.hpp"
#include "exact/rotation_angle.hpp"
#include "exact/rotation_product.hpp"

namespace vendrel::bench {

/// A Jacobi run on a real symmetric n by n matrix (n even) whose pivots are already known: every
/// rotation computes its angle and rewrites rows and columns p and q and the vectors, exactly as the
/// solver does (so the final diagonal and vectors have the solver's bits), but never searches for a
/// pivot and keeps no row maxima. What is left is the angle, the arithmetic and the memory traffic.
///
/// Layout: the off-diagonal pairs (a(i, j), a(j, i)), i < j, in tiles of rows 2I, 2I + 1 by columns
/// 2J, 2J + 1, J >= I: a tile holds four pairs, eight doubles, one 64-byte cache line. A rotation
/// needs the pairs {k, p} and {k, q} of every k: rows k < p find both of theirs in two lines shared
/// with row k + 1, rows between p and q one line shared so, and the rows p and q run along lines that
/// serve two columns each, so a rotation moves about n lines, the least any layout can: each line holds
/// eight entries over at least four indices.
class TiledReplay {
public:
    template <class Entry>
    TiledReplay(std::uint64_t n, Entry&& entry) : n_(n), tiles_(n / 2), tile_row_(tiles_), diagonal_(n), vectors_(n) {
        std::uint64_t used = 0;
        for (std::uint64_t t = 0; t < tiles_; ++t) {
            tile_row_[t] = used - t;
            used += tiles_ - t;
        }
        // One spare line to align the tiles on cache lines.
        storage_.assign(used * kTile + kTile, 0.0);
        const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
        base_ = storage_.data() + ((64 - address % 64) % 64) / sizeof(double);
        for (std::uint64_t i = 0; i < n; ++i) {
            diagonal_[i] = entry(i, i);
            for (std::uint64_t j = i + 1; j < n; ++j) {
                double* const pair = record(i, j);
                pair[0] = entry(i, j);
                pair[1] = entry(j, i);
            }
        }
    }

    /// Every rotation of `pivots`, in order, then the vectors brought up to date.
    void run(std::span<const exact::Pivot> pivots) {
        for (const exact::Pivot& pivot : pivots) rotate(pivot.p, pivot.q);
        static_cast<void>(vectors_.column(0));
    }

    [[nodiscard]] double diagonal(std::uint64_t i) const { return diagonal_[i]; }
    [[nodiscard]] const double* vector(std::uint64_t i) { return vectors_.column(i); }

private:
    static constexpr std::uint64_t kTile = 8;
    // Tiles asked for this many tile rows (twice as many matrix rows) ahead of the scattered walks.
    static constexpr std::uint64_t kPrefetchTiles = 8;

    double* tile(std::uint64_t row, std::uint64_t column) { return base_ + (tile_row_[row] + column) * kTile; }
    // The pair (a(i, j), a(j, i)), i < j.
    double* record(std::uint64_t i, std::uint64_t j) { return tile(i / 2, j / 2) + ((i % 2) * 2 + j % 2) * 2; }

    void rotate(std::uint64_t p, std::uint64_t q);

    std::uint64_t n_;
    std::uint64_t tiles_;
    std::vector<std::uint64_t> tile_row_;
    std::vector<double, LargePageAllocator<double>> storage_;
    double* base_ = nullptr;
    std::vector<double> diagonal_;
    exact::detail::RotationProduct vectors_;
};

}  // namespace vendrel::bench
