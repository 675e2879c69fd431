// The ground-state pipeline: the model's operator, the memory checks, the dense matrix and its spectrum.
#include "python/functions/ground_state.hpp"

#include "python/functions/domain_errors.hpp"
#include "python/functions/model_matrices.hpp"
#include "python/memory_budget.hpp"

namespace vendrel::python {

Result<exact::GroundState, PendingException> ground_state(const core::ResolvedModel& model) {
    VENDREL_TRY_ASSIGN(const exact::FullBasisOperator op, full_basis_operator(model));
    if (auto finite = op.check_finite_entries(); !finite) return fail(raise(Step::Expansion, finite.error()));
    // The solver's whole working set beside the matrix, and the result vector, before the matrix exists;
    // real entries take the smaller real route unless they are huge, which the matrix itself tells.
    const std::uint64_t dimension = op.dimension();
    const auto entries = op.has_real_entries() ? exact::MatrixEntries::Real : exact::MatrixEntries::Complex;
    const ByteCount result = bytes_of<Complex>(dimension);
    VENDREL_TRY(ensure_memory_for(ByteCount::from(exact::ground_state_peak_bytes(dimension, entries)) + result));
    VENDREL_TRY_ASSIGN(const exact::DenseMatrix matrix, dense_matrix(op));
    VENDREL_TRY(ensure_memory_for(ByteCount::from(exact::diagonalization_workspace_bytes(matrix)) + result));
    auto spectrum = exact::diagonalize_hermitian(matrix);
    if (!spectrum) return fail(raise(Step::Diagonalization, spectrum.error()));
    auto ground = exact::GroundState::from_spectrum(*spectrum);
    if (!ground) return fail(raise(Step::Diagonalization, ground.error()));
    return std::move(*ground);
}

}  // namespace vendrel::python
