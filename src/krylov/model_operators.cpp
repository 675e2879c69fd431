// Model operators: the dense builders' Hamiltonian, compiled, on the requested sector.
#include "krylov/model_operators.hpp"

#include "core/dense_models.hpp"
#include "krylov/compiled_hamiltonian.hpp"

namespace vendrel::krylov {

namespace {

// Both inputs arrive already evaluated, and the model's failure is checked first, so it is the one
// reported when the model and the sector both failed. Only when both succeeded is the Hamiltonian
// compiled and the operator created on the sector, tagged with the model's family.
Result<SpinOperator, OperatorError> build(Result<core::ResolvedModel, core::DenseModelError> model,
                                          Result<Sector, OperatorError> sector) {
    if (!model) return fail<OperatorError>(operator_error::Model{std::move(model.error())});
    if (!sector) return fail(std::move(sector.error()));
    auto compiled = compile_hamiltonian(model->hamiltonian());
    if (!compiled) return fail(std::move(compiled.error()));
    return SpinOperator::create(*std::move(compiled), *std::move(sector), model->family());
}

// Wraps the full basis of `sites` sites in the Sector variant, passing on FullSector's own
// creation error unchanged.
Result<Sector, OperatorError> full(std::uint64_t sites) {
    auto sector = FullSector::create(sites);
    if (!sector) return fail(std::move(sector.error()));
    return Sector{*sector};
}

}  // namespace

// Without a parity the whole basis is used. Otherwise the symmetry follows the basis: WeightParity
// in the x basis and GlobalFlip in any other.
Result<Sector, OperatorError> tfim_sector(std::uint64_t sites, core::SimulationBasis basis,
                                          std::optional<Parity> parity) {
    if (!parity) return full(sites);
    const ParityOperator symmetry = basis == core::SimulationBasis::X ? ParityOperator::WeightParity
                                                                      : ParityOperator::GlobalFlip;
    auto sector = ParitySector::create(sites, symmetry, *parity);
    if (!sector) return fail(std::move(sector.error()));
    return Sector{*sector};
}

Result<SpinOperator, OperatorError> tfim_operator(core::SiteCount sites, std::vector<double> couplings,
                                                  std::vector<double> fields, std::string_view basis,
                                                  std::optional<Parity> parity) {
    auto model = core::tfim_from_dense(sites, std::move(couplings), std::move(fields), basis);
    if (!model) return fail<OperatorError>(operator_error::Model{std::move(model.error())});
    // The sector is chosen only after the model is built, because it depends on the basis the
    // model parsed from the string.
    auto sector = tfim_sector(sites.get(), model->basis(), parity);
    return build(std::move(model), std::move(sector));
}

Result<SpinOperator, OperatorError> heisenberg_operator(core::SiteCount sites, std::vector<double> couplings,
                                                        std::optional<std::uint64_t> weight) {
    // The Heisenberg terms are the same in every simulation basis.
    auto model = core::heisenberg_from_dense(sites, std::move(couplings), "z");
    // The model's result is not checked here; build checks it first, so its error still comes
    // before any sector error.
    if (!weight) return build(std::move(model), full(sites.get()));
    auto sector = FixedWeightSector::create(sites.get(), *weight);
    // The sector failure is passed through build instead of being returned at once, so that a
    // model error takes precedence.
    if (!sector) return build(std::move(model), fail(std::move(sector.error())));
    return build(std::move(model), Sector{*std::move(sector)});
}

Result<SpinOperator, OperatorError> rydberg_operator(core::SiteCount sites, std::vector<double> couplings,
                                                     std::vector<double> omega, std::vector<double> detuning) {
    // The Rydberg operator has no sector option and always acts on the full basis.
    return build(core::rydberg_from_dense(sites, std::move(couplings), std::move(omega), std::move(detuning)),
                 full(sites.get()));
}

// The dense model, the compiled Hamiltonian and the operator are added together, as if all three
// are held at once.
CheckedCount model_operator_peak_bytes(core::SiteCount sites, const Sector& sector) noexcept {
    return core::dense_model_bytes(sites) + compiled_hamiltonian_bytes(sites.get()) +
           spin_operator_bytes(sites.get(), sector);
}

}  // namespace vendrel::krylov
