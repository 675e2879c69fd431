// Input checks, normalised weights and the mean local energy of the TDVP estimate.
#include "variational/sample_weights.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "common/checked_count.hpp"
#include "common/work_poll.hpp"

namespace vendrel::variational {

Result<NormalisedSamples, TDVPError> normalise_samples(std::span<const double> weights,
                                                       std::span<const Complex> local_energies,
                                                       std::uint64_t derivative_count, std::uint64_t parameter_count) {
    const std::uint64_t n = weights.size();
    const std::uint64_t p = parameter_count;
    if (n == 0 || p == 0) {
        return fail(TDVPError{tdvp_error::InsufficientSamples{}});
    }
    if (local_energies.size() != n) {
        return fail(TDVPError{tdvp_error::Shape{n, local_energies.size()}});
    }
    const CheckedCount derivative_shape = CheckedCount(n) * p;
    if (derivative_shape.overflowed()) {
        return fail(TDVPError{tdvp_error::InvalidParameter{"derivative shape"}});
    }
    if (derivative_count != derivative_shape.value()) {
        return fail(TDVPError{tdvp_error::Shape{derivative_shape.value(), derivative_count}});
    }
    // P^2 elements could not even be counted, let alone allocated; refuse as the QGT constructor does
    // rather than let the element count wrap.
    if ((CheckedCount(p) * p).overflowed()) {
        return fail(TDVPError{tdvp_error::InvalidParameter{"QGT dimension"}});
    }

    // Each sample is a few operations; the count reaches a check every kWorkBetweenPolls samples.
    WorkPoll poll;
    double total_weight = 0.0;
    for (std::uint64_t s = 0; s < n; ++s) {
        poll(1);
        const double weight = weights[s];
        if (!std::isfinite(weight) || weight < 0.0) {
            return fail(TDVPError{tdvp_error::InvalidParameter{"sample weight"}});
        }
        if (!is_finite(local_energies[s])) {
            return fail(TDVPError{tdvp_error::NonFinite{"local energy"}});
        }
        total_weight = total_weight + weight;
    }
    // Finite weights whose sum overflows: the probabilities depend only on the ratios, so the weights
    // are summed and divided again times a power of two that no sum of n of them can overflow. For
    // every weight that stays normal that is exact, and it gives the bits of the same weights scaled
    // into range by the caller; one that becomes subnormal has a probability below 2^-1900, zero
    // either way.
    int exponent = 0;
    if (std::isinf(total_weight)) {
        exponent = -(static_cast<int>(std::bit_width(n)) + 1);
        total_weight = 0.0;
        for (std::uint64_t s = 0; s < n; ++s) {
            poll(1);
            total_weight = total_weight + std::ldexp(weights[s], exponent);
        }
    }
    if (!std::isfinite(total_weight) || !(total_weight > 0.0)) {
        return fail(TDVPError{tdvp_error::InsufficientSamples{}});
    }

    std::vector<double> probabilities(n);
    for (std::uint64_t s = 0; s < n; ++s) {
        const double weight = exponent == 0 ? weights[s] : std::ldexp(weights[s], exponent);
        probabilities[s] = weight / total_weight;
        poll(1);
    }

    Complex energy_mean{0.0, 0.0};
    for (std::uint64_t s = 0; s < n; ++s) {
        const Complex energy = local_energies[s];
        energy_mean += Complex{energy.re * probabilities[s], energy.im * probabilities[s]};
        poll(1);
    }

    return NormalisedSamples{std::move(probabilities), energy_mean};
}

}  // namespace vendrel::variational
