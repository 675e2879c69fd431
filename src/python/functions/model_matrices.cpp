// Expansion of resolved models over the full basis, with the module's error classes.
#include "python/functions/model_matrices.hpp"

#include "common/large_page_allocator.hpp"
#include "python/functions/domain_errors.hpp"
#include "python/functions/model_inputs.hpp"
#include "python/memory_budget.hpp"
#include "python/owned_ref.hpp"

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
    if (auto finite = op->check_finite_entries(); !finite) return raise(Step::Expansion, finite.error());
    // A block beyond the C library's largest mmap threshold (32 MiB) comes zeroed from calloc as fresh
    // pages, which the system clears as the fill first touches them: no pass of ours. A smaller one may
    // reuse freed memory, which calloc clears in a pass of its own; the fill clears such rows itself
    // instead, each while it is in cache.
    const std::uint64_t dimension = op->dimension();
    const std::uint64_t bytes = dimension * dimension * sizeof(Complex);
    const bool fresh_pages = bytes > (std::uint64_t{32} << 20);
    auto array = allocate_matrix<Complex>(dimension, dimension, /*zeroed=*/fresh_pages);
    if (!array) return nullptr;
    OwnedRef result(array->array);  // released only when filled: an interrupted fill frees it
    // Before the first touch, whatever NumPy's allocator advised. Fresh pages are written sparsely (a
    // row's few entries fall in a few of its pages: at 13 sites, 6 of the 32 of a TFIM chain's row),
    // so they stay 4 KiB pages and the rest is never committed; as 2 MiB pages every byte would be
    // cleared at the first write, which took a first call at 13 sites 0.35 to 11 s instead of 0.2 s.
    advise_pages(array->data, bytes, fresh_pages ? PageAdvice::Small : PageAdvice::Large);
    op->fill_dense(std::span(array->data, dimension * dimension), /*zeroed=*/fresh_pages);
    return result.release();
}

}  // namespace vendrel::python
