// rydberg_matrix(couplings, omega, detuning): the exact Rydberg-atom matrix in the z basis.
#include "python/domain_errors.hpp"
#include "python/exported_function.hpp"
#include "python/functions/functions.hpp"
#include "python/functions/model_inputs.hpp"
#include "python/functions/model_matrices.hpp"
#include "python/functions/signatures.hpp"

namespace vendrel::python {
namespace {

constexpr char kSummary[] = "Build an exact complex Rydberg matrix in the canonical z basis.";

// The same flow as the other model matrices, with three arrays and no basis argument, since
// resolve_rydberg takes none.
PyObject* body(BoundArguments& arguments) {
    auto values = arguments.read<signatures::kRydbergMatrix, "couplings", "omega", "detuning">();
    if (!values) return nullptr;
    const auto& [couplings, omega, detuning] = *values;

    // The site count comes from the couplings; omega and detuning are copied into the model by
    // resolve_rydberg.
    VENDREL_ASSIGN_OR_RETURN(const core::ResolvedModel model, resolve_rydberg(couplings, omega, detuning), pass_on);
    // The model holds its own copies by now, so the caller's buffers are released before the
    // expansion.
    arguments.release_arrays();
    return model_matrix_array(model);
}

}  // namespace

PyMethodDef rydberg_matrix_definition = exported_function<signatures::kRydbergMatrix, body, kSummary>();

}  // namespace vendrel::python
