// The small exponential of a Lanczos projection applied to its first basis vector, the error bound of a
// step of given length, and the longest step within a tolerance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/complex.hpp"

namespace vendrel::krylov {

/// Which exponential a time evolution takes: exp(-i H t) or exp(-H tau) followed by normalisation.
enum class TimeKind : std::uint8_t {
    Real,
    Imaginary,
};

/// Points per step at which the error bound samples the Lanczos defect (see ProjectedExponential).
inline constexpr std::size_t kDefectSamples = 8;

/// Bisections that refine the longest step once a halving has bracketed it: the step found is within
/// 2^-12 of its interval's length short of the longest acceptable one.
inline constexpr std::size_t kStepBisections = 12;

/// exp(-i T h) e_1 (real time) or exp(-T h) e_1 / |exp(-T h) e_1| (imaginary time) for the m by m
/// tridiagonal T of a Lanczos process from a unit vector v_1, given T = Q diag(values) Q^T, with the
/// residual norm beta = |H V - V T| (the weight of the next Lanczos vector, 0 when the Krylov space is
/// invariant). The views must outlive the object; nothing is allocated.
///
/// Error control: with c(s) the coefficients at time s, V c(s) solves the evolution equation up to the
/// defect r(s) = beta f(s) v_{m+1}, where f(s) = e_m^T exp(-i T s) e_1; by the variation-of-constants
/// formula the step's error is the integral over s in [0, h] of exp(-i H (h - s)) r(s), whose norm is at
/// most beta times the integral of |f(s)| because exp(-i H u) is unitary. error_bound(h) takes
/// beta h max |f(s)| over the kDefectSamples points s = h/8, 2h/8, ..., h: for the steps the tolerance
/// accepts |f(s)| grows like s^(m-1) (its Taylor series starts there, T being tridiagonal), so this
/// exceeds the integral. In imaginary time the same expression with exp(-(T - mu) s), divided by
/// |exp(-(T - mu) h) e_1|, estimates the error of the normalised state (mu the lowest eigenvalue of T
/// that v_1 reaches; exact when mu is H's lowest one, as it is once the state has converged). In both
/// cases the bound is relative to the state's norm.
class ProjectedExponential {
public:
    /// `vectors` is Q, m by m, row-major; `values` its m eigenvalues; `workspace` holds 2 m doubles and
    /// `scratch` m complex values.
    ProjectedExponential(TimeKind kind, std::span<const double> values, std::span<const double> vectors, double beta,
                         std::span<double> workspace, std::span<Complex> scratch) noexcept;

    /// The coefficients c(h) in the Lanczos basis (m values; real in imaginary time).
    void coefficients(double h, std::span<Complex> out) const noexcept;

    /// The bound on the relative error of the state after a step of length h >= 0 (see the class).
    [[nodiscard]] double error_bound(double h) const noexcept;

    /// The longest h <= limit whose error_bound is at most `tolerance`, searched from `guess` (the
    /// previous step's length, or `limit` when there is none): doubled while it passes (to `limit` at
    /// most) or halved until it passes, then kStepBisections bisections between the longest passing and
    /// the shortest failing length. 0 when no positive length passes.
    [[nodiscard]] double longest_step(double limit, double tolerance, double guess) const noexcept;

private:
    // The weights y_k = Q[0, k] exp(-i lambda_k h) or Q[0, k] exp(-(lambda_k - mu) h) of e_1's image in
    // the eigenbasis, into scratch_; returns |y| in imaginary time, 1 in real time.
    double weights(double h) const noexcept;
    // |f(s)| = |e_m^T exp(...) e_1|.
    [[nodiscard]] double defect(double s) const noexcept;

    TimeKind kind_;
    std::span<const double> values_;
    std::span<const double> vectors_;
    double beta_;
    double shift_ = 0.0;
    std::span<double> first_row_;  // Q[0, k]
    std::span<double> ends_;       // Q[m - 1, k] Q[0, k]
    std::span<Complex> scratch_;
};

}  // namespace vendrel::krylov
