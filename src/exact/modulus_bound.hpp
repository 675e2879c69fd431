// Whether the modulus of a complex number exceeds a bound, decided exactly.
#pragma once

#include "common/complex.hpp"

namespace vendrel::exact {

/// Whether |value| = sqrt(re^2 + im^2) is strictly greater than `bound` (finite, not negative), decided
/// as the exact rational comparison re^2 + im^2 > bound^2 for every finite part, subnormal or near the
/// largest double, with no rounding: the same answer on every machine and C library, where a
/// floating-point hypot answers as its rounding falls (glibc's before 2.35 is not correctly rounded).
/// A part that is infinite or NaN exceeds every bound.
[[nodiscard]] bool modulus_exceeds(Complex value, double bound);

}  // namespace vendrel::exact
