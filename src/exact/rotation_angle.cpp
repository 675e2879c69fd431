// The Jacobi rotation angle on SLEEF's deterministic pure-C functions.
#include "exact/rotation_angle.hpp"

#include <sleef.h>

namespace vendrel::exact {

namespace portable_math {

// The cinz_ ("deterministic, no FMA") pure-C builds: plain C compiled without fused multiply-adds or
// vector instructions, called directly rather than through SLEEF's dispatch, so one binary computes
// one result whatever the processor offers.
double atan2(double y, double x) { return Sleef_cinz_atan2d1_u10purec(y, x); }

SinCos sincos(double x) {
    const Sleef_double_2 both = Sleef_cinz_sincosd1_u10purec(x);
    return SinCos{both.x, both.y};
}

}  // namespace portable_math

PlaneRotation plane_rotation(double app, double aqq, double apq) {
    const double phi = 0.5 * portable_math::atan2(2.0 * apq, aqq - app);
    const portable_math::SinCos trig = portable_math::sincos(phi);
    return PlaneRotation{trig.cos, trig.sin};
}

}  // namespace vendrel::exact
