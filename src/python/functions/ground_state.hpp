// The ground-state pipeline shared by the ground-state functions: operator, memory checks, matrix, spectrum.
#pragma once

#include "core/models.hpp"
#include "exact/eigensolver.hpp"
#include "python/pending_exception.hpp"

namespace vendrel::python {

/// The exact ground state of a resolved model: its Hamiltonian compiled for the full basis, the
/// solver's whole working set and the result vector checked against the memory that is free before
/// the dense matrix exists and again once it does, then the Jacobi spectrum and its lowest value.
[[nodiscard]] Result<exact::GroundState, PendingException> ground_state(const core::ResolvedModel& model);

}  // namespace vendrel::python
