// The small exponential of a Lanczos projection, its error bound and the step-length search.
#include "krylov/projected_exponential.hpp"

#include <cmath>

#include "krylov/portable_math.hpp"

namespace vendrel::krylov {

// Caches what the later calls need in the caller's buffers: Q's first row in the first m doubles
// of workspace, the products ends_ in the next m, and scratch's first m slots for weights.
// `vectors` must hold m * m values, workspace at least 2 m and scratch at least m, or first and
// subspan read past their views.
ProjectedExponential::ProjectedExponential(TimeKind kind, std::span<const double> values,
                                           std::span<const double> vectors, double beta, std::span<double> workspace,
                                           std::span<Complex> scratch) noexcept
    : kind_(kind),
      values_(values),
      vectors_(vectors),
      beta_(beta),
      first_row_(workspace.first(values.size())),
      ends_(workspace.subspan(values.size(), values.size())),
      scratch_(scratch.first(values.size())) {
    const std::size_t m = values.size();
    bool shifted = false;
    for (std::size_t k = 0; k < m; ++k) {
        first_row_[k] = vectors[k];
        // f(s) = sum over k of Q[m-1, k] Q[0, k] exp(...), so these m products are all that defect
        // needs.
        ends_[k] = vectors[(m - 1) * m + k] * vectors[k];
        // The lowest eigenvalue that e_1 reaches: its weight then decays slowest, and exp(-(T - mu) h)
        // e_1 can underflow only when every weight does.
        if (vectors[k] != 0.0 && (!shifted || values[k] < shift_)) {
            // When no Q[0, k] is nonzero, the shift stays 0.
            shift_ = values[k];
            shifted = true;
        }
    }
}

double ProjectedExponential::weights(double h) const noexcept {
    const std::size_t m = values_.size();
    // Q is orthogonal, so the weights of a real-time step have norm |Q[0, :]| = 1 and need no
    // rescaling.
    if (kind_ == TimeKind::Real) {
        for (std::size_t k = 0; k < m; ++k) {
            const portable_math::SinCos trig = portable_math::sincos(values_[k] * h);
            // exp(-i lambda h) = cos(lambda h) - i sin(lambda h).
            scratch_[k] = Complex{first_row_[k] * trig.cos, -(first_row_[k] * trig.sin)};
        }
        return 1.0;
    }
    double squares = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        // An eigenvalue below the shift has no weight in e_1; its exponential, which may overflow, is not taken.
        const double weight = first_row_[k] == 0.0 ? 0.0
                                                   : first_row_[k] * portable_math::exp(-((values_[k] - shift_) * h));
        scratch_[k] = Complex{weight, 0.0};
        squares += weight * weight;
    }
    // Because Q is orthogonal, this is |exp(-(T - mu) h) e_1|, the norm that coefficients divides
    // by.
    return std::sqrt(squares);
}

void ProjectedExponential::coefficients(double h, std::span<Complex> out) const noexcept {
    const std::size_t m = values_.size();
    // weights fills scratch_, which the loop below reads, so c = Q y. The method is const, but it
    // writes the shared scratch, and error_bound in imaginary time overwrites it too.
    const double scale = weights(h);
    for (std::size_t j = 0; j < m; ++j) {
        Complex sum{};
        for (std::size_t k = 0; k < m; ++k) {
            const double q = vectors_[j * m + k];
            sum += Complex{q * scratch_[k].re, q * scratch_[k].im};
        }
        out[j] = kind_ == TimeKind::Real ? sum : divide(sum, scale);
    }
}

double ProjectedExponential::defect(double s) const noexcept {
    const std::size_t m = values_.size();
    Complex sum{};
    for (std::size_t k = 0; k < m; ++k) {
        if (kind_ == TimeKind::Real) {
            const portable_math::SinCos trig = portable_math::sincos(values_[k] * s);
            sum += Complex{ends_[k] * trig.cos, -(ends_[k] * trig.sin)};
        } else if (ends_[k] != 0.0) {
            // Skipping zero products keeps an overflowing exponential from turning 0 * inf into
            // NaN.
            sum += Complex{ends_[k] * portable_math::exp(-((values_[k] - shift_) * s)), 0.0};
        }
    }
    return std::sqrt(norm_squared(sum));
}

double ProjectedExponential::error_bound(double h) const noexcept {
    // A zero beta means the Krylov space is invariant and the step is exact; a zero h is no step.
    if (beta_ == 0.0 || h == 0.0) return 0.0;
    double largest = 0.0;
    for (std::size_t sample = 1; sample <= kDefectSamples; ++sample) {
        // For h = 0.8 the samples are s = 0.1, 0.2, ..., 0.8; s = 0 is left out, where f is 0 for
        // m > 1.
        const double s = h * static_cast<double>(sample) / static_cast<double>(kDefectSamples);
        const double value = defect(s);
        // A NaN sample makes the bound NaN, which no tolerance accepts.
        if (std::isnan(value)) return value;
        if (value > largest) largest = value;
    }
    const double bound = beta_ * h * largest;
    // Calls weights(h), which overwrites scratch_, to make the bound relative to the normalised
    // state.
    return kind_ == TimeKind::Real ? bound : bound / weights(h);
}

double ProjectedExponential::longest_step(double limit, double tolerance, double guess) const noexcept {
    double passing = 0.0;
    double failing = 0.0;
    // A guess that is not positive, not below the limit, or NaN makes the first trial the limit
    // itself.
    double trial = guess > 0.0 && guess < limit ? guess : limit;
    if (error_bound(trial) <= tolerance) {
        // Up by doubling, the last trial being the limit itself.
        for (;;) {
            passing = trial;
            if (passing == limit) return limit;
            // With limit 1 and guess 0.3, the trials are 0.3, 0.6 and then 1 (clamped), and the
            // search returns 1 if 1 passes.
            trial = passing * 2.0 < limit ? passing * 2.0 : limit;
            if (!(error_bound(trial) <= tolerance)) break;
        }
        failing = trial;
    } else {
        for (;;) {
            failing = trial;
            trial = trial / 2.0;
            // Halving reaches 0 only after the trial has underflowed through the subnormals, and 0
            // is returned as "no positive length passes".
            if (trial == 0.0) return 0.0;
            if (error_bound(trial) <= tolerance) break;
        }
        passing = trial;
    }
    for (std::size_t bisection = 0; bisection < kStepBisections; ++bisection) {
        // The midpoint written as an offset stays between passing and failing.
        const double middle = passing + (failing - passing) / 2.0;
        if (error_bound(middle) <= tolerance) {
            passing = middle;
        } else {
            failing = middle;
        }
    }
    // Only lengths that were tested and passed are stored in passing, so the result always meets
    // the tolerance.
    return passing;
}

}  // namespace vendrel::krylov
