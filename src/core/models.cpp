// The model builders.
#include "core/models.hpp"
#include "common/assign_or_return.hpp"

#include <cmath>

#include "common/work_poll.hpp"
#include "core/render.hpp"

namespace vendrel::core {

// The name is kept as a string_view inside the error, so the callers here pass string literals
// that outlive it.
Result<void, ModelError> finite_parameter(std::string_view name, double value) {
    if (std::isfinite(value)) return {};
    return fail<ModelError>(model_error::NonFiniteParameter{name, value});
}

namespace {

// Strings of one or two factors, built in canonical order (bonds have first < second).
PauliString single(SiteId site, Pauli pauli) { return *PauliString::create({{site, pauli}}); }
// Callers pass only X, Y or Z, so neither factor is dropped as an identity when create builds the
// string.
PauliString pair(Bond bond, Pauli pauli) { return *PauliString::create({{bond.first, pauli}, {bond.second, pauli}}); }

HamiltonianTerm real_term(double coefficient, PauliString string) {
    return HamiltonianTerm{Complex{coefficient, 0.0}, std::move(string)};
}

// A site count refused by SiteCount::create becomes InvalidInput carrying the builder's own text,
// and a failure from create_hermitian is wrapped as Operator. The constant is given a zero
// imaginary part.
Result<Hamiltonian, ModelError> build(std::uint64_t sites, double constant, std::vector<HamiltonianTerm> terms,
                                      const char* empty_text) {
    auto count = SiteCount::create(sites);
    if (!count) return fail<ModelError>(model_error::InvalidInput{empty_text});
    auto hamiltonian = Hamiltonian::create_hermitian(*count, Complex{constant, 0.0}, std::move(terms));
    if (!hamiltonian) return fail<ModelError>(model_error::Operator{std::move(hamiltonian.error())});
    return std::move(*hamiltonian);
}

// Gives the ResolvedModel its own list of interactions, independent of the table's lifetime.
std::vector<WeightedInteraction> copy_of(std::span<const WeightedInteraction> interactions) {
    std::vector<WeightedInteraction> copy;
    copy.reserve(interactions.size());
    WorkPoll poll;
    for (const WeightedInteraction& interaction : interactions) {
        copy.push_back(interaction);
        poll(8);
    }
    return copy;
}

}  // namespace

// The field length is checked before the basis, so a y-basis request with the wrong length reports
// FieldLength; e.g. 3 sites with 2 fields gives FieldLength{3, 2}.
Result<ResolvedModel, ModelError> tfim(const InteractionTable& table, std::span<const double> fields,
                                       SimulationBasis basis) {
    const std::uint64_t n = table.site_count().get();
    if (fields.size() != n) return fail<ModelError>(model_error::FieldLength{n, fields.size()});
    Pauli bond_operator = Pauli::Z;
    Pauli field_operator = Pauli::X;
    switch (basis) {
        case SimulationBasis::Z:
            break;
        case SimulationBasis::X:
            bond_operator = Pauli::X;
            field_operator = Pauli::Z;
            break;
        case SimulationBasis::Y:
            return fail<ModelError>(model_error::UnsupportedBasis{"tfim", basis});
    }
    std::vector<HamiltonianTerm> terms;
    // One term per bond plus one field term per site.
    terms.reserve(table.interactions().size() + n);
    // Building a term allocates its string: every loop over the caller's sites and pairs reports it.
    WorkPoll poll;
    for (const WeightedInteraction& entry : table.interactions()) {
        poll(32);
        // Any channel other than IsingZZ fails the whole build, reporting the first such entry in
        // the table's canonical order.
        if (entry.channel().kind() != InteractionChannel::Kind::IsingZZ) {
            return fail<ModelError>(model_error::UnexpectedChannel{"tfim", entry.channel()});
        }
        // The sign is negated: J = 1.5 on bond (0, 2) in the z basis becomes -1.5 Z0 Z2.
        terms.push_back(real_term(-entry.coefficient(), pair(entry.bond(), bond_operator)));
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        poll(32);
        // Fields are checked one by one while their terms are built; a NaN at site i fails after
        // all bond terms and the earlier fields.
        VENDREL_RETURN_IF_ERROR(finite_parameter("field", fields[i]), fail);
        auto site = SiteId::try_from_usize(i);
        // A site index that SiteId cannot hold is reported as FieldLength.
        if (!site) return fail<ModelError>(model_error::FieldLength{n, fields.size()});
        terms.push_back(real_term(-fields[i], single(*site, field_operator)));
    }
    VENDREL_ASSIGN_OR_RETURN(auto hamiltonian, build(n, 0.0, std::move(terms), "empty TFIM system"), fail);
    return ResolvedModel::create(std::move(hamiltonian), "tfim", basis, copy_of(table.interactions()),
                                 model_specification::Tfim{{fields.begin(), fields.end()}});
}

// The basis is only recorded: every basis is accepted, and there are no per-site parameters.
Result<ResolvedModel, ModelError> heisenberg(const InteractionTable& table, SimulationBasis basis) {
    std::vector<HamiltonianTerm> terms;
    terms.reserve(3 * table.interactions().size());
    WorkPoll poll;
    for (const WeightedInteraction& entry : table.interactions()) {
        poll(96);
        if (entry.channel().kind() != InteractionChannel::Kind::HeisenbergExchange) {
            return fail<ModelError>(model_error::UnexpectedChannel{"heisenberg", entry.channel()});
        }
        // One quarter of J is shared by the three products; J = 2 gives 0.5 XX, 0.5 YY and 0.5 ZZ
        // on the bond.
        const double c = entry.coefficient() * 0.25;
        for (Pauli pauli : {Pauli::X, Pauli::Y, Pauli::Z}) terms.push_back(real_term(c, pair(entry.bond(), pauli)));
    }
    VENDREL_ASSIGN_OR_RETURN(auto hamiltonian,
                             build(table.site_count().get(), 0.0, std::move(terms), "empty Heisenberg system"), fail);
    return ResolvedModel::create(std::move(hamiltonian), "heisenberg", basis, copy_of(table.interactions()),
                                 model_specification::Heisenberg{});
}

Result<ResolvedModel, ModelError> rydberg(const DenseCouplings& couplings, std::span<const double> omega,
                                          std::span<const double> detuning, SimulationBasis basis) {
    // The checks run in this order: basis, then omega length, then detuning length.
    if (basis != SimulationBasis::Z) return fail<ModelError>(model_error::UnsupportedBasis{"rydberg", basis});
    const std::uint64_t n = couplings.site_count().get();
    if (omega.size() != n) return fail<ModelError>(model_error::FieldLength{n, omega.size()});
    if (detuning.size() != n) return fail<ModelError>(model_error::FieldLength{n, detuning.size()});

    // The constant is accumulated by plain addition in exactly this order: sites, then pairs.
    double constant = 0.0;
    std::vector<HamiltonianTerm> terms;
    // Two single-site terms per site and three terms per unordered pair; e.g. n = 4 gives 8 + 3·6
    // = 26. For n = 0 the product 0·(n - 1) is 0, even though n - 1 wraps in unsigned arithmetic.
    terms.reserve(2 * n + 3 * (n * (n - 1) / 2));
    WorkPoll poll;
    for (std::uint64_t i = 0; i < n; ++i) {
        poll(64);
        VENDREL_RETURN_IF_ERROR(finite_parameter("omega", omega[i]), fail);
        VENDREL_RETURN_IF_ERROR(finite_parameter("detuning", detuning[i]), fail);
        // From -delta_i n_i = -delta_i / 2 + (delta_i / 2) Z_i: the constant gets -delta_i / 2,
        // and the Z term below gets +delta_i / 2.
        constant = constant + detuning[i] * -0.5;
        auto site = SiteId::try_from_usize(i);
        if (!site) return fail<ModelError>(model_error::InvalidInput{"site identifier overflow"});
        terms.push_back(real_term(omega[i] * -0.5, single(*site, Pauli::X)));
        terms.push_back(real_term(detuning[i] * 0.5, single(*site, Pauli::Z)));
    }
    auto pairs = couplings.to_interactions(InteractionChannel::rydberg_density_density());
    // A failure to list the couplings is turned into InvalidInput with the rendered message of
    // that error.
    if (!pairs) return fail<ModelError>(model_error::InvalidInput{to_string(pairs.error())});
    for (const WeightedInteraction& entry : *pairs) {
        poll(96);
        const double v = entry.coefficient();
        // V n_i n_j = (V / 4)(1 - Z_i - Z_j + Z_i Z_j); V = 4 adds +1 to the constant, -1 Z_i, -1
        // Z_j and +1 Z_i Z_j.
        constant = constant + v * 0.25;
        terms.push_back(real_term(v * -0.25, single(entry.bond().first, Pauli::Z)));
        terms.push_back(real_term(v * -0.25, single(entry.bond().second, Pauli::Z)));
        terms.push_back(real_term(v * 0.25, pair(entry.bond(), Pauli::Z)));
    }
    VENDREL_ASSIGN_OR_RETURN(auto hamiltonian, build(n, constant, std::move(terms), "empty Rydberg system"), fail);
    // Unlike tfim and heisenberg, the pairs built here are moved into the model rather than
    // copied.
    return ResolvedModel::create(
        std::move(hamiltonian), "rydberg", basis, std::move(*pairs),
        model_specification::Rydberg{{omega.begin(), omega.end()}, {detuning.begin(), detuning.end()}});
}

}  // namespace vendrel::core
