// Inner loops of the Jacobi eigensolver: plane rotations, magnitude scans and the many-vector
// Gram-Schmidt and residual products, in a portable and an AVX2 table, the widest this processor runs used.
#pragma once

#include <cstddef>
#include <span>

#include "common/kernel_tables.hpp"

namespace vendrel::exact::kernels {

/// For k < length, with old values x[k] and y[k]: x[k] = c x - s y, y[k] = s x + c y.
/// `x` and `y` must not overlap.
void rotate_pair(double* x, double* y, std::size_t length, double c, double s);

/// The largest |values[k]| and the first k holding it, as a scan with a strict comparison from 0.0 finds
/// them: NaN never wins, and when nothing beats 0.0 the result is (0.0, `length`).
struct LargestMagnitude {
    double magnitude;
    std::size_t index;
};
[[nodiscard]] LargestMagnitude largest_magnitude(const double* values, std::size_t length);

/// Records are pairs (entry, mirror) of doubles, record k at records[2k .. 2k + 2).
/// largest_magnitude over the entries of `count` records, mirrors ignored; the index is a record's.
[[nodiscard]] LargestMagnitude largest_in_records(const double* records, std::size_t count);

/// rotate_pair on `count` records of `x` and `y` (entries and mirrors alike), returning for each the
/// largest entry magnitude after the rotation and the first record holding it, as largest_in_records
/// would find them.
struct RowMaxima {
    LargestMagnitude x;
    LargestMagnitude y;
};
[[nodiscard]] RowMaxima rotate_records(double* x, double* y, std::size_t count, double c, double s);

/// Lanes are interleaved: element k of lane b is lanes[k * lane_count + b]; `lane_count` is a
/// multiple of kLaneBlock.
inline constexpr std::size_t kLaneBlock = 16;

/// One modified Gram-Schmidt step on the lanes b in [lane_first, lane_end) (multiples of kLaneBlock,
/// so that a caller can stop between ranges): s_b = sum over k, in index order from 0.0, of
/// v[k] * lane_b[k]; then lane_b[k] = lane_b[k] - v[k] * s_b.
void project_out(const double* v, double* lanes, std::size_t length, std::size_t lane_count, std::size_t lane_first,
                 std::size_t lane_end);

/// For the lanes b in [lane_first, lane_end) (multiples of kLaneBlock; vector y_b = lanes[. * lane_count
/// + b], value values[b]): with applied_r the sum over c, in column order from 0.0, of
/// h[r * length + c] * y_b[c], adds (applied_r - y_b[r] * values[b])^2 to sums[b] for the rows r in
/// [row_first, row_end) in order. `h` is row-major length by length. Row ranges covering 0..length in
/// order, from sums of 0.0, give each lane's sum over all rows in order from 0.0.
void residual_sums(const double* h, const double* lanes, const double* values, std::size_t length,
                   std::size_t lane_count, double* sums, std::size_t lane_first, std::size_t lane_end,
                   std::size_t row_first, std::size_t row_end);

/// One build of the routines above, which run the routines of best().
struct Kernels {
    /// What the routines' code needs of the processor.
    InstructionSet instruction_set;
    void (*rotate_pair)(double* x, double* y, std::size_t length, double c, double s);
    LargestMagnitude (*largest_magnitude)(const double* values, std::size_t length);
    LargestMagnitude (*largest_in_records)(const double* records, std::size_t count);
    RowMaxima (*rotate_records)(double* x, double* y, std::size_t count, double c, double s);
    void (*project_out)(const double* v, double* lanes, std::size_t length, std::size_t lane_count,
                        std::size_t lane_first, std::size_t lane_end);
    void (*residual_sums)(const double* h, const double* lanes, const double* values, std::size_t length,
                          std::size_t lane_count, double* sums, std::size_t lane_first, std::size_t lane_end,
                          std::size_t row_first, std::size_t row_end);
    /// A short name for benchmarks and diagnostics ("avx2", "portable").
    const char* name;
};

/// The tables built here: portable, and on x86 AVX2.
[[nodiscard]] const KernelTables<Kernels>& tables();

/// The routines in use: the widest this processor runs, unless a ScopedKernels is alive.
[[nodiscard]] inline const Kernels& best() { return tables().best(); }

/// Every table this processor runs, the portable one first and the preferred one last.
[[nodiscard]] inline std::span<const Kernels* const> available() { return tables().available(); }

/// While alive, best() returns the given table (one of available()), so that tests and benchmarks can
/// run each table through the solver. Meant for single-threaded use; scopes nest.
using ScopedKernels = KernelTables<Kernels>::Scoped;

}  // namespace vendrel::exact::kernels
