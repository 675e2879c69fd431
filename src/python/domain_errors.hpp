// The domain's error families raised as Python exceptions, each as its step maps it: for the function files.
#pragma once

#include "common/assign_or_return.hpp"
#include "core/basis_error.hpp"
#include "core/dense_model_error.hpp"
#include "core/geometry_error.hpp"
#include "exact/energy_moments_error.hpp"
#include "exact/exact_error.hpp"
#include "python/errors.hpp"
#include "variational/tdvp_error.hpp"
#include "variational/tdvp_mode.hpp"

namespace vendrel::python {

/// Each error family of the domain, raised as its step maps it. Where a family's step is not the
/// caller's to say, the error itself tells it (see errors.cpp).
/// Met in two steps: BasisListing and PhysicalAxis.
PendingException raise(Step step, const core::BasisError& error) noexcept;
/// Lattice.
PendingException raise(const core::GeometryError& error) noexcept;
/// ModelAssembly; SimulationBasis when the basis text was refused.
PendingException raise(const core::DenseModelError& error) noexcept;
PendingException raise(Step step, const exact::ExactError& error) noexcept;
/// The refusals of FullBasisOperator::compile: OperatorBasis for its basis, Expansion otherwise.
PendingException raise_operator_error(const exact::ExactError& error) noexcept;
/// StateCheck for the state's length and norm, EnergyMoments otherwise.
PendingException raise(const exact::EnergyMomentsError& error) noexcept;
PendingException raise(Step step, const variational::TDVPError& error) noexcept;
/// TdvpMode.
PendingException raise(const variational::UnknownTDVPMode& error) noexcept;

/// The mappings VENDREL_ASSIGN_OR_RETURN takes, beside `raise` itself.
/// A family met in several steps (ExactError, TDVPError), raised as `step` maps it.
[[nodiscard]] constexpr auto raise_as(Step step) noexcept {
    return [step](const auto& error) noexcept { return raise(step, error); };
}
/// For a function returning Result<T, PendingException>: the error raised as its family maps it, as a failure.
inline constexpr auto raise_and_fail = [](const auto& error) noexcept { return fail(raise(error)); };
/// The same with another mapping: `failing(raise_as(Step::...))`.
[[nodiscard]] constexpr auto failing(auto mapping) noexcept {
    return [mapping](const auto& error) noexcept { return fail(mapping(error)); };
}
/// An error already raised (a PendingException), handed on unchanged.
inline constexpr auto pass_on = [](PendingException pending) noexcept { return pending; };

}  // namespace vendrel::python
