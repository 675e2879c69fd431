// The k lowest eigenpairs of a real symmetric operator known by its action: thick-restart Lanczos with locking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/result.hpp"
#include "krylov/krylov_error.hpp"
#include "krylov/symmetric_operator.hpp"

namespace vendrel::krylov {

/// Options of lowest_eigenpairs.
struct EigenpairOptions {
    /// The number of eigenpairs, 1 to the operator's dimension.
    std::size_t k = 1;
    /// Every returned pair has |H v - E v| <= tolerance * H.norm_bound(); E is then within about
    /// tolerance^2 * norm_bound^2 / gap of the exact eigenvalue. From kMinTolerance up to (not
    /// including) 1.
    double tolerance = 1e-10;
    /// The most applications of the operator to one vector the iteration may make; the k applications
    /// that measure the final residuals come on top. At least 1.
    std::uint64_t max_matvecs = 5000;
    /// The Krylov basis size m; 0 chooses it from the dimension and k (see basis_size). An
    /// explicit m must be at least 3; it is used up to the dimension.
    std::size_t basis_size = 0;
    /// The first start vector (the operator's dimension long, finite, not zero); empty for the
    /// deterministic pseudo-random one.
    std::span<const double> start_vector{};
};

inline constexpr double kMinTolerance = 1e-14;

/// Eigenpairs ascending by value. vectors is row-major (dimension, k): column j, the entries
/// vectors[i * k + j], is the unit eigenvector of values[j], as numpy.linalg.eigh lays them out, with
/// its sign fixed so that its first entry of largest magnitude is positive. values[j] is the Rayleigh
/// quotient of its vector and residuals[j] = |H v - E v|, both measured from one last application of
/// the operator to the k vectors as one (dimension, k) block. matvecs counts every application to one
/// vector (that block counts k).
struct Eigenpairs {
    std::vector<double> values;
    std::vector<double> vectors;
    std::vector<double> residuals;
    std::uint64_t matvecs = 0;
};

/// The k lowest eigenpairs of `op`, degenerate levels with their multiplicity.
///
/// Thick-restart Lanczos on a basis of m vectors, each new vector orthogonalised against the whole basis
/// and the locked vectors by classical Gram-Schmidt (a second pass when the first removed more than
/// 1 - 1/sqrt(2) of its norm), the projected matrix solved by ProjectedEigensolver after every
/// application. The lowest Ritz pairs whose residual estimates meet half the limit are locked in
/// ascending order; a full basis keeps its lowest m / 2 Ritz vectors. A single Krylov sequence sees one
/// direction of each eigenspace, so for k > 1 the solver then starts over from a new deterministic vector
/// orthogonal to the locked ones, as often as it takes: a lower level it finds replaces the highest
/// locked one and starts another sequence, and the search ends when a sequence started after the last
/// change finds nothing below the highest locked value (less max(tolerance^2, 1000 eps) * norm_bound,
/// within which levels count as one). For k = 1 the lowest value is right whatever its multiplicity, and
/// no second sequence runs.
///
/// Deterministic: fixed summation orders (vector_sums.hpp), start vectors from a hash of the row index,
/// the projected problem by sqrt and division alone, so the bits depend on the operator's bits alone.
/// Memory: (m + 1 + k) vectors of the dimension and small matrices (lowest_eigenpairs_peak_bytes).
/// Polls the installed interrupt check and throws vendrel::Interrupted.
///
/// Errors: InvalidOption ("k", "tolerance", "max_matvecs", "basis_size", "start_vector" for a zero
/// vector, "norm_bound" for a bound that is not finite and non-negative); TooManyEigenpairs for k above
/// the dimension; StartVectorShape; NonFiniteStartVector; NonFiniteProduct; NotConverged when the budget
/// runs out or a measured residual is above the limit; SizeOverflow.
[[nodiscard]] Result<Eigenpairs, KrylovError> lowest_eigenpairs(const SymmetricOperator& op,
                                                                const EigenpairOptions& options);

/// The basis size lowest_eigenpairs uses: options.basis_size when set, otherwise max(20, 2k + 8),
/// lowered so that the (m + 1 + k) vectors stay within kBasisMemoryTarget bytes but not below k + 4;
/// never above the dimension. The options' own errors, except those of the start vector's values.
[[nodiscard]] Result<std::size_t, KrylovError> basis_size(std::uint64_t dimension, const EigenpairOptions& options);

/// 1.75 GiB: the basis of a 24-site problem (2^24 rows) fits with room for the rest of a process
/// under 2 GiB.
inline constexpr std::uint64_t kBasisMemoryTarget = std::uint64_t{7} << 28;

/// The most heap bytes lowest_eigenpairs(op, options) holds at once for an operator of this dimension,
/// the returned Eigenpairs included and the operator's own memory excluded: exact for its allocations,
/// from the sizes alone. The errors of basis_size; SizeOverflow when the count overflows.
[[nodiscard]] Result<std::uint64_t, KrylovError> lowest_eigenpairs_peak_bytes(std::uint64_t dimension,
                                                                              const EigenpairOptions& options);

}  // namespace vendrel::krylov
