// tfim_matrix(couplings, fields, basis=None): the exact transverse-field Ising matrix.
#include "python/domain_errors.hpp"
#include "python/exported_function.hpp"
#include "python/functions/functions.hpp"
#include "python/functions/model_inputs.hpp"
#include "python/functions/model_matrices.hpp"
#include "python/functions/signatures.hpp"

namespace vendrel::python {
namespace {

constexpr char kSummary[] = "Build an exact complex TFIM matrix from owned or strided NumPy inputs.";

// Reads couplings, fields and basis by the names in kTfimMatrix; an empty read ends the call with
// nullptr.
PyObject* body(BoundArguments& arguments) {
    auto values = arguments.read<signatures::kTfimMatrix, "couplings", "fields", "basis">();
    if (!values) return nullptr;
    const auto& [couplings, fields, basis] = *values;

    // A basis passed as None becomes "z". resolve_tfim derives the site count from both shapes and
    // checks the memory before any copy.
    VENDREL_ASSIGN_OR_RETURN(const core::ResolvedModel model, resolve_tfim(couplings, fields, basis.value_or("z")),
                             pass_on);
    // The model now owns its copies, so the caller's possibly strided arrays are released before
    // the expansion.
    arguments.release_arrays();
    // The matrix is expanded straight into a new (d, d) complex128 array.
    return model_matrix_array(model);
}

}  // namespace

PyMethodDef tfim_matrix_definition = exported_function<signatures::kTfimMatrix, body, kSummary>();

}  // namespace vendrel::python
