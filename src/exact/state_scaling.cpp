// A state scaled by the power of two that brings its largest part into [0.5, 1).
#include "exact/state_scaling.hpp"

#include <algorithm>
#include <cmath>

#include "common/work_poll.hpp"

namespace vendrel::exact {

void scale_to_unit_amplitudes(std::span<Complex> state) {
    WorkPoll poll;
    double largest = 0.0;
    for (const Complex& value : state) {
        poll(1);
        if (!is_finite(value)) return;
        largest = std::max({largest, std::fabs(value.re), std::fabs(value.im)});
    }
    if (largest == 0.0) return;
    int exponent = 0;
    static_cast<void>(std::frexp(largest, &exponent));
    if (exponent == 0) return;  // already in [0.5, 1)
    // Scaled down, a part below 2^-1022 of the largest one becomes subnormal and is rounded: it adds
    // nothing a double could show to the squared norm, which the largest part keeps at least 0.25.
    for (Complex& value : state) {
        poll(1);
        value = Complex{std::ldexp(value.re, -exponent), std::ldexp(value.im, -exponent)};
    }
}

}  // namespace vendrel::exact
