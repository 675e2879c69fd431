// The Jacobi eigensolver for dense complex Hermitian matrices and the selection of the ground state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/checked_count.hpp"
#include "common/complex.hpp"
#include "common/result.hpp"
#include "exact/dense_matrix.hpp"
#include "exact/exact_error.hpp"

namespace vendrel::exact {

/// A complete eigendecomposition: values non-decreasing, vectors[i] the unit eigenvector of values[i]
/// in basis order, residuals[i] = |H v - lambda v| (each at most 1e-8). The vectors carry whatever
/// phase the rotations produced.
struct Eigensystem {
    std::vector<double> values;
    std::vector<std::vector<Complex>> vectors;
    std::vector<double> residuals;
};

/// The lowest eigenpair of an Eigensystem.
class GroundState {
public:
    /// The first smallest value by the IEEE total order, with a copy of its vector and its residual.
    /// DimensionOverflow for an empty spectrum; Shape (expected the value count, actual the shorter
    /// count) when the vectors or residuals do not match the values one to one.
    static Result<GroundState, ExactError> from_spectrum(const Eigensystem& spectrum);

    [[nodiscard]] double energy() const { return energy_; }
    [[nodiscard]] std::span<const Complex> vector() const { return vector_; }
    [[nodiscard]] double residual() const { return residual_; }

private:
    GroundState(double energy, std::vector<Complex> vector, double residual)
        : energy_(energy), vector_(std::move(vector)), residual_(residual) {}
    double energy_;
    std::vector<Complex> vector_;
    double residual_;
};

/// All eigenpairs of a Hermitian matrix (checked at 1e-10) by classical Jacobi rotations on its real
/// symmetric embedding of size 2n. Errors: the NonHermitian of the check; DimensionOverflow for
/// dimension 0 or an overflowing size; NonConvergent(100 (2n)^2) when the rotation budget runs out;
/// InvalidParameter "degenerate eigenbasis" when fewer than n independent vectors emerge;
/// NonConvergent(rotations made) when a residual is above 1e-8 or not finite.
[[nodiscard]] Result<Eigensystem, ExactError> diagonalize_hermitian(const DenseMatrix& matrix);

/// What a caller knows of a matrix's entries before it builds the matrix.
enum class MatrixEntries : std::uint8_t {
    Real,     ///< every imaginary part zero
    Complex,  ///< some imaginary part may be non-zero
};

/// The largest number of heap bytes alive at once while `diagonalize_hermitian(matrix)` and then
/// `GroundState::from_spectrum` run on a d by d DenseMatrix, the matrix's own 16 d^2 bytes included,
/// so that a caller can refuse a request before allocating anything: for real entries the real
/// route's (about 4.6 x 16 d^2), for complex ones the larger of both (the embedding's, about
/// 6 x 16 d^2, for every d > 1). Real entries
/// beyond 1e150 take the embedding route too: diagonalization_workspace_bytes tells, once the matrix
/// exists. Nothing when the count overflows 64 bits.
[[nodiscard]] std::optional<std::uint64_t> ground_state_peak_bytes(std::uint64_t dimension,
                                                                   MatrixEntries entries) noexcept;

/// The heap bytes `diagonalize_hermitian(matrix)` and `GroundState::from_spectrum` add to the matrix at
/// their peak, for the route these entries take. Nothing when the count overflows 64 bits.
[[nodiscard]] std::optional<std::uint64_t> diagonalization_workspace_bytes(const DenseMatrix& matrix);

/// What a ground-state call holds at its peak before its matrix exists: ground_state_peak_bytes and
/// the ground state's vector that the call returns.
[[nodiscard]] CheckedCount ground_state_call_bytes(std::uint64_t dimension, MatrixEntries entries) noexcept;

/// The same once the matrix exists: diagonalization_workspace_bytes and the returned vector.
[[nodiscard]] CheckedCount ground_state_call_bytes(const DenseMatrix& matrix);

/// The sizes of the real embedding of an n-by-n matrix: 2n, (2n)^2 and the rotation budget
/// 100 (2n)^2. DimensionOverflow for n = 0 or when any of them overflows.
struct EmbeddingSize {
    std::uint64_t real_n;
    std::uint64_t real_dimension;
    std::uint64_t max_iterations;
};
[[nodiscard]] Result<EmbeddingSize, ExactError> embedding_size(std::uint64_t n);

/// The pivot of a Jacobi rotation: p < q and |a(p, q)|.
struct Pivot {
    std::uint64_t p;
    std::uint64_t q;
    double magnitude;
};

/// One pass of modified Gram-Schmidt of `candidate` against the accepted vectors, in order, then
/// normalisation; nothing when the remaining length is at most 1e-12.
[[nodiscard]] std::optional<std::vector<Complex>> orthonormalize(std::vector<Complex> candidate,
                                                                 std::span<const std::vector<Complex>> prior);

/// |matrix * vector - value * vector|, the squared moduli summed in index order; the errors of
/// DenseMatrix::apply.
[[nodiscard]] Result<double, ExactError> residual_norm(const DenseMatrix& matrix, std::span<const Complex> vector,
                                                       double value);

}  // namespace vendrel::exact
