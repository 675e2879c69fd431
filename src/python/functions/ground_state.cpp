// The ground-state pipeline: the model's operator, the memory checks, the dense matrix and its spectrum.
#include "python/functions/ground_state.hpp"

#include "python/domain_errors.hpp"
#include "python/functions/model_matrices.hpp"
#include "python/memory_budget.hpp"

namespace vendrel::python {

Result<exact::GroundState, PendingException> ground_state(const core::ResolvedModel& model) {
    VENDREL_TRY_ASSIGN(const exact::FullBasisOperator op, full_basis_operator(model));
    // The solver's whole working set beside the matrix, and the result vector, before the matrix exists;
    // real entries take the smaller real route unless they are huge, which the matrix itself tells.
    const auto entries = op.has_real_entries() ? exact::MatrixEntries::Real : exact::MatrixEntries::Complex;
    VENDREL_TRY(ensure_memory_for(exact::ground_state_call_bytes(op.dimension(), entries)));
    VENDREL_TRY_ASSIGN(const exact::DenseMatrix matrix, dense_matrix(op));
    VENDREL_TRY(ensure_memory_for(exact::ground_state_call_bytes(matrix)));
    auto spectrum = exact::diagonalize_hermitian(matrix);
    if (!spectrum) return fail(raise(Step::Diagonalization, spectrum.error()));
    auto ground = exact::GroundState::from_spectrum(*spectrum);
    if (!ground) return fail(raise(Step::Diagonalization, ground.error()));
    return std::move(*ground);
}

}  // namespace vendrel::python
