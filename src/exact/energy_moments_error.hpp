// EnergyMomentsError: why the energy moments of a state were refused, and their messages.
#pragma once

#include <string>
#include <variant>

#include "exact/exact_error.hpp"

namespace vendrel::exact {

namespace energy_moments_error {
/// The state's length is not the dimension of the operator's basis.
struct StateLength {};
/// The two vectors of an expectation differ in length.
struct DifferentDimensions {};
/// The state's squared norm is zero or non-finite.
struct StateNorm {};
/// Applying the Hamiltonian failed.
struct Apply {
    ExactError error;
};
/// An expectation came out non-finite.
struct NonFiniteExpectation {};
/// The variance is non-finite or below -kVarianceTolerance * max(1, Re M2).
struct InvalidVariance {};
}  // namespace energy_moments_error

using EnergyMomentsError = std::variant<
    energy_moments_error::StateLength, energy_moments_error::DifferentDimensions, energy_moments_error::StateNorm,
    energy_moments_error::Apply, energy_moments_error::NonFiniteExpectation, energy_moments_error::InvalidVariance>;

/// The fixed English message, e.g. "state norm must be finite and nonzero"; Apply renders its error.
[[nodiscard]] std::string to_string(const EnergyMomentsError& error);

}  // namespace vendrel::exact
