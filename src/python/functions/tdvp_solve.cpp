// tdvp_solve(qgt, rhs, shift, tolerance, max_iterations): the shifted TDVP system by conjugate gradients.
#include "python/domain_errors.hpp"
#include "python/exported_function.hpp"
#include "python/functions/functions.hpp"
#include "python/functions/signatures.hpp"
#include "python/memory_budget.hpp"
#include "python/to_python.hpp"
#include "variational/tdvp.hpp"

namespace vendrel::python {
namespace {

constexpr char kSummary[] = "Solve a checked dense QGT system `(S + shift I) direction = rhs`.";

PyObject* body(BoundArguments& arguments) {
    auto values = arguments.read<signatures::kTdvpSolve, "qgt", "rhs", "shift", "tolerance", "max_iterations">();
    if (!values) return nullptr;
    const auto& [qgt, rhs, shift, tolerance, max_iterations] = *values;

    // Shapes are compared before any memory is asked for. qgt must be square and rhs as long as
    // its side; for example, a 4 by 4 qgt needs an rhs of length 4.
    if (qgt.rows() != qgt.columns() || rhs.size() != qgt.rows()) {
        return raise(Step::ArgumentShapes, "QGT and right-hand side shapes do not match");
    }
    // The solve's whole working set and the result, checked before the matrix is copied.
    const std::uint64_t parameters = qgt.rows();
    // Sized from the parameter count alone, so the check comes before either array is copied.
    VENDREL_RETURN_IF_ERROR(ensure_memory_for(variational::solve_call_bytes(parameters)), pass_on);
    // Left non-const because the copy is moved into DenseQgt::create.
    std::vector<double> matrix_values = qgt.to_row_major();
    const std::vector<double> rhs_values = rhs.to_vector();
    // Both inputs are copied by now, so no caller buffer is read during the solve.
    arguments.release_arrays();

    // A refusal by create and a failure of the solve are both reported under Step::QgtSolve.
    VENDREL_ASSIGN_OR_RETURN(variational::DenseQgt matrix,
                             variational::DenseQgt::create(parameters, std::move(matrix_values)),
                             raise_as(Step::QgtSolve));
    // solve is called on std::move(matrix), so matrix counts as moved-from after this line.
    VENDREL_ASSIGN_OR_RETURN(const auto solution, std::move(matrix).solve(rhs_values, shift, tolerance, max_iterations),
                             raise_as(Step::QgtSolve));

    // converged is returned as a field next to the residual norm and the iteration count, rather
    // than being checked in this body.
    return dict_of(Entry{"direction", solution.direction()}, Entry{"residual_norm", solution.residual_norm()},
                   Entry{"iterations", solution.iterations()}, Entry{"converged", solution.converged()});
}

}  // namespace

PyMethodDef tdvp_solve_definition = exported_function<signatures::kTdvpSolve, body, kSummary>();

}  // namespace vendrel::python
