// The thresholds of the Jacobi eigensolver and the value of a pair of embedding entries, shared by the
// fast solver and its reference so that both decide alike.
#pragma once

namespace vendrel::exact::detail {

/// A matrix is Hermitian when every |a(r, c) - conj(a(c, r))| is at most this.
inline constexpr double kHermitianTolerance = 1e-10;

/// Rotations stop once the largest off-diagonal magnitude falls below this.
inline constexpr double kDiagonalThreshold = 1e-13;

/// A candidate eigenvector whose length after Gram-Schmidt is at most this depends on those accepted.
inline constexpr double kDependenceThreshold = 1e-12;

/// An eigenpair has converged when its residual |H v - lambda v| is at most this.
inline constexpr double kResidualThreshold = 1e-8;

/// The eigenvalue of a pair of sorted diagonal entries of the embedding, `low` <= `high` (each
/// eigenvalue of H appears twice there): their midpoint, written once so that every route has its bits.
[[nodiscard]] constexpr double pair_midpoint(double low, double high) { return low + (high - low) * 0.5; }

}  // namespace vendrel::exact::detail
