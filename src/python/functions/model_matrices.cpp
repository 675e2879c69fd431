// Expansion of resolved models over the full basis, with the module's error classes.
#include "python/functions/model_matrices.hpp"

#include "exact/dense_fill_plan.hpp"
#include "python/domain_errors.hpp"
#include "python/to_python.hpp"

namespace vendrel::python {

Result<exact::FullBasisOperator, PendingException> full_basis_operator(const core::ResolvedModel& model) {
    auto op = exact::FullBasisOperator::compile(model.hamiltonian());
    if (!op) return fail(raise_operator_error(op.error()));
    return std::move(*op);
}

Result<exact::DenseMatrix, PendingException> dense_matrix(const exact::FullBasisOperator& op) {
    std::vector<Complex> entries(op.dimension() * op.dimension());
    op.fill_dense(entries, /*zeroed=*/true);
    auto matrix = exact::DenseMatrix::from_data(op.dimension(), std::move(entries));
    if (!matrix) return fail(raise(Step::Expansion, matrix.error()));
    return std::move(*matrix);
}

PyObject* model_matrix_array(const core::ResolvedModel& model) {
    auto op = full_basis_operator(model);
    if (!op) return nullptr;
    const auto plan = exact::DenseFillPlan::for_dimension(op->dimension());
    return filled_matrix<Complex>(
        plan.dimension, plan.dimension, [&](std::span<Complex> entries) { op->fill_dense(entries, plan.zeroed); },
        plan.zeroed, plan.advice);
}

}  // namespace vendrel::python
