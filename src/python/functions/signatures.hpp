// The parameter table of every exported function: the one declaration of its name, parameters and defaults.
#pragma once

#include "python/binding.hpp"

// The module's functions are bound, read and documented from these tables (their text signatures are
// made from them), and the binding probe of the tests binds its look-alike functions to the same ones.

namespace vendrel::python::signatures {

inline constexpr Parameter kRowMajorSiteIdsParameters[] = {
    {"lx", Kind::UnsignedSize, required()},
    {"ly", Kind::UnsignedSize, required()},
};
inline constexpr Signature kRowMajorSiteIds{"row_major_site_ids()", kRowMajorSiteIdsParameters};

inline constexpr Parameter kResolveIsingInteractionsParameters[] = {
    {"couplings", Kind::RealMatrix, required()},
};
inline constexpr Signature kResolveIsingInteractions{"resolve_ising_interactions()",
                                                     kResolveIsingInteractionsParameters};

inline constexpr Parameter kBasisStatesParameters[] = {
    {"site_count", Kind::UnsignedSize, required()},
    {"weight", Kind::OptionalUnsignedSize, required()},
};
inline constexpr Signature kBasisStates{"basis_states()", kBasisStatesParameters};

// The TFIM matrix and its ground state take the same arguments.
inline constexpr Parameter kTfimParameters[] = {
    {"couplings", Kind::RealMatrix, required()},
    {"fields", Kind::RealVector, required()},
    {"basis", Kind::OptionalText, none()},
};
inline constexpr Signature kTfimMatrix{"tfim_matrix()", kTfimParameters};
inline constexpr Signature kTfimGroundState{"tfim_ground_state()", kTfimParameters};

inline constexpr Parameter kTfimObservablesParameters[] = {
    {"couplings", Kind::RealMatrix, required()}, {"fields", Kind::RealVector, required()},
    {"state", Kind::ComplexVector, required()},  {"basis", Kind::OptionalText, none()},
    {"axis", Kind::Text, text_default("z")},     {"correlation", Kind::OptionalSizePair, none()},
};
inline constexpr Signature kTfimObservables{"tfim_observables()", kTfimObservablesParameters};

inline constexpr Parameter kHeisenbergMatrixParameters[] = {
    {"couplings", Kind::RealMatrix, required()},
    {"basis", Kind::OptionalText, none()},
};
inline constexpr Signature kHeisenbergMatrix{"heisenberg_matrix()", kHeisenbergMatrixParameters};

inline constexpr Parameter kRydbergMatrixParameters[] = {
    {"couplings", Kind::RealMatrix, required()},
    {"omega", Kind::RealVector, required()},
    {"detuning", Kind::RealVector, required()},
};
inline constexpr Signature kRydbergMatrix{"rydberg_matrix()", kRydbergMatrixParameters};

inline constexpr Parameter kTdvpEstimateParameters[] = {
    {"weights", Kind::RealVector, required()},
    {"local_energies", Kind::ComplexVector, required()},
    {"derivatives", Kind::ComplexMatrix, required()},
    {"mode", Kind::Text, text_default("real_time")},
};
inline constexpr Signature kTdvpEstimate{"tdvp_estimate()", kTdvpEstimateParameters};

inline constexpr Parameter kTdvpSolveParameters[] = {
    {"qgt", Kind::RealMatrix, required()},
    {"rhs", Kind::RealVector, required()},
    {"shift", Kind::Float, float_default("1.0e-8")},
    {"tolerance", Kind::Float, float_default("1.0e-10")},
    {"max_iterations", Kind::UnsignedSize, size_default(256)},
};
inline constexpr Signature kTdvpSolve{"tdvp_solve()", kTdvpSolveParameters};

// The literal and the value of a float default agree to the bit.
static_assert(kTdvpSolveParameters[2].default_value.real == 1.0e-8);
static_assert(kTdvpSolveParameters[3].default_value.real == 1.0e-10);

}  // namespace vendrel::python::signatures
