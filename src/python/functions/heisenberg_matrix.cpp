// heisenberg_matrix(couplings, basis=None): the exact isotropic Heisenberg matrix.
#include "python/domain_errors.hpp"
#include "python/exported_function.hpp"
#include "python/functions/functions.hpp"
#include "python/functions/model_inputs.hpp"
#include "python/functions/model_matrices.hpp"
#include "python/functions/signatures.hpp"

namespace vendrel::python {
namespace {

constexpr char kSummary[] = "Build an exact complex isotropic Heisenberg matrix from pair couplings.";

// Reads couplings and basis by the names in kHeisenbergMatrix; an empty read ends the call with
// nullptr.
PyObject* body(BoundArguments& arguments) {
    auto values = arguments.read<signatures::kHeisenbergMatrix, "couplings", "basis">();
    if (!values) return nullptr;
    const auto& [couplings, basis] = *values;

    // A basis passed as None becomes "z". resolve_heisenberg gets the site count from the matrix
    // shape and checks the memory before any copy is made.
    VENDREL_ASSIGN_OR_RETURN(const core::ResolvedModel model, resolve_heisenberg(couplings, basis.value_or("z")),
                             pass_on);
    // The model now holds copies of the arrays, so the caller's buffers are let go before the
    // full-basis expansion.
    arguments.release_arrays();
    return model_matrix_array(model);
}

}  // namespace

PyMethodDef heisenberg_matrix_definition = exported_function<signatures::kHeisenbergMatrix, body, kSummary>();

}  // namespace vendrel::python
