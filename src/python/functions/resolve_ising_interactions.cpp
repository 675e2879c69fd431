// resolve_ising_interactions(couplings): the pair list a dense Ising coupling matrix resolves to.
#include "core/dense_models.hpp"
#include "python/domain_errors.hpp"
#include "python/exported_function.hpp"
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

// Three stages run before any output exists: the site count from the shape, the memory for the
// pair list, then the pair list from a row-major copy. The caller's array is released before the
// two output arrays are made.
PyObject* body(BoundArguments& arguments) {
    auto values = arguments.read<signatures::kResolveIsingInteractions, "couplings">();
    if (!values) return nullptr;
    const auto& [couplings] = *values;

    // A shape that coupling_sites refuses stops the call here, before the memory check and the
    // copy.
    VENDREL_ASSIGN_OR_RETURN(const core::SiteCount sites, core::coupling_sites(couplings.rows(), couplings.columns()),
                             raise);
    // ising_pairs_bytes depends only on the site count, so this check comes before to_row_major
    // copies the matrix.
    VENDREL_RETURN_IF_ERROR(ensure_memory_for(core::ising_pairs_bytes(sites)), pass_on);
    VENDREL_ASSIGN_OR_RETURN(const auto interactions, core::ising_pairs_from_dense(sites, couplings.to_row_major()),
                             raise);
    arguments.release_arrays();

    // Each resolved term gives one row of pairs and one coefficient.
    const std::size_t terms = interactions.size();
    VENDREL_ASSIGN_OR_RETURN(const auto pairs, allocate_matrix<std::uint32_t>(terms, 2), pass_on);
    // OwnedRef takes the pairs array at once, so an early return at the next allocation leaves
    // that array with OwnedRef.
    OwnedRef pairs_array(pairs.array);
    VENDREL_ASSIGN_OR_RETURN(const auto coefficients, allocate_vector<double>(terms), pass_on);
    OwnedRef coefficients_array(coefficients.array);
    // The pairs span holds 2 * terms values, two site ids per row. For example, 3 terms give six
    // uint32 ids.
    core::write_pairs(interactions, std::span(pairs.data, 2 * terms), std::span(coefficients.data, terms));
    return tuple_of(pairs_array, coefficients_array);
}

}  // namespace

PyMethodDef resolve_ising_interactions_definition =
    exported_function<signatures::kResolveIsingInteractions, body, kSummary>();

}  // namespace vendrel::python
