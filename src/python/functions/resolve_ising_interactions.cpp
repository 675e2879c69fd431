// resolve_ising_interactions(couplings): the pair list a dense Ising coupling matrix resolves to.
#include "common/work_poll.hpp"
#include "core/dense_models.hpp"
#include "python/exported_function.hpp"
#include "python/functions/domain_errors.hpp"
#include "python/functions/functions.hpp"
#include "python/functions/signatures.hpp"
#include "python/memory_budget.hpp"
#include "python/owned_ref.hpp"
#include "python/to_python.hpp"

namespace vendrel::python {
namespace {

constexpr char kSummary[] =
    "Resolve a symmetric dense Ising coupling matrix to `(pairs, coefficients)`.\n"
    "\n"
    "`pairs` is an owned `uint32` array with shape `(terms, 2)` and\n"
    "`coefficients` is an owned `float64` array with one resolved value per row.";

// What each pair takes while the copied couplings are held: its interaction and its two result rows.
constexpr std::uint64_t kBytesPerPair = sizeof(core::WeightedInteraction) + 2 * sizeof(std::uint32_t) + sizeof(double);

PyObject* body(BoundArguments& arguments) {
    auto values = arguments.read<signatures::kResolveIsingInteractions, "couplings">();
    if (!values) return nullptr;
    const auto& [couplings] = *values;

    auto sites = core::coupling_sites(couplings.rows(), couplings.columns());
    if (!sites) return raise(sites.error());
    if (!ensure_memory_for(core::dense_couplings_bytes(*sites) + core::pair_count(sites->get()) * kBytesPerPair)) {
        return nullptr;
    }
    auto interactions = core::ising_pairs_from_dense(*sites, couplings.to_row_major());
    if (!interactions) return raise(interactions.error());
    arguments.release_arrays();

    const std::size_t terms = interactions->size();
    auto pairs = allocate_matrix<std::uint32_t>(terms, 2);
    if (!pairs) return nullptr;
    OwnedRef pairs_array(pairs->array);
    auto coefficients = allocate_vector<double>(terms);
    if (!coefficients) return nullptr;
    OwnedRef coefficients_array(coefficients->array);
    WorkPoll poll;
    for (std::size_t k = 0; k < terms; ++k) {
        poll(1);
        const core::WeightedInteraction& interaction = (*interactions)[k];
        pairs->data[2 * k] = interaction.bond().first.get();
        pairs->data[2 * k + 1] = interaction.bond().second.get();
        coefficients->data[k] = interaction.coefficient();
    }
    return tuple_of(pairs_array, coefficients_array);
}

}  // namespace

PyMethodDef resolve_ising_interactions_definition =
    exported_function<signatures::kResolveIsingInteractions, body, kSummary>();

}  // namespace vendrel::python
