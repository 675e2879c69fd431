// Observables of a state: per-site Pauli expectations and correlation matrices along an axis, energy
// and variance through an operator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/checked_count.hpp"
#include "common/result.hpp"
#include "core/identifiers.hpp"
#include "krylov/operator_error.hpp"
#include "krylov/sectors.hpp"
#include "krylov/symmetric_operator.hpp"

namespace vendrel::krylov {

/// <A_i> for every site and <A_i A_j> for every pair along one axis A, of the state divided by its
/// norm: `expectations` has n entries, `correlations` n * n row-major with ones on the diagonal.
struct AxisMoments {
    std::vector<double> expectations;
    std::vector<double> correlations;
};

/// The moments along `axis` of a state of the sector, rows of `width` values (1: real, 2: complex,
/// real and imaginary parts interleaved). A sector state is first expanded to the full basis. For z
/// the state's probabilities are summed in one pass (z_sums); for x and y a copy is rotated into the
/// z frame (rotate_into_z_frame: about n/2 + 2 passes) and summed likewise; every sum has a fixed
/// order. Refusals, in this order: StateWidth, VectorLength, NonFiniteState (first index), ZeroNorm.
[[nodiscard]] Result<AxisMoments, OperatorError> axis_moments(const Sector& sector, std::span<const double> state,
                                                              std::size_t width, core::PhysicalAxis axis);

/// The energy <H> = <psi|H|psi> / <psi|psi> and the variance <H^2> - <H>^2 = |H psi|^2 / <psi|psi> - <H>^2
/// of a state of the operator's dimension, from one product and three fixed-order dot products (the
/// complex parts of a width-2 state are summed with the real ones: H is real). The refusals of
/// axis_moments.
struct EnergyMoments {
    double energy;
    double variance;
};
[[nodiscard]] Result<EnergyMoments, OperatorError> energy_moments(const SymmetricOperator& h,
                                                                  std::span<const double> state, std::size_t width);

/// The peak bytes axis_moments allocates for a state of `sector` with `width` values per row.
[[nodiscard]] CheckedCount axis_moments_peak_bytes(const Sector& sector, std::size_t width,
                                                   core::PhysicalAxis axis) noexcept;

/// The peak bytes energy_moments allocates for `dimension` rows of `width` values.
[[nodiscard]] CheckedCount energy_moments_peak_bytes(std::uint64_t dimension, std::size_t width) noexcept;

}  // namespace vendrel::krylov
