// The plane rotation that zeroes a(p, q) in a Jacobi step, from an angle whose bits depend on neither
// the processor nor the C library.
#pragma once

namespace vendrel::exact {

/// atan2, sin and cos as SLEEF's deterministic pure-C scalar builds compute them, within 1.0 ULP. The
/// C library's own functions pick a build by processor features when the program loads (FMA or not)
/// and change with its version; these give the same bits on every x86-64 processor and every system.
namespace portable_math {

[[nodiscard]] double atan2(double y, double x);

struct SinCos {
    double sin;
    double cos;
};
[[nodiscard]] SinCos sincos(double x);

}  // namespace portable_math

/// cos and sin of phi = 0.5 * atan2(2 apq, aqq - app), the angle that zeroes a(p, q) of a symmetric
/// matrix; |phi| <= pi / 2. Out of line so that every caller, the fast solver and the step-by-step
/// transcription alike, gets the very same instructions and so the same bits.
struct PlaneRotation {
    double c;
    double s;
};
[[nodiscard]] PlaneRotation plane_rotation(double app, double aqq, double apq);

}  // namespace vendrel::exact
