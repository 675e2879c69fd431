// The Krylov methods' exp, sin and cos on SLEEF's deterministic pure-C functions.
#include "krylov/portable_math.hpp"

#include <sleef.h>

namespace vendrel::krylov::portable_math {

// The cinz_ ("deterministic, no FMA") pure-C builds, called directly rather than through SLEEF's
// dispatch, so one binary computes one result whatever the processor offers.
double exp(double x) { return Sleef_cinz_expd1_u10purec(x); }

SinCos sincos(double x) {
    const Sleef_double_2 both = Sleef_cinz_sincosd1_u10purec(x);
    return SinCos{both.x, both.y};
}

}  // namespace vendrel::krylov::portable_math
