// tfim_observables(...): exact TFIM energy moments, a magnetisation and a correlation of a given state.
#include "exact/energy_moments.hpp"
#include "exact/full_basis_observables.hpp"
#include "exact/state_scaling.hpp"
#include "python/domain_errors.hpp"
#include "python/exported_function.hpp"
#include "python/functions/functions.hpp"
#include "python/functions/model_inputs.hpp"
#include "python/functions/model_matrices.hpp"
#include "python/functions/signatures.hpp"
#include "python/memory_budget.hpp"
#include "python/to_python.hpp"

namespace vendrel::python {
namespace {

constexpr char kSummary[] =
    "Return convention-labelled exact TFIM energy moments and one magnetization.\n"
    "\n"
    "The state is interpreted in vendrel's canonical full-basis order. `axis` is\n"
    "a physical Pauli axis and is independent of the simulation basis. Energies\n"
    "are totals; the returned `energy_density` divides by the number of sites.\n"
    "The magnetization fields contain both total and per-site density values.";

PyObject* body(BoundArguments& arguments) {
    auto values =
        arguments.read<signatures::kTfimObservables, "couplings", "fields", "state", "basis", "axis", "correlation">();
    if (!values) return nullptr;
    const auto& [couplings, fields, state_view, basis, axis_text, correlation] = *values;

    // The Hamiltonian acts on the full basis directly: the same products as its dense matrix,
    // without the 16 * 4^n bytes.
    VENDREL_ASSIGN_OR_RETURN(const core::ResolvedModel model, resolve_tfim(couplings, fields, basis.value_or("z")),
                             pass_on);
    VENDREL_ASSIGN_OR_RETURN(exact::FullBasisOperator hamiltonian, full_basis_operator(model), pass_on);
    // The length is known before the copy: a state of the wrong length is refused without copying it.
    VENDREL_RETURN_IF_ERROR(exact::check_state_length(hamiltonian, state_view.size()), raise);
    VENDREL_RETURN_IF_ERROR(ensure_memory_for(exact::energy_moments_call_bytes(state_view.size())), pass_on);
    std::vector<Complex> state = state_view.to_vector();
    const std::uint64_t sites = fields.size();
    arguments.release_arrays();
    // The state need not be normalised: its scale is removed exactly before any product, so that a
    // state of tiny or huge amplitudes gives the answers of the same state near 1.
    exact::scale_to_unit_amplitudes(state);

    VENDREL_ASSIGN_OR_RETURN(const exact::EnergyMoments moments, exact::energy_moments(hamiltonian, state), raise);
    const Complex energy = moments.energy;

    VENDREL_ASSIGN_OR_RETURN(const core::PhysicalAxis axis, core::parse_physical_axis(axis_text),
                             raise_as(Step::PhysicalAxis));
    VENDREL_ASSIGN_OR_RETURN(const auto magnetization, exact::full_basis_magnetization(axis, sites, state),
                             raise_as(Step::Magnetization));

    std::optional<FloatPair> correlation_value;
    if (correlation.has_value()) {
        const SizePair sites_pair = *correlation;
        VENDREL_ASSIGN_OR_RETURN(const Complex value,
                                 exact::full_basis_correlation(axis, sites_pair.first, sites_pair.second, sites, state),
                                 raise_as(Step::Correlation));
        correlation_value = FloatPair{value};
    }
    return dict_of(Entry{"energy", FloatPair{energy}}, Entry{"energy_density", energy.re / static_cast<double>(sites)},
                   Entry{"energy_variance", moments.variance}, Entry{"axis", core::as_str(axis)},
                   Entry{"magnetization_total", magnetization.total()},
                   Entry{"magnetization_density", magnetization.density()}, Entry{"correlation", correlation_value});
}

}  // namespace

PyMethodDef tfim_observables_definition = exported_function<signatures::kTfimObservables, body, kSummary>();

}  // namespace vendrel::python
