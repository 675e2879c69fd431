// Argument arrays into core's model assembly: shapes, memory, copies, assembly.
#include "python/functions/model_inputs.hpp"

#include "python/domain_errors.hpp"
#include "python/memory_budget.hpp"

namespace vendrel::python {
namespace {

// The memory for the couplings' copy and the model, asked for before the copy.
Result<void, PendingException> ensure_model_memory(core::SiteCount sites) {
    return ensure_memory_for(core::dense_model_bytes(sites));
}

}  // namespace

Result<core::ResolvedModel, PendingException> resolve_tfim(const RealMatrixView& couplings,
                                                           const RealVectorView& fields, std::string_view basis) {
    auto sites = core::tfim_sites(couplings.rows(), couplings.columns(), fields.size());
    if (!sites) return fail(raise(sites.error()));
    if (!ensure_model_memory(*sites)) return fail(PendingException{});
    auto model = core::tfim_from_dense(*sites, couplings.to_row_major(), fields.to_vector(), basis);
    if (!model) return fail(raise(model.error()));
    return std::move(*model);
}

Result<core::ResolvedModel, PendingException> resolve_heisenberg(const RealMatrixView& couplings,
                                                                 std::string_view basis) {
    auto sites = core::coupling_sites(couplings.rows(), couplings.columns());
    if (!sites) return fail(raise(sites.error()));
    if (!ensure_model_memory(*sites)) return fail(PendingException{});
    auto model = core::heisenberg_from_dense(*sites, couplings.to_row_major(), basis);
    if (!model) return fail(raise(model.error()));
    return std::move(*model);
}

Result<core::ResolvedModel, PendingException> resolve_rydberg(const RealMatrixView& couplings,
                                                              const RealVectorView& omega,
                                                              const RealVectorView& detuning) {
    auto sites = core::coupling_sites(couplings.rows(), couplings.columns());
    if (!sites) return fail(raise(sites.error()));
    if (!ensure_model_memory(*sites)) return fail(PendingException{});
    auto model = core::rydberg_from_dense(*sites, couplings.to_row_major(), omega.to_vector(), detuning.to_vector());
    if (!model) return fail(raise(model.error()));
    return std::move(*model);
}

}  // namespace vendrel::python
