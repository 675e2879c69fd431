// basis_states(site_count, weight): the computational basis, full or one Hamming-weight sector.
#include "core/basis_rows.hpp"
#include "python/exported_function.hpp"
#include "python/functions/domain_errors.hpp"
#include "python/functions/functions.hpp"
#include "python/functions/signatures.hpp"
#include "python/memory_budget.hpp"
#include "python/owned_ref.hpp"

namespace vendrel::python {
namespace {

constexpr char kSummary[] = "Return the canonical full computational basis as a `(dimension, sites)` array.";

PyObject* body(BoundArguments& arguments) {
    auto values = arguments.read<signatures::kBasisStates, "site_count", "weight">();
    if (!values) return nullptr;
    const auto [site_count, weight] = *values;

    auto listing = core::BasisRows::plan(site_count, weight);
    if (!listing) return raise(Step::BasisListing, listing.error());
    const std::uint64_t sites = listing->sites();
    // A sector's rows and the listing's workspace are checked before any of them is allocated; the full
    // basis's rows are checked by the allocation itself.
    if (listing->weight() && !ensure_memory_for(listing->rows() * sites + listing->workspace_bytes())) return nullptr;
    auto result = allocate_matrix<std::uint8_t>(listing->rows().value(), sites);
    if (!result) return nullptr;
    OwnedRef array(result->array);  // released only when filled: a stopped fill frees it
    listing->write(std::span(result->data, listing->rows().value() * sites));
    return array.release();
}

}  // namespace

PyMethodDef basis_states_definition = exported_function<signatures::kBasisStates, body, kSummary>();

}  // namespace vendrel::python
