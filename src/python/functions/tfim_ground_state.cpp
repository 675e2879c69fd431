// tfim_ground_state(couplings, fields, basis=None): the exact TFIM ground state by Jacobi rotations.
#include "python/domain_errors.hpp"
#include "python/exported_function.hpp"
#include "python/functions/functions.hpp"
#include "python/functions/ground_state.hpp"
#include "python/functions/model_inputs.hpp"
#include "python/functions/signatures.hpp"
#include "python/to_python.hpp"

namespace vendrel::python {
namespace {

constexpr char kSummary[] = "Return `(energy, complex_vector, residual)` for the exact TFIM ground state.";

// Reads the three TFIM arguments by the names in kTfimGroundState, which shares its parameter
// table with tfim_matrix; an empty read ends the call with nullptr.
PyObject* body(BoundArguments& arguments) {
    auto values = arguments.read<signatures::kTfimGroundState, "couplings", "fields", "basis">();
    if (!values) return nullptr;
    const auto& [couplings, fields, basis] = *values;

    // A basis passed as None becomes "z". resolve_tfim checks the shapes and the memory before
    // copying the arrays into the model.
    VENDREL_ASSIGN_OR_RETURN(const core::ResolvedModel model, resolve_tfim(couplings, fields, basis.value_or("z")),
                             pass_on);
    // Released before ground_state, which only works on the model's copies.
    arguments.release_arrays();
    VENDREL_ASSIGN_OR_RETURN(const exact::GroundState ground, ground_state(model), pass_on);
    // The three values come back as a tuple in the order kSummary gives: energy, vector, residual.
    return tuple_of(ground.energy(), ground.vector(), ground.residual());
}

}  // namespace

PyMethodDef tfim_ground_state_definition = exported_function<signatures::kTfimGroundState, body, kSummary>();

}  // namespace vendrel::python
