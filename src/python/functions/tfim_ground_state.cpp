// tfim_ground_state(couplings, fields, basis=None): the exact TFIM ground state by Jacobi rotations.
#include "exact/eigensolver.hpp"
#include "python/exported_function.hpp"
#include "python/functions/domain_errors.hpp"
#include "python/functions/functions.hpp"
#include "python/functions/model_inputs.hpp"
#include "python/functions/model_matrices.hpp"
#include "python/functions/signatures.hpp"
#include "python/memory_budget.hpp"
#include "python/owned_ref.hpp"

namespace vendrel::python {
namespace {

constexpr char kSummary[] = "Return `(energy, complex_vector, residual)` for the exact TFIM ground state.";

PyObject* body(BoundArguments& arguments) {
    auto values = arguments.read<signatures::kTfimGroundState, "couplings", "fields", "basis">();
    if (!values) return nullptr;
    const auto& [couplings, fields, basis] = *values;

    auto model = resolve_tfim(couplings, fields, basis.value_or("z"));
    if (!model) return nullptr;
    arguments.release_arrays();
    auto op = full_basis_operator(*model);
    if (!op) return nullptr;
    // The solver's whole working set beside the matrix, and the result vector, before the matrix exists;
    // real entries take the smaller real route unless they are huge, which the matrix itself tells.
    const std::uint64_t dimension = op->dimension();
    const auto entries = op->has_real_entries() ? exact::MatrixEntries::Real : exact::MatrixEntries::Complex;
    const ByteCount result = bytes_of<Complex>(dimension);
    if (!ensure_memory_for(ByteCount::from(exact::ground_state_peak_bytes(dimension, entries)) + result))
        return nullptr;
    auto matrix = dense_matrix(*op);
    if (!matrix) return nullptr;
    if (!ensure_memory_for(ByteCount::from(exact::diagonalization_workspace_bytes(*matrix)) + result)) return nullptr;
    auto spectrum = exact::diagonalize_hermitian(*matrix);
    if (!spectrum) return raise(Step::Diagonalization, spectrum.error());
    auto ground = exact::GroundState::from_spectrum(*spectrum);
    if (!ground) return raise(Step::Diagonalization, ground.error());

    OwnedRef energy(PyFloat_FromDouble(ground->energy()));
    if (!energy) return nullptr;
    OwnedRef vector(vector_array<Complex>(ground->vector()));
    if (!vector) return nullptr;
    OwnedRef residual(PyFloat_FromDouble(ground->residual()));
    if (!residual) return nullptr;
    return PyTuple_Pack(3, energy.get(), vector.get(), residual.get());
}

}  // namespace

PyMethodDef tfim_ground_state_definition = exported_function<signatures::kTfimGroundState, body, kSummary>();

}  // namespace vendrel::python
