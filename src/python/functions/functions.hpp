// The table of the module's functions, in registration order: its method list and `__all__` come from it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace vendrel::python {

/// Each made in functions/<name>.cpp by exported_function<signature, body, summary>().
extern PyMethodDef row_major_site_ids_definition;
extern PyMethodDef resolve_ising_interactions_definition;
extern PyMethodDef basis_states_definition;
extern PyMethodDef tfim_matrix_definition;
extern PyMethodDef tfim_ground_state_definition;
extern PyMethodDef tfim_observables_definition;
extern PyMethodDef heisenberg_matrix_definition;
extern PyMethodDef rydberg_matrix_definition;
extern PyMethodDef tdvp_estimate_definition;
extern PyMethodDef tdvp_solve_definition;

inline PyMethodDef* const kFunctions[] = {
    &row_major_site_ids_definition, &resolve_ising_interactions_definition,
    &basis_states_definition,       &tfim_matrix_definition,
    &tfim_ground_state_definition,  &tfim_observables_definition,
    &heisenberg_matrix_definition,  &rydberg_matrix_definition,
    &tdvp_estimate_definition,      &tdvp_solve_definition,
};

}  // namespace vendrel::python
