// Inner loops of the Jacobi eigensolver: whole rotations on tiled records with their row maxima, magnitude
// scans and the many-vector Gram-Schmidt and residual products, in a portable and an AVX2 table, the
// widest this processor runs used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/kernel_tables.hpp"

namespace vendrel::exact::eigensolver_kernels {

/// The largest |values[k]| and the first k holding it, as a scan with a strict comparison from 0.0 finds
/// them: NaN never wins, and when nothing beats 0.0 the result is (0.0, `length`).
struct LargestMagnitude {
    double magnitude;
    std::size_t index;
};
[[nodiscard]] LargestMagnitude largest_magnitude(const double* values, std::size_t length);

/// Records tiled 2 by 2. A record is a pair (a(i, j), a(j, i)), i < j, of doubles; tile (I, J), J >= I,
/// holds the records of rows 2I, 2I + 1 with columns 2J, 2J + 1, record (i, j) at offset
/// 4 (i % 2) + 2 (j % 2): kTile doubles, one 64-byte cache line. A tile row's tiles are contiguous,
/// tile (I, J) at base + (row[I] + J) * kTile. A piece is what one row holds of a tile: its two records,
/// four contiguous doubles (entry, mirror, entry, mirror).
inline constexpr std::size_t kTile = 8;
struct Tiles {
    double* base;
    const std::uint64_t* row;
};
[[nodiscard]] inline double* tile(Tiles tiles, std::size_t row, std::size_t column) {
    return tiles.base + (tiles.row[row] + column) * kTile;
}
/// The record (a(i, j), a(j, i)), i < j.
[[nodiscard]] inline double* record(Tiles tiles, std::size_t i, std::size_t j) {
    return tile(tiles, i / 2, j / 2) + 4 * (i % 2) + 2 * (j % 2);
}

/// What a row's kept maximum best[i] is, in one word per row. `exact_at(column)`: the row's largest
/// magnitude, first held at that column. `zero()`: 0.0, held by no column (nothing beats 0.0).
/// `stale()`: only a bound on the row's entries, to be rescanned when it leads the pivot search.
/// A row exact at a column is stale too once its entry there no longer has the magnitude best[i]: no
/// entry before that column reaches the bound, so that entry alone tells.
class RowBound {
public:
    [[nodiscard]] static constexpr RowBound exact_at(std::size_t column) { return RowBound{column}; }
    [[nodiscard]] static constexpr RowBound zero() { return RowBound{kZero}; }
    [[nodiscard]] static constexpr RowBound stale() { return RowBound{kStale}; }

    [[nodiscard]] constexpr bool is_stale() const { return word_ == kStale; }
    /// Whether the maximum is kept at `column` (a column, never a sentinel).
    [[nodiscard]] constexpr bool is_at(std::size_t column) const { return word_ == column; }
    /// The column of an exact row; for a zero row one after every column, so that any column comes
    /// before it.
    [[nodiscard]] constexpr std::size_t column() const { return word_; }

private:
    // Past every column a size can have.
    static constexpr std::size_t kZero = ~std::size_t{0} - 1;
    static constexpr std::size_t kStale = ~std::size_t{0};
    constexpr explicit RowBound(std::size_t word) : word_(word) {}
    std::size_t word_;
};

/// The work arrays of a Jacobi run on tiled records of n rows (an odd n has one zero row and column
/// more in the tiles). Row i < n keeps best[i], the largest magnitude of its strict upper triangle or a
/// bound on it, and bound[i], which says which. `lead` is the first largest of best[0 .. n - 1) (the
/// last row has no upper triangle). `flagged` has room for n rows.
struct RotationState {
    Tiles tiles;
    std::size_t n;
    std::size_t tile_rows;
    double* diagonal;
    double* best;
    RowBound* bound;
    std::uint64_t* flagged;
    LargestMagnitude lead;
};

/// The plane rotation (p, q), p < q, by (c, s), exactly as jacobi_rotate makes it, on the records and
/// the diagonal; then the row maxima and the lead brought up to date. Rows whose maximum may have
/// shrunk become stale instead of being rescanned.
void rotate_tracked(RotationState& state, std::size_t p, std::size_t q, double c, double s);

/// Row i's maximum found again from its records: the row is exact afterwards. The lead is left alone.
void rescan_row(RotationState& state, std::size_t i);

/// One plane rotation of a product: columns p and q turned by (c, s).
struct PlaneStep {
    std::uint64_t p;
    std::uint64_t q;
    double c;
    double s;
};

/// Rows of a product side by side: element (k, i) of a row block at block[i * kRowBlock + k].
inline constexpr std::size_t kRowBlock = 8;

/// The `count` steps in order on one row block: for each, with old values x = column p and y = column
/// q of every row, x = c x - s y and y = s x + c y.
void apply_rotations(double* block, const PlaneStep* steps, std::size_t count);

/// Lanes are interleaved: element k of lane b is lanes[k * lane_count + b]; `lane_count` is a
/// multiple of kLaneBlock.
inline constexpr std::size_t kLaneBlock = 16;

/// One modified Gram-Schmidt step on the lanes b in [lane_first, lane_end) (multiples of kLaneBlock,
/// so that a caller can stop between ranges): s_b = sum over k, in index order from 0.0, of
/// v[k] * lane_b[k]; then lane_b[k] = lane_b[k] - v[k] * s_b.
void project_out(const double* v, double* lanes, std::size_t length, std::size_t lane_count, std::size_t lane_first,
                 std::size_t lane_end);

/// For the lanes b in [lane_first, lane_end) (multiples of kLaneBlock; value values[b]) of vectors y_b
/// that are zero but at the `index_count` increasing indices in `indices`, where y_b[indices[j]] =
/// lanes[j * lane_count + b]: with applied_r the sum over j, in order from 0.0, of
/// h[r * length + indices[j]] * y_b[indices[j]], adds (applied_r - y_b[r] * values[b])^2 to sums[b] for
/// the rows r = indices[i], i in [index_first, index_end), in order. `h` is row-major length by length
/// and has no non-zero entry between the indices and the others. Index ranges covering
/// 0..index_count in order, from sums of 0.0, give each lane's sum over all rows in order from 0.0, to
/// the bit: every term left out is a zero, and a sum from 0.0 never turns -0.0, so a zero term
/// changes nothing.
void residual_sums(const double* h, const double* lanes, const double* values, std::size_t length,
                   std::size_t lane_count, double* sums, std::size_t lane_first, std::size_t lane_end,
                   const std::uint64_t* indices, std::size_t index_count, std::size_t index_first,
                   std::size_t index_end);

/// One build of the routines above, which run the routines of best().
struct Kernels {
    /// What the routines' code needs of the processor.
    InstructionSet instruction_set;
    LargestMagnitude (*largest_magnitude)(const double* values, std::size_t length);
    void (*apply_rotations)(double* block, const PlaneStep* steps, std::size_t count);
    void (*rotate_tracked)(RotationState& state, std::size_t p, std::size_t q, double c, double s);
    void (*rescan_row)(RotationState& state, std::size_t i);
    void (*project_out)(const double* v, double* lanes, std::size_t length, std::size_t lane_count,
                        std::size_t lane_first, std::size_t lane_end);
    void (*residual_sums)(const double* h, const double* lanes, const double* values, std::size_t length,
                          std::size_t lane_count, double* sums, std::size_t lane_first, std::size_t lane_end,
                          const std::uint64_t* indices, std::size_t index_count, std::size_t index_first,
                          std::size_t index_end);
    /// A short name for benchmarks and diagnostics ("avx2", "portable").
    const char* name;
};

/// The tables built here: portable, and on x86 AVX2.
[[nodiscard]] const KernelTables<Kernels>& tables();

/// The routines in use: the widest this processor runs within KernelRegistry::ceiling(), unless a
/// ScopedKernels is alive.
[[nodiscard]] inline const Kernels& best() { return tables().best(); }

/// Every table this processor runs, the portable one first and the preferred one last.
[[nodiscard]] inline std::span<const Kernels* const> available() { return tables().available(); }

/// While alive, best() returns the given table (one of available()), so that tests and benchmarks can
/// run each table through the solver. Meant for single-threaded use; scopes nest.
using ScopedKernels = KernelTables<Kernels>::Scoped;

}  // namespace vendrel::exact::eigensolver_kernels
