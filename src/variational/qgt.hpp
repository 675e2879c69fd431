// The dense quantum geometric tensor, the guarded dot product and the conjugate-gradient solver.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/complex.hpp"
#include "common/result.hpp"
#include "variational/tdvp_error.hpp"

namespace vendrel::variational {

enum class TDVPMode : std::uint8_t;
class TDVPStatistics;

namespace detail {
/// The last step of every estimate: the right-hand side of the mode (Im F, or -Re F), the check that
/// the variance, the QGT and the right-hand side are finite, and the statistics holding the exactly
/// symmetric QGT without the checks of DenseQgt::create. Defined in tdvp_statistics.cpp.
[[nodiscard]] Result<TDVPStatistics, TDVPError> assemble_statistics(TDVPMode mode, std::uint64_t parameters,
                                                                    std::vector<double> qgt,
                                                                    std::vector<double> force_real,
                                                                    std::vector<double> force_imag, Complex energy_mean,
                                                                    double variance, std::uint64_t samples);
}  // namespace detail

/// What an operator handed to the conjugate-gradient solver returns for one vector.
using MatvecResult = Result<std::vector<double>, TDVPError>;

/// A non-owning reference to a callable mapping a vector to its image under a linear operator
/// (or an error). It is only valid while the referenced callable lives; pass a lambda directly.
class MatvecRef {
public:
    // The formatter of Debian 12 (clang-format 14) cannot lay out requires clauses.
    // clang-format off
    template <class F>
        requires(!std::same_as<std::remove_cvref_t<F>, MatvecRef> && std::is_object_v<std::remove_reference_t<F>> &&
                 std::is_invocable_r_v<MatvecResult, F&, std::span<const double>>)
    // Implicit so that a lambda can be passed where a MatvecRef is expected.
    MatvecRef(F&& callable) noexcept
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
          call_([](void* object, std::span<const double> vector) -> MatvecResult {
              return std::invoke(*static_cast<std::remove_reference_t<F>*>(object), vector);
          }) {}
    // clang-format on

    MatvecResult operator()(std::span<const double> vector) const { return call_(object_, vector); }

private:
    void* object_;
    MatvecResult (*call_)(void*, std::span<const double>);
};

/// The outcome of a conjugate-gradient solve. Breakdown and running out of iterations are
/// reported here (converged false), not as errors.
class CGResult {
public:
    CGResult(std::vector<double> direction, double residual_norm, std::uint64_t iterations, bool converged)
        : direction_(std::move(direction)),
          residual_norm_(residual_norm),
          iterations_(iterations),
          converged_(converged) {}

    /// The approximate solution x, one element per unknown.
    [[nodiscard]] std::span<const double> direction() const { return direction_; }
    /// Euclidean norm of the final recurrence residual.
    [[nodiscard]] double residual_norm() const { return residual_norm_; }
    /// Number of completed iterations.
    [[nodiscard]] std::uint64_t iterations() const { return iterations_; }
    /// Whether ||r|| <= tolerance * ||rhs|| was reached.
    [[nodiscard]] bool converged() const { return converged_; }

private:
    std::vector<double> direction_;
    double residual_norm_;
    std::uint64_t iterations_;
    bool converged_;
};

/// A P by P real symmetric matrix, row-major, as the TDVP equation uses it.
class DenseQgt {
public:
    /// Validates the dimension (P >= 1, P^2 representable), the length P^2, finiteness and symmetry
    /// within max(max|element|, smallest normal double) * 1e-12. The data is kept unchanged.
    static Result<DenseQgt, TDVPError> create(std::uint64_t parameters, std::vector<double> data);

    /// The row-major elements: (row, column) at row * P + column.
    [[nodiscard]] std::span<const double> as_slice() const { return data_; }
    /// The dimension P.
    [[nodiscard]] std::uint64_t parameters() const { return parameters_; }

    /// S v, each element summed over the columns in order starting from -0.0 (several rows are
    /// computed side by side, each with its own sum).
    [[nodiscard]] Result<std::vector<double>, TDVPError> matvec(std::span<const double> vector) const;

    /// Solves (S + lambda I) x = rhs by conjugate gradients; lambda must be finite and >= 0 and rhs
    /// must have P elements. From the second product on, a small S is read from a copy packed column
    /// by column in row panels (about P^2 extra doubles, made once per solve); a large S that is
    /// symmetric bit for bit is read only above its diagonal blocks. Every product has the same sums,
    /// in the same order, as `matvec`.
    ///
    /// When the larger of lambda and S's largest magnitude is below 2^-256 (but not zero) or at least
    /// 2^256, S and lambda are both multiplied by the power of two that brings it into [0.5, 1) and
    /// the direction by the same power at the end: the solve of the scaled system, whose products,
    /// curvatures and squared norms stay far from both ends of the range, and bit for bit the
    /// unscaled solve times that power wherever the unscaled arithmetic had room. This const solve
    /// scales a copy of S (P^2 more doubles); a QGT handed over scales its own elements.
    [[nodiscard]] Result<CGResult, TDVPError> solve(std::span<const double> rhs, double lambda, double tolerance,
                                                    std::uint64_t max_iterations) const&;
    /// The same solve on a QGT taken over, which needs no copy to scale.
    [[nodiscard]] Result<CGResult, TDVPError> solve(std::span<const double> rhs, double lambda, double tolerance,
                                                    std::uint64_t max_iterations) &&;

private:
    // The estimators' matrices are exactly symmetric by construction; their largest magnitude is
    // found when a solve first needs it.
    DenseQgt(std::uint64_t parameters, std::vector<double> data, bool exactly_symmetric = true,
             double largest_magnitude = -1.0)
        : parameters_(parameters),
          data_(std::move(data)),
          exactly_symmetric_(exactly_symmetric),
          largest_magnitude_(largest_magnitude) {}

    // The power of two by which the solve multiplies S and lambda (0: none); 0 for a lambda that
    // the solve refuses.
    [[nodiscard]] int solve_exponent(double lambda) const;
    // The solve of S as stored, the direction multiplied by 2^direction_exponent at the end.
    [[nodiscard]] Result<CGResult, TDVPError> solve_as_stored(std::span<const double> rhs, double lambda,
                                                              double tolerance, std::uint64_t max_iterations,
                                                              int direction_exponent) const;

    // The estimates build an exactly symmetric matrix and hand it over without re-checking.
    friend Result<TDVPStatistics, TDVPError> detail::assemble_statistics(
        TDVPMode mode, std::uint64_t parameters, std::vector<double> qgt, std::vector<double> force_real,
        std::vector<double> force_imag, Complex energy_mean, double variance, std::uint64_t samples);

    std::uint64_t parameters_;
    std::vector<double> data_;
    // Equal to its transpose bit for bit, so that a product may read each off-diagonal pair once.
    bool exactly_symmetric_;
    // max |element|, or negative while not yet known.
    double largest_magnitude_;
};

/// Sum of left[i] * right[i] in index order, starting from -0.0; fails on unequal lengths
/// (expected = left length) or a non-finite sum.
[[nodiscard]] Result<double, TDVPError> dot(std::span<const double> left, std::span<const double> right);

/// Conjugate gradients for the operator `matvec_fn` (assumed symmetric positive definite), starting
/// from x = 0 and stopping when ||r|| <= tolerance * ||rhs||. The recurrence residual r drifts from
/// the true one, rhs - A x, in ill-conditioned systems: when it says converged, the true residual is
/// computed (one more product) and must meet the target too; if it does not, the recurrence starts
/// over from x with the true residual, within the same iteration limit, and the residual norm
/// reported from then on, converged or not, is that of rhs - A x. A solve whose true residual meets
/// the target at the first stop is unchanged: the recurrence's residual norm and iterations. A
/// non-positive or non-finite curvature d.Ad ends the solve unconverged. A right-hand side whose
/// largest magnitude is below 2^-256 (but not zero) or at least 2^256 is solved multiplied by the
/// power of two that brings that magnitude into [0.5, 1), the direction and residual norm multiplied
/// back: bit for bit what the same recurrence gives on any right-hand side in the normal range, where
/// squared norms would otherwise underflow or overflow. A direction or residual norm that is not
/// finite in the end (beyond the largest double) fails with NonFinite ("CG direction", "CG residual
/// norm") instead of being returned. The installed interrupt check is asked before every product.
[[nodiscard]] Result<CGResult, TDVPError> solve_cg(MatvecRef matvec_fn, std::span<const double> rhs, double tolerance,
                                                   std::uint64_t max_iterations);

namespace detail {
/// solve_shifted for an operator `product` that is 2^operator_exponent times the one whose system
/// is meant (its lambda scaled alike): the direction is multiplied by 2^operator_exponent at the end.
[[nodiscard]] Result<CGResult, TDVPError> solve_shifted_scaled(MatvecRef product, std::uint64_t parameters,
                                                               std::span<const double> rhs, double lambda,
                                                               double tolerance, std::uint64_t max_iterations,
                                                               int operator_exponent);
}  // namespace detail

/// The shifted solve (S + lambda I) x = rhs around `product`, the product with S of a P by P QGT
/// (P = `parameters`): refuses a negative or non-finite lambda ("Tikhonov lambda") before any
/// product, adds lambda times the vector to each product, runs solve_cg, and refuses a right-hand
/// side of the wrong length that no product caught (an all-zero one) with Shape.
[[nodiscard]] Result<CGResult, TDVPError> solve_shifted(MatvecRef product, std::uint64_t parameters,
                                                        std::span<const double> rhs, double lambda, double tolerance,
                                                        std::uint64_t max_iterations);

}  // namespace vendrel::variational
