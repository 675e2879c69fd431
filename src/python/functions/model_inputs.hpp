// Models from NumPy arguments: core checks the shapes, the memory is asked for, the copies go to core's assembly.
#pragma once

#include <string_view>

#include "common/result.hpp"
#include "core/dense_models.hpp"
#include "core/models.hpp"
#include "python/numpy_intake.hpp"

namespace vendrel::python {

/// The shapes (core::tfim_sites), the memory for the copy and the model (core::dense_model_bytes), then
/// core::tfim_from_dense over copies of the arrays. Failures of core are InputError.
[[nodiscard]] Result<core::ResolvedModel, PendingException> resolve_tfim(const RealMatrixView& couplings,
                                                                         const RealVectorView& fields,
                                                                         std::string_view basis);
/// As resolve_tfim, with core::coupling_sites and core::heisenberg_from_dense.
[[nodiscard]] Result<core::ResolvedModel, PendingException> resolve_heisenberg(const RealMatrixView& couplings,
                                                                               std::string_view basis);
/// As resolve_tfim, with core::coupling_sites and core::rydberg_from_dense.
[[nodiscard]] Result<core::ResolvedModel, PendingException> resolve_rydberg(const RealMatrixView& couplings,
                                                                            const RealVectorView& omega,
                                                                            const RealVectorView& detuning);

}  // namespace vendrel::python
