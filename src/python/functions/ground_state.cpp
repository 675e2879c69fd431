// The ground-state pipeline: the model's operator, the memory checks, the dense matrix and its spectrum.
#include "python/functions/ground_state.hpp"

#include "python/domain_errors.hpp"
#include "python/functions/model_matrices.hpp"
#include "python/memory_budget.hpp"

namespace vendrel::python {

Result<exact::GroundState, PendingException> ground_state(const core::ResolvedModel& model) {
    VENDREL_ASSIGN_OR_RETURN(const exact::FullBasisOperator op, full_basis_operator(model), fail);
    VENDREL_RETURN_IF_ERROR(op.check_finite_entries(), failing(raise_as(Step::Expansion)));
    // The solver's whole working set beside the matrix, and the result vector, before the matrix exists;
    // real entries take the smaller real route unless they are huge, which the matrix itself tells.
    const auto entries = op.has_real_entries() ? exact::MatrixEntries::Real : exact::MatrixEntries::Complex;
    VENDREL_RETURN_IF_ERROR(ensure_memory_for(exact::ground_state_call_bytes(op.dimension(), entries)), fail);
    VENDREL_ASSIGN_OR_RETURN(const exact::DenseMatrix matrix, dense_matrix(op), fail);
    VENDREL_RETURN_IF_ERROR(ensure_memory_for(exact::ground_state_call_bytes(matrix)), fail);
    VENDREL_ASSIGN_OR_RETURN(const exact::Eigensystem spectrum, exact::diagonalize_hermitian(matrix),
                             failing(raise_as(Step::Diagonalization)));
    VENDREL_ASSIGN_OR_RETURN(exact::GroundState ground, exact::GroundState::from_spectrum(spectrum),
                             failing(raise_as(Step::Diagonalization)));
    return ground;
}

}  // namespace vendrel::python
