// Building models from dense coupling matrices, step by step, each step's failure kept with its step.
#include "core/dense_models.hpp"
#include "common/assign_or_return.hpp"

#include <utility>

#include "common/work_poll.hpp"

namespace vendrel::core {
namespace {

// Heap bytes the interaction list, the table and the Hamiltonian take per pair of sites and per site
// while a model is built from dense couplings. Measured beside the copy (peak resident size at 1000 to
// 3000 sites): 464 for the TFIM, 508 for the Rydberg model, 616 for the Heisenberg model's three channels.
constexpr std::uint64_t kModelBytesPerPair = 768;
// This is the per-site part of the same estimate, added in dense_model_bytes beside the per-pair
// part.
constexpr std::uint64_t kModelBytesPerSite = 512;

// Shape keeps only a view of the text, so the callers here pass string literals that outlive the
// error.
Failure<DenseModelError> shape_failure(std::string_view text) {
    return fail<DenseModelError>(dense_model_error::Shape{text});
}

Result<DenseCouplings, DenseModelError> checked_couplings(SiteCount sites, std::vector<double> values) {
    auto couplings = DenseCouplings::create(sites, std::move(values));
    if (!couplings) return fail<DenseModelError>(dense_model_error::Couplings{std::move(couplings.error())});
    return std::move(*couplings);
}

// The pairs of the couplings in the given channel, as an interaction table of the matrix's size.
Result<InteractionTable, DenseModelError> interaction_table(const DenseCouplings& couplings,
                                                            InteractionChannel channel) {
    // This gives one interaction per upper-triangle pair, zero couplings included; failures from
    // the pairs and from the table are both kept as Couplings.
    auto pairs = couplings.to_interactions(std::move(channel));
    if (!pairs) return fail<DenseModelError>(dense_model_error::Couplings{std::move(pairs.error())});
    std::vector<InteractionTerm> terms;
    terms.reserve(pairs->size());
    for (const WeightedInteraction& pair : *pairs) terms.push_back({pair.bond(), pair.channel(), pair.coefficient()});
    auto table = InteractionTable::create(couplings.site_count(), std::move(terms));
    if (!table) return fail<DenseModelError>(dense_model_error::Couplings{std::move(table.error())});
    return std::move(*table);
}

// Parse failures are kept as SimulationBasisText, apart from Sites, though both hold a BasisError.
Result<SimulationBasis, DenseModelError> simulation_basis(std::string_view text) {
    auto basis = parse_simulation_basis(text);
    if (!basis) return fail<DenseModelError>(dense_model_error::SimulationBasisText{std::move(basis.error())});
    return *basis;
}

Result<ResolvedModel, DenseModelError> built(Result<ResolvedModel, ModelError> model) {
    if (!model) return fail<DenseModelError>(dense_model_error::Model{std::move(model.error())});
    return std::move(*model);
}

}  // namespace

// Squareness is checked before the site count, so a non-square matrix is a Shape failure whatever
// its size; a failure of SiteCount::create is kept as Sites.
Result<SiteCount, DenseModelError> coupling_sites(std::uint64_t rows, std::uint64_t columns) {
    if (rows != columns) return shape_failure("couplings must be square");
    auto sites = SiteCount::create(rows);
    if (!sites) return fail<DenseModelError>(dense_model_error::Sites{std::move(sites.error())});
    return *sites;
}

Result<SiteCount, DenseModelError> tfim_sites(std::uint64_t rows, std::uint64_t columns, std::uint64_t fields) {
    // There must be one field per row: a 3 by 3 matrix with 2 fields fails here with the Shape
    // text.
    if (rows != columns || fields != rows) return shape_failure("couplings must be square and match fields length");
    return coupling_sites(rows, columns);
}

CheckedCount dense_couplings_bytes(SiteCount sites) noexcept { return bytes_of<double>(sites.get()) * sites.get(); }

// This estimates the peak for building a model as the matrix copy, plus 768 bytes per pair and 512
// per site; 1000 sites give 499500 · 768 = 383616000 plus 512000 bytes beside the matrix.
CheckedCount dense_model_bytes(SiteCount sites) noexcept {
    return dense_couplings_bytes(sites) + pair_count(sites.get()) * kModelBytesPerPair +
           CheckedCount(sites.get()) * kModelBytesPerSite;
}

CheckedCount ising_pairs_bytes(SiteCount sites) noexcept {
    // Per pair this counts one WeightedInteraction in the list, plus the two u32 site entries and
    // one double that write_pairs fills.
    constexpr std::uint64_t kBytesPerPair = sizeof(WeightedInteraction) + 2 * sizeof(std::uint32_t) + sizeof(double);
    return dense_couplings_bytes(sites) + pair_count(sites.get()) * kBytesPerPair;
}

Result<ResolvedModel, DenseModelError> tfim_from_dense(SiteCount sites, std::vector<double> couplings,
                                                       std::vector<double> fields, std::string_view basis) {
    // The matrix is checked first, then the table on the ZZ channel, then the basis text; the
    // first failure is returned, so a bad basis text surfaces only once the matrix passes.
    VENDREL_ASSIGN_OR_RETURN(const auto& checked, checked_couplings(sites, std::move(couplings)), fail);
    VENDREL_ASSIGN_OR_RETURN(const auto& table, interaction_table(checked, InteractionChannel::ising_zz()), fail);
    VENDREL_ASSIGN_OR_RETURN(const SimulationBasis simulation, simulation_basis(basis), fail);
    return built(tfim(table, fields, simulation));
}

Result<ResolvedModel, DenseModelError> heisenberg_from_dense(SiteCount sites, std::vector<double> couplings,
                                                             std::string_view basis) {
    VENDREL_ASSIGN_OR_RETURN(const auto& checked, checked_couplings(sites, std::move(couplings)), fail);
    // Same order as the TFIM, with the Heisenberg exchange channel and no fields.
    VENDREL_ASSIGN_OR_RETURN(const auto& table, interaction_table(checked, InteractionChannel::heisenberg_exchange()),
                             fail);
    VENDREL_ASSIGN_OR_RETURN(const SimulationBasis simulation, simulation_basis(basis), fail);
    return built(heisenberg(table, simulation));
}

Result<ResolvedModel, DenseModelError> rydberg_from_dense(SiteCount sites, std::vector<double> couplings,
                                                          std::vector<double> omega, std::vector<double> detuning) {
    VENDREL_ASSIGN_OR_RETURN(const auto& checked, checked_couplings(sites, std::move(couplings)), fail);
    // The per-site vectors are compared only after the matrix checks pass, so a bad matrix is
    // reported before a length mismatch.
    if (omega.size() != sites.get() || detuning.size() != sites.get()) {
        return shape_failure("omega and detuning must match coupling size");
    }
    // The checked couplings go straight to rydberg without an interaction table, and the
    // simulation basis is always Z.
    return built(rydberg(checked, omega, detuning, SimulationBasis::Z));
}

Result<std::vector<WeightedInteraction>, DenseModelError> ising_pairs_from_dense(SiteCount sites,
                                                                                 std::vector<double> couplings) {
    auto checked = checked_couplings(sites, std::move(couplings));
    if (!checked) return fail(std::move(checked.error()));
    // Returns the ZZ pairs without building a table, in row-major order of the upper triangle.
    auto pairs = checked->to_interactions(InteractionChannel::ising_zz());
    if (!pairs) return fail<DenseModelError>(dense_model_error::Couplings{std::move(pairs.error())});
    return std::move(*pairs);
}

// `pairs` must hold 2 · n entries and `coefficients` n entries for n interactions. Interaction k
// writes its first and second site to pairs 2k and 2k + 1 and its coefficient to coefficients k,
// with one poll per interaction.
void write_pairs(std::span<const WeightedInteraction> interactions, std::span<std::uint32_t> pairs,
                 std::span<double> coefficients) {
    WorkPoll poll;
    for (std::size_t k = 0; k < interactions.size(); ++k) {
        poll(1);
        const WeightedInteraction& interaction = interactions[k];
        pairs[2 * k] = interaction.bond().first.get();
        pairs[2 * k + 1] = interaction.bond().second.get();
        coefficients[k] = interaction.coefficient();
    }
}

}  // namespace vendrel::core
