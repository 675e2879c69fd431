// tdvp_estimate(weights, local_energies, derivatives, mode="real_time"): TDVP statistics from samples.
#include "python/domain_errors.hpp"
#include "python/exported_function.hpp"
#include "python/functions/functions.hpp"
#include "python/functions/signatures.hpp"
#include "python/memory_budget.hpp"
#include "python/to_python.hpp"
#include "variational/peak_bytes.hpp"
#include "variational/tdvp.hpp"
#include "variational/tdvp_mode.hpp"

namespace vendrel::python {
namespace {

constexpr char kSummary[] = "Estimate real-parameter TDVP statistics from owned sample arrays.";

PyObject* body(BoundArguments& arguments) {
    auto values = arguments.read<signatures::kTdvpEstimate, "weights", "local_energies", "derivatives", "mode">();
    if (!values) return nullptr;
    const auto& [weights, local_energies, derivatives, mode_text] = *values;

    if (derivatives.rows() != weights.size() || derivatives.rows() != local_energies.size()) {
        return raise(Step::ArgumentShapes, "TDVP sample dimensions do not match");
    }
    VENDREL_ASSIGN_OR_RETURN(const variational::TDVPMode mode, variational::parse_tdvp_mode(mode_text), raise);

    const variational::EstimatePlan plan{weights.size(), derivatives.columns()};
    // The weights and energies are checked before the memory for the QGT: a bad sample is reported as
    // such however many parameters there are.
    VENDREL_RETURN_IF_ERROR(ensure_memory_for(plan.sample_check_bytes()), pass_on);
    const std::vector<double> weight_values = weights.to_vector();
    const std::vector<Complex> energy_values = local_energies.to_vector();
    VENDREL_ASSIGN_OR_RETURN(
        const auto checked,
        variational::normalise_samples(weight_values, energy_values, plan.derivative_count(), plan.parameters),
        raise_as(Step::Samples));

    // Derivatives already sample-major are read in place; others are copied first, and so are all of
    // them once the call started over (a Ctrl-C whose handler declined): the reads then end with the copy.
    const auto in_place = arguments.must_copy_arrays() ? std::nullopt : derivatives.contiguous();
    VENDREL_RETURN_IF_ERROR(ensure_memory_for(plan.call_bytes(in_place.has_value())), pass_on);
    std::vector<Complex> derivative_copy;
    std::span<const Complex> derivative_values;
    if (in_place) {
        derivative_values = *in_place;
    } else {
        derivative_copy = derivatives.to_row_major();
        derivative_values = derivative_copy;
        // Everything is copied: signal handlers may run during the estimate.
        arguments.release_arrays();
    }

    auto computed = variational::estimate_tdvp(checked, energy_values, derivative_values, plan.parameters, mode);
    // Computed in place from the caller's derivatives: only now may Python code run again.
    arguments.release_arrays();
    VENDREL_ASSIGN_OR_RETURN(const auto statistics, std::move(computed), raise_as(Step::TdvpEstimate));

    return dict_of(Entry{"rhs", statistics.rhs()},
                   Entry{"qgt", RowMajor<double>{statistics.qgt().as_slice(), plan.parameters, plan.parameters}},
                   Entry{"energy_mean", statistics.energy_mean()},
                   Entry{"energy_variance", statistics.energy_variance()}, Entry{"samples", statistics.samples()});
}

}  // namespace

PyMethodDef tdvp_estimate_definition = exported_function<signatures::kTdvpEstimate, body, kSummary>();

}  // namespace vendrel::python
