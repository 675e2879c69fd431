// Eigenvalues and eigenvectors of the small symmetric tridiagonal matrix a Lanczos process projects an
// operator onto, by cyclic Jacobi rotations in a fixed order.
#pragma once

#include <cstddef>
#include <span>

namespace vendrel::krylov {

/// Sweeps after which the rotations give up; cyclic Jacobi converges quadratically and needs about ten
/// for the sizes here.
inline constexpr std::size_t kJacobiSweeps = 60;

/// The eigendecomposition T = Q diag(values) Q^T of the m by m symmetric tridiagonal T with diagonal
/// `diagonal` (m values) and off-diagonal `off_diagonal` (the first m - 1 values are read).
/// `vectors` (m * m, row-major) receives Q: column k is the unit eigenvector of values[k]; `values` (m)
/// is in no particular order. `matrix` (m * m) is workspace. Rotations sweep the pairs (p, q), p < q,
/// row by row, each angle from square roots and quotients alone (correctly rounded on every machine),
/// so the result's bits depend on T only. An off-diagonal entry is dropped once adding it to both
/// diagonal entries it couples changes neither. False when a sweep budget of kJacobiSweeps ran out or
/// an entry is not finite.
[[nodiscard]] bool tridiagonal_eigensystem(std::span<const double> diagonal, std::span<const double> off_diagonal,
                                           std::span<double> values, std::span<double> vectors,
                                           std::span<double> matrix) noexcept;

}  // namespace vendrel::krylov
