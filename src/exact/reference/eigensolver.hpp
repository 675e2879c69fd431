// The Jacobi eigensolver written out step by step, kept as the oracle that the fast solver must match.
#pragma once

#include <cstdint>
#include <span>

#include "common/result.hpp"
#include "exact/dense_matrix.hpp"
#include "exact/eigensolver.hpp"
#include "exact/exact_error.hpp"

namespace vendrel::exact::reference {

/// The largest |a(row, column)| over the strict upper triangle of the row-major n-by-n matrix `a`:
/// ties go to the first in row-major order and NaN never wins; (0, min(1, n - 1), 0.0) when nothing
/// beats 0.0.
[[nodiscard]] Pivot max_off_diagonal(std::span<const double> a, std::uint64_t n);

/// One plane rotation in the (p, q) plane that zeroes a(p, q): `a` becomes J^T a J (columns first,
/// then rows) and the columns p and q of `vectors` are rotated alike. `vectors` holds n columns of
/// length n, column i contiguous at vectors[i * n .. i * n + n).
void jacobi_rotate(std::span<double> a, std::span<double> vectors, std::uint64_t n, std::uint64_t p, std::uint64_t q);

/// The classical Jacobi method exactly as written: every iteration rescans the whole strict upper
/// triangle of the 2n by 2n real embedding for its pivot. Same contract, results and errors as
/// vendrel::exact::diagonalize_hermitian, bit for bit; far slower, and meant for tests and benchmarks.
[[nodiscard]] Result<Eigensystem, ExactError> diagonalize_hermitian(const DenseMatrix& matrix);

}  // namespace vendrel::exact::reference
