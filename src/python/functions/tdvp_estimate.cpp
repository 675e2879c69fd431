// tdvp_estimate(weights, local_energies, derivatives, mode="real_time"): TDVP statistics from samples.
#include "python/exported_function.hpp"
#include "python/functions/domain_errors.hpp"
#include "python/functions/functions.hpp"
#include "python/functions/signatures.hpp"
#include "python/memory_budget.hpp"
#include "python/to_python.hpp"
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
    auto mode = variational::parse_tdvp_mode(mode_text);
    if (!mode) return raise(mode.error());

    const std::uint64_t sample_count = weights.size();
    const std::uint64_t parameters = derivatives.columns();
    // The weights and energies are checked before the memory for the QGT: a bad sample is reported as
    // such however many parameters there are.
    const ByteCount sample_copies = bytes_of<double>(sample_count) + bytes_of<Complex>(sample_count);
    if (!ensure_memory_for(sample_copies * 2)) return nullptr;
    const std::vector<double> weight_values = weights.to_vector();
    const std::vector<Complex> energy_values = local_energies.to_vector();
    const ByteCount derivative_count = ByteCount(sample_count) * parameters;
    auto checked = variational::normalise_samples(
        weight_values, energy_values, derivative_count.overflowed() ? 0 : derivative_count.value(), parameters);
    if (!checked) return raise(Step::Samples, checked.error());

    // Derivatives already sample-major are read in place; others are copied first, and so are all of
    // them once the call started over (a Ctrl-C whose handler declined): the reads then end with the copy.
    const auto in_place = arguments.must_copy_arrays() ? std::nullopt : derivatives.contiguous();
    const ByteCount derivative_copy_bytes = in_place ? ByteCount(0) : bytes_of<Complex>(sample_count) * parameters;
    const ByteCount results = bytes_of<double>(parameters) * parameters + bytes_of<double>(parameters);
    if (!ensure_memory_for(ByteCount::from(variational::estimate_peak_bytes(sample_count, parameters)) + sample_copies +
                           derivative_copy_bytes + results)) {
        return nullptr;
    }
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

    auto statistics = variational::estimate_tdvp(*checked, energy_values, derivative_values, parameters, *mode);
    // Computed in place from the caller's derivatives: only now may Python code run again.
    arguments.release_arrays();
    if (!statistics) return raise(Step::TdvpEstimate, statistics.error());

    return dict_of(Entry{"rhs", statistics->rhs()},
                   Entry{"qgt", RowMajor<double>{statistics->qgt().as_slice(), parameters, parameters}},
                   Entry{"energy_mean", statistics->energy_mean()},
                   Entry{"energy_variance", statistics->energy_variance()}, Entry{"samples", statistics->samples()});
}

}  // namespace

PyMethodDef tdvp_estimate_definition = exported_function<signatures::kTdvpEstimate, body, kSummary>();

}  // namespace vendrel::python
