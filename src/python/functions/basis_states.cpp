// basis_states(site_count, weight): the computational basis, full or one Hamming-weight sector.
#include "core/basis_rows.hpp"
#include "python/domain_errors.hpp"
#include "python/exported_function.hpp"
#include "python/functions/functions.hpp"
#include "python/functions/signatures.hpp"
#include "python/memory_budget.hpp"
#include "python/to_python.hpp"

namespace vendrel::python {
namespace {

constexpr char kSummary[] = "Return the canonical full computational basis as a `(dimension, sites)` array.";

PyObject* body(BoundArguments& arguments) {
    auto values = arguments.read<signatures::kBasisStates, "site_count", "weight">();
    if (!values) return nullptr;
    const auto [site_count, weight] = *values;

    VENDREL_ASSIGN_OR_RETURN(const core::BasisRows listing, core::BasisRows::plan(site_count, weight),
                             raise_as(Step::BasisListing));
    // A sector is checked before any of it is allocated; the full basis's rows are checked by the
    // allocation itself.
    if (listing.weight()) VENDREL_RETURN_IF_ERROR(ensure_memory_for(listing.call_bytes()), pass_on);
    return filled_matrix<std::uint8_t>(listing.rows().value(), listing.sites(),
                                       [&](std::span<std::uint8_t> rows) { listing.write(rows); });
}

}  // namespace

PyMethodDef basis_states_definition = exported_function<signatures::kBasisStates, body, kSummary>();

}  // namespace vendrel::python
