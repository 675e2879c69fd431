// Argument arrays into core's model assembly: shapes, memory, copies, assembly.
#include "python/functions/model_inputs.hpp"

#include "python/domain_errors.hpp"
#include "python/memory_budget.hpp"

namespace vendrel::python {

// The order of steps matters here. The site count comes from the shapes alone, so the memory for
// the copies and the model is asked for before to_row_major and to_vector allocate anything. A
// failure in core's shape check or assembly goes out through raise_and_fail.
Result<core::ResolvedModel, PendingException> resolve_tfim(const RealMatrixView& couplings,
                                                           const RealVectorView& fields, std::string_view basis) {
    // tfim_sites sees the couplings' rows and columns and the fields' length. A shape it refuses
    // stops the call here, before the memory check and before any copy.
    VENDREL_ASSIGN_OR_RETURN(const core::SiteCount sites,
                             core::tfim_sites(couplings.rows(), couplings.columns(), fields.size()), raise_and_fail);
    // Sized from the site count only, which is why it can run before the arrays are copied.
    VENDREL_RETURN_IF_ERROR(ensure_memory_for(core::dense_model_bytes(sites)), fail);
    VENDREL_ASSIGN_OR_RETURN(core::ResolvedModel model,
                             core::tfim_from_dense(sites, couplings.to_row_major(), fields.to_vector(), basis),
                             raise_and_fail);
    return model;
}

// The same three steps as resolve_tfim, with the site count taken from the couplings matrix alone.
Result<core::ResolvedModel, PendingException> resolve_heisenberg(const RealMatrixView& couplings,
                                                                 std::string_view basis) {
    VENDREL_ASSIGN_OR_RETURN(const core::SiteCount sites, core::coupling_sites(couplings.rows(), couplings.columns()),
                             raise_and_fail);
    VENDREL_RETURN_IF_ERROR(ensure_memory_for(core::dense_model_bytes(sites)), fail);
    VENDREL_ASSIGN_OR_RETURN(core::ResolvedModel model,
                             core::heisenberg_from_dense(sites, couplings.to_row_major(), basis), raise_and_fail);
    return model;
}

// The site count comes from the couplings alone. omega and detuning first reach core as copies
// inside rydberg_from_dense, after the memory check.
Result<core::ResolvedModel, PendingException> resolve_rydberg(const RealMatrixView& couplings,
                                                              const RealVectorView& omega,
                                                              const RealVectorView& detuning) {
    VENDREL_ASSIGN_OR_RETURN(const core::SiteCount sites, core::coupling_sites(couplings.rows(), couplings.columns()),
                             raise_and_fail);
    VENDREL_RETURN_IF_ERROR(ensure_memory_for(core::dense_model_bytes(sites)), fail);
    VENDREL_ASSIGN_OR_RETURN(
        core::ResolvedModel model,
        core::rydberg_from_dense(sites, couplings.to_row_major(), omega.to_vector(), detuning.to_vector()),
        raise_and_fail);
    return model;
}

}  // namespace vendrel::python
