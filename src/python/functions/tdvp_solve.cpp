// tdvp_solve(qgt, rhs, shift, tolerance, max_iterations): the shifted TDVP system by conjugate gradients.
#include "python/exported_function.hpp"
#include "python/errors.hpp"
#include "python/functions/functions.hpp"
#include "python/memory_budget.hpp"
#include "python/result_dicts.hpp"
#include "variational/tdvp.hpp"

namespace vendrel::python {
namespace {

constexpr Parameter kParameters[] = {
    {"qgt", Kind::RealMatrix, required()},
    {"rhs", Kind::RealVector, required()},
    {"shift", Kind::Float, float_default(1.0e-8)},
    {"tolerance", Kind::Float, float_default(1.0e-10)},
    {"max_iterations", Kind::UnsignedSize, size_default(256)},
};
constexpr Signature kSignature{"tdvp_solve()", kParameters};

PyObject* body(BoundArguments& arguments) {
    auto qgt = arguments.real_matrix("qgt");
    if (!qgt) return nullptr;
    auto rhs = arguments.real_vector("rhs");
    if (!rhs) return nullptr;
    auto shift = arguments.real("shift");
    if (!shift) return nullptr;
    auto tolerance = arguments.real("tolerance");
    if (!tolerance) return nullptr;
    auto max_iterations = arguments.unsigned_size("max_iterations");
    if (!max_iterations) return nullptr;

    if (qgt->rows() != qgt->columns() || rhs->size() != qgt->rows()) {
        return raise(Step::ArgumentShapes, "QGT and right-hand side shapes do not match");
    }
    // The solve's whole working set and the result, checked before the matrix is copied.
    const std::uint64_t parameters = qgt->rows();
    if (!ensure_memory_for(ByteCount::from(variational::solve_peak_bytes(parameters)) + bytes_of<double>(parameters))) {
        return nullptr;
    }
    std::vector<double> matrix_values = qgt->to_row_major();
    const std::vector<double> rhs_values = rhs->to_vector();
    arguments.release_arrays();

    auto matrix = variational::DenseQgt::create(parameters, std::move(matrix_values));
    if (!matrix) return raise(Step::QgtSolve, matrix.error());
    auto solution = matrix->solve(rhs_values, *shift, *tolerance, *max_iterations);
    if (!solution) return raise(Step::QgtSolve, solution.error());

    OwnedRef direction(vector_array<double>(solution->direction()));
    if (!direction) return nullptr;
    OwnedRef residual_norm(PyFloat_FromDouble(solution->residual_norm()));
    if (!residual_norm) return nullptr;
    OwnedRef iterations(PyLong_FromUnsignedLongLong(solution->iterations()));
    if (!iterations) return nullptr;
    OwnedRef converged(PyBool_FromLong(solution->converged() ? 1 : 0));
    return ordered_dict({{"direction", direction.get()},
                         {"residual_norm", residual_norm.get()},
                         {"iterations", iterations.get()},
                         {"converged", converged.get()}});
}

}  // namespace

PyMethodDef tdvp_solve_definition = exported_function<kSignature, body>(
    "tdvp_solve",
    "tdvp_solve(qgt, rhs, shift=1.0e-8, tolerance=1.0e-10, max_iterations=256)\n--\n\n"
    "Solve a checked dense QGT system `(S + shift I) direction = rhs`.");

}  // namespace vendrel::python
