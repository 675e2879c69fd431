// exp, sin and cos of the Krylov methods' small exponentials, with bits that depend on neither the
// processor nor the C library.
#pragma once

namespace vendrel::krylov::portable_math {

/// e^x as SLEEF's deterministic pure-C scalar build computes it (within 1.0 ULP): the C library's exp
/// picks a build by processor features and changes with its version; this one is the same everywhere.
[[nodiscard]] double exp(double x);

struct SinCos {
    double sin;
    double cos;
};
/// sin x and cos x from SLEEF's deterministic pure-C scalar build (within 1.0 ULP).
[[nodiscard]] SinCos sincos(double x);

}  // namespace vendrel::krylov::portable_math
