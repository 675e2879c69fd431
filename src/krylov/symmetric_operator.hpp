// A real symmetric operator known only by its action on blocks of vectors: the Krylov methods' one view
// of a Hamiltonian.
#pragma once

#include <cstddef>
#include <span>

namespace vendrel::krylov {

/// A real symmetric operator H of dimension d, applied to a block of `width` real columns stored row by
/// row: x[row * width + column], the C order of a NumPy (d, width) array. Every Hamiltonian of the
/// package is real in its computational basis, so a complex vector is the width-2 block of its
/// interleaved real and imaginary parts (a complex128 array read as float64), and a complex (d, m) block
/// is a real block of width 2m: one kernel serves real and complex states.
class SymmetricOperator {
public:
    virtual ~SymmetricOperator() = default;

    /// The number of rows d.
    [[nodiscard]] virtual std::size_t dimension() const noexcept = 0;

    /// y = H x for `width` columns; x and y hold dimension() * width values each and do not overlap.
    /// Each entry of y is a sum in a fixed order, so its bits depend on H and x alone (not on the
    /// instruction set, the thread count or the width the column sits in). Polls the installed interrupt
    /// check and throws vendrel::Interrupted when it says stop.
    virtual void apply(std::span<const double> x, std::span<double> y, std::size_t width) const = 0;

    /// An upper bound on the spectral radius |H| (for example the sum of the absolute values of the
    /// Hamiltonian's coefficients), exact in no sense but cheap: the scale that tolerances are relative to
    /// and that step sizes are chosen from.
    [[nodiscard]] virtual double norm_bound() const noexcept = 0;
};

}  // namespace vendrel::krylov
