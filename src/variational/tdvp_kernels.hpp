// Inner loops of the TDVP estimate, the QGT product and the QGT symmetry check, picked once per processor.
#pragma once

#include <cstddef>
#include <span>

#include "common/complex.hpp"
#include "common/kernel_tables.hpp"

namespace vendrel::variational::tdvp_kernels {

/// The routines that take a range of rows do exactly the work of the whole range, band after band, so
/// that a caller can stop between bands; every band but the last starts and ends on a multiple of this.
inline constexpr std::size_t kBandRows = 64;

/// Adds one chunk of centred samples to the upper triangle of a padded QGT accumulator.
///
/// `qgt` is `stride` by `stride`, row-major; `centred_re` and `centred_im` hold `count` rows of
/// `stride` doubles (sample i, parameter k at i * stride + k, zero past the last parameter), and
/// `probabilities` the `count` normalised weights. For every k <= l < stride with k below `parameters`,
/// element (k, l) becomes, sample by sample in order,
///     q = q + p * (re_k * re_l + im_k * im_l),
/// the real part of conj(delta_k) delta_l with the same roundings. Some elements left of the diagonal
/// are touched as well; they are never read. Only the rows k in [row_first, row_end) are done (a band).
using QgtChunkFn = void (*)(double* qgt, std::size_t stride, std::size_t parameters, const double* centred_re,
                            const double* centred_im, const double* probabilities, std::size_t count,
                            std::size_t row_first, std::size_t row_end);

/// Centres one sample's derivatives and adds its force terms, parameter by parameter:
///     re[k], im[k] = row[k] - means[k]
///     force_real[k] = force_real[k] + (conj(delta_k) delta_energy).re * probability   (and .im alike).
using CentreSampleFn = void (*)(const Complex* row, const Complex* means, std::size_t parameters, Complex delta_energy,
                                double probability, double* centred_re, double* centred_im, double* force_real,
                                double* force_imag);

/// means[k] = means[k] + row[k] * probability, both parts, for k < parameters.
using AddWeightedRowFn = void (*)(const Complex* row, double probability, std::size_t parameters, Complex* means);

/// The product of a P by P matrix S held as packed panels: panel b (of `stride` / width rows, the
/// rows past P zero) holds S(b * width + j, c) at (b * width) * P + c * width + j, column after column.
/// Writes out[r] = sum over c in order, from -0.0, of S(r, c) * v[c] for r < stride (the padding rows
/// come out as the zero padding gives).
using PackedMatvecFn = void (*)(const double* packed, std::size_t stride, std::size_t parameters, const double* vector,
                                double* out);

/// out[r] = sum over c in order, from -0.0, of S(r, c) * v[c], S row-major P by P, for the rows r in
/// [row_first, row_end) (a band; row_end at most P).
using RowMatvecFn = void (*)(const double* matrix, std::size_t parameters, const double* vector, double* out,
                             std::size_t row_first, std::size_t row_end);

/// The same product for an S that is exactly symmetric (bitwise, zeros' signs included), reading
/// only the upper triangle outside small diagonal blocks; out must hold P doubles, all -0.0 before the
/// first band. The bands must come in order from row 0, each starting where the last one ended: a row
/// group adds its mirrored terms to the outputs of every later row.
using SymmetricMatvecFn = void (*)(const double* matrix, std::size_t parameters, const double* vector, double* out,
                                   std::size_t row_first, std::size_t row_end);

/// What one pass over a P by P matrix S finds. `scale` and `largest_asymmetry` (the largest
/// |S(r, c) - S(c, r)|) are exact maxima, whatever order the elements were visited in; they and `exact`
/// (S equals its transpose bit for bit, so 0.0 and -0.0 differ) mean something only when `finite`.
struct SymmetrySurvey {
    bool finite;
    double scale;
    double largest_asymmetry;
    bool exact;
};
/// The survey of the pairs (r, c), c >= r, of the rows r in [row_first, row_end) (a band); the surveys
/// of bands covering every row combine, by `and` and max, into the survey of S.
using SymmetrySurveyFn = SymmetrySurvey (*)(const double* matrix, std::size_t parameters, std::size_t row_first,
                                            std::size_t row_end);

/// The routines for one instruction set, with the padding their loops expect.
struct Kernels {
    /// What the routines' code needs of the processor.
    InstructionSet instruction_set;
    /// The QGT accumulator and the centred rows are padded to a multiple of this.
    std::size_t qgt_width;
    QgtChunkFn qgt_chunk;
    CentreSampleFn centre_sample;
    AddWeightedRowFn add_weighted_row;
    /// The panel height of the packed matrix; its rows are padded to a multiple of this.
    std::size_t panel_height;
    PackedMatvecFn packed_matvec;
    RowMatvecFn row_matvec;
    /// Null where no such routine is provided.
    SymmetricMatvecFn symmetric_matvec;
    SymmetrySurveyFn survey_symmetry;
    /// A short name for benchmarks and diagnostics ("portable", "avx2", "avx512").
    const char* name;
};

/// The tables built here: portable, and on x86 AVX2 and AVX-512.
[[nodiscard]] const KernelTables<Kernels>& tables();

/// The routines used by the estimate and the QGT: the widest this processor runs within
/// KernelRegistry::ceiling(), unless a ScopedKernels is alive.
[[nodiscard]] inline const Kernels& best() { return tables().best(); }

/// The portable routines, always available.
[[nodiscard]] inline const Kernels& portable() { return tables().portable(); }

/// Every table this processor runs, the portable one first and the preferred one last.
[[nodiscard]] inline std::span<const Kernels* const> available() { return tables().available(); }

/// While alive, best() returns the given table, so that tests and benchmarks can run each table
/// through the public functions. Meant for single-threaded use; scopes nest.
using ScopedKernels = KernelTables<Kernels>::Scoped;

}  // namespace vendrel::variational::tdvp_kernels
