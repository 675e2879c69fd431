// The energy and energy variance of a state under a Hamiltonian on the full basis, and when they are refused.
#pragma once

#include <cstdint>
#include <span>

#include "common/checked_count.hpp"
#include "common/complex.hpp"
#include "common/result.hpp"
#include "exact/energy_moments_error.hpp"
#include "exact/full_basis_operator.hpp"

namespace vendrel::exact {

/// How far below zero rounding may take a variance, relative to max(1, Re M2), before it is refused
/// rather than reported as 0.
inline constexpr double kVarianceTolerance = 1e-9;

/// E = (psi, H psi) / (psi, psi) and the variance Re(M2 - E^2), M2 = (psi, H^2 psi) / (psi, psi).
struct EnergyMoments {
    Complex energy;
    /// Never negative: a variance within the tolerance below zero is reported as 0.
    double variance;
};

/// The variance reported for V = Re(M2 - E^2): V when positive, 0 when rounding took it at most
/// kVarianceTolerance * max(1, Re M2) below zero (V's rounding grows with M2, the square of the energy
/// scale, so an exact eigenstate reports 0 at every scale), InvalidVariance when it is further below
/// or not finite.
[[nodiscard]] Result<double, EnergyMomentsError> reported_variance(double variance, double second_moment);

/// StateLength unless the state has one amplitude per basis state; checked before a state is copied.
[[nodiscard]] Result<void, EnergyMomentsError> check_state_length(const FullBasisOperator& hamiltonian,
                                                                  std::uint64_t length);

/// What a call taking the moments of a state of `length` amplitudes holds at its peak: the state's copy,
/// its two products and the operator's own work arrays.
[[nodiscard]] CheckedCount energy_moments_call_bytes(std::uint64_t length) noexcept;

/// The moments of `state`: H psi, then H^2 psi, then E and M2 (each refusing a zero or non-finite
/// norm, then a non-finite value), then the variance.
[[nodiscard]] Result<EnergyMoments, EnergyMomentsError> energy_moments(FullBasisOperator& hamiltonian,
                                                                       std::span<const Complex> state);

}  // namespace vendrel::exact
