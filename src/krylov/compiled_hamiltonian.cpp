// Compiling a canonical Hamiltonian into diagonal terms and flip groups.
#include "krylov/compiled_hamiltonian.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "krylov/sectors.hpp"

namespace vendrel::krylov {

namespace {

// One off-diagonal term before grouping.
struct FlipTerm {
    // Bit k is set for each site k whose X or Y factor flips that site's bit.
    std::uint64_t flip;
    // Bit k is set for each site k whose Y or Z factor makes the entry's sign depend on that
    // site's bit.
    std::uint64_t sign_sites;
    double coefficient;  // the entry for an even number of One bits on sign_sites
};

}  // namespace

// Fails on too many sites or a complex constant. It also fails at the first term that has a
// complex coefficient, an odd number of Y factors, or a flip shared with a term whose nonzero sign
// sites differ.
Result<CompiledHamiltonian, OperatorError> compile_hamiltonian(const core::Hamiltonian& h) {
    const std::uint64_t sites = h.site_count().get();
    if (sites > kMaxSites) return fail<OperatorError>(operator_error::SiteLimit{sites, kMaxSites});
    if (h.constant().im != 0.0) return fail<OperatorError>(operator_error::UnsupportedTerm{"complex constant"});
    CompiledHamiltonian compiled;
    compiled.sites = sites;
    compiled.constant = h.constant().re;
    std::vector<FlipTerm> flips;
    for (const core::HamiltonianTerm& term : h.terms()) {
        if (term.coefficient.im != 0.0) {
            return fail<OperatorError>(operator_error::UnsupportedTerm{"complex coefficient"});
        }
        std::uint64_t flip = 0;
        std::uint64_t sign_sites = 0;
        unsigned y_factors = 0;
        for (const core::PauliFactor& factor : term.string.factors()) {
            const std::uint64_t bit = std::uint64_t{1} << factor.site.get();
            switch (factor.pauli) {
                case core::Pauli::I:
                    break;
                case core::Pauli::X:
                    flip |= bit;
                    break;
                case core::Pauli::Y:
                    flip |= bit;
                    sign_sites |= bit;
                    ++y_factors;
                    break;
                case core::Pauli::Z:
                    sign_sites |= bit;
                    break;
            }
        }
        // An odd count of Y factors leaves a factor of i or -i, so the entries would be imaginary.
        if (y_factors % 2 != 0) return fail<OperatorError>(operator_error::UnsupportedTerm{"imaginary matrix entries"});
        // Y = i X Z on a state: Y_a Y_b has the phase i^2 = -1 besides the signs of its sites.
        const double value = y_factors % 4 == 2 ? -term.coefficient.re : term.coefficient.re;
        // A term with no X or Y factor changes no bit; it only scales each basis state by a sign.
        if (flip == 0) {
            compiled.diagonal.push_back(DiagonalTerm{sign_sites, value});
        } else {
            flips.push_back(FlipTerm{flip, sign_sites, value});
        }
    }
    // Orders diagonal terms by their lowest sign site, highest first; terms with no sign site
    // (countr_zero gives 64) lead. Ties keep their canonical order.
    std::stable_sort(compiled.diagonal.begin(), compiled.diagonal.end(),
                     [](const DiagonalTerm& a, const DiagonalTerm& b) {
                         return std::countr_zero(a.sign_sites) > std::countr_zero(b.sign_sites);
                     });
    // Stable: the terms of one flip keep their canonical order, the order their values are summed in.
    std::stable_sort(flips.begin(), flips.end(), [](const FlipTerm& a, const FlipTerm& b) { return a.flip < b.flip; });
    // Each run of equal flip masks becomes one group; the sort by flip made these runs contiguous.
    for (std::size_t first = 0; first < flips.size();) {
        std::size_t last = first + 1;
        while (last < flips.size() && flips[last].flip == flips[first].flip) ++last;
        FlipGroup group{flips[first].flip, 0, {0.0, 0.0}};
        for (std::size_t t = first; t < last; ++t) {
            // A term with no sign sites has the same entry for both parities, so it does not fix
            // the group's mask.
            if (flips[t].sign_sites == 0) continue;
            if (group.sign_sites != 0 && group.sign_sites != flips[t].sign_sites) {
                return fail<OperatorError>(operator_error::UnsupportedTerm{"terms of one flip with different signs"});
            }
            group.sign_sites = flips[t].sign_sites;
        }
        // Example: X0X1 with 1.0 plus Y0Y1 with 0.5 (value -0.5, sign sites 0b11) gives entry[0] =
        // 0.5 for even parity and entry[1] = 1.5 for odd.
        for (std::size_t t = first; t < last; ++t) {
            const double even = flips[t].coefficient;
            const double odd = flips[t].sign_sites == 0 ? even : -even;
            // Starting from the first value, rather than from 0.0 plus it, keeps a lone term's
            // value bit for bit, including -0.0.
            group.entry[0] = t == first ? even : group.entry[0] + even;
            group.entry[1] = t == first ? odd : group.entry[1] + odd;
        }
        compiled.groups.push_back(group);
        first = last;
    }
    // The bound sums the constant's magnitude, each diagonal coefficient's magnitude and, for each
    // group, the larger of its two entry magnitudes.
    double bound = std::fabs(compiled.constant);
    for (const DiagonalTerm& term : compiled.diagonal) bound += std::fabs(term.coefficient);
    for (const FlipGroup& group : compiled.groups) {
        bound += std::max(std::fabs(group.entry[0]), std::fabs(group.entry[1]));
    }
    compiled.norm_bound = bound;
    return compiled;
}

// Counts sites * sites + sites records, each sized as one DiagonalTerm plus one FlipGroup, plus
// the struct itself, all in CheckedCount arithmetic. For example, 3 sites give 12 records.
CheckedCount compiled_hamiltonian_bytes(std::uint64_t sites) noexcept {
    const CheckedCount strings = CheckedCount(sites) * sites + sites;
    return strings * (sizeof(DiagonalTerm) + sizeof(FlipGroup)) + sizeof(CompiledHamiltonian);
}

}  // namespace vendrel::krylov
