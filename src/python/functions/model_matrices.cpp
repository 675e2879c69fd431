// Expansion of resolved models over the full basis, with the module's error classes.
#include "python/functions/model_matrices.hpp"

#include "exact/dense_fill_plan.hpp"
#include "python/domain_errors.hpp"
#include "python/to_python.hpp"

namespace vendrel::python {

// Compiles the model's Hamiltonian for the full basis. A refusal from compile becomes a Python
// error through raise_operator_error; a compiled operator is moved out unchanged.
Result<exact::FullBasisOperator, PendingException> full_basis_operator(const core::ResolvedModel& model) {
    VENDREL_ASSIGN_OR_RETURN(exact::FullBasisOperator op, exact::FullBasisOperator::compile(model.hamiltonian()),
                             failing(raise_operator_error));
    return op;
}

Result<exact::DenseMatrix, PendingException> dense_matrix(const exact::FullBasisOperator& op) {
    // Holds d * d entries, for example 64 for d = 8. Since the vector is freshly made, fill_dense
    // is told zeroed=true.
    std::vector<Complex> entries(op.dimension() * op.dimension());
    op.fill_dense(entries, /*zeroed=*/true);
    VENDREL_ASSIGN_OR_RETURN(exact::DenseMatrix matrix,
                             exact::DenseMatrix::from_data(op.dimension(), std::move(entries)),
                             failing(raise_as(Step::Expansion)));
    return matrix;
}

// The operator's entries are checked for finiteness before the output array exists. DenseFillPlan
// then gives the dimension, the zeroed flag and the advice for the new array. fill_dense receives
// the same zeroed flag, so its writes agree with how the array was allocated.
PyObject* model_matrix_array(const core::ResolvedModel& model) {
    VENDREL_ASSIGN_OR_RETURN(const exact::FullBasisOperator op, full_basis_operator(model), pass_on);
    VENDREL_RETURN_IF_ERROR(op.check_finite_entries(), raise_as(Step::Expansion));
    const auto plan = exact::DenseFillPlan::for_dimension(op.dimension());
    return filled_matrix<Complex>(
        plan.dimension, plan.dimension, [&](std::span<Complex> entries) { op.fill_dense(entries, plan.zeroed); },
        plan.zeroed, plan.advice);
}

}  // namespace vendrel::python
