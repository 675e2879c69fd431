// Canonicalisation of Hamiltonians and their action on basis states.
#include "core/hamiltonian.hpp"
#include "common/assign_or_return.hpp"

#include <algorithm>
#include <span>

#include "common/work_poll.hpp"
#include "core/complex_sum.hpp"

namespace vendrel::core {

namespace {

// Every coefficient finite and every factor on a site of the lattice.
Result<void, OperatorError> check_terms(SiteCount site_count, std::span<const HamiltonianTerm> terms, WorkPoll& poll) {
    for (const HamiltonianTerm& term : terms) {
        poll(term.string.factors().size() + 1);
        if (!is_finite(term.coefficient)) {
            return fail<OperatorError>(operator_error::NonFiniteCoefficient{term.coefficient});
        }
        for (const PauliFactor& factor : term.string.factors()) {
            if (!site_count.validate(factor.site)) {
                return fail<OperatorError>(operator_error::SiteOutOfRange{factor.site, site_count.get()});
            }
        }
    }
    return {};
}

// The constant and the coefficients of identity terms, summed after a sort by a total order, so that
// the sum is independent of input order. The other terms are moved to `others`.
Complex merge_constants(Complex constant, std::vector<HamiltonianTerm>& terms, std::vector<HamiltonianTerm>& others,
                        WorkPoll& poll) {
    std::vector<Complex> constants{constant};
    others.reserve(terms.size());
    for (HamiltonianTerm& term : terms) {
        poll(4);
        if (term.string.is_identity()) {
            constants.push_back(term.coefficient);
        } else {
            others.push_back(std::move(term));
        }
    }
    auto by_total_order = [&poll](Complex a, Complex b) {
        poll(1);
        return complex_total_cmp(a, b) < 0;
    };
    std::stable_sort(constants.begin(), constants.end(), by_total_order);
    return deterministic_complex_sum(constants);
}

// One term per string, its coefficient the sum over the run of equal strings once `terms` is sorted by
// string and then by the coefficients' total order. The strings merged into earlier ones stay in
// `terms`.
Result<std::vector<HamiltonianTerm>, OperatorError> merge_equal_strings(std::vector<HamiltonianTerm>& terms,
                                                                        WorkPoll& poll) {
    // A comparison reads two strings kept apart on the heap: count it as a few cache misses.
    stable_sort_with_polls(
        terms,
        [](const HamiltonianTerm& a, const HamiltonianTerm& b) {
            const std::strong_ordering order = a.string <=> b.string;
            if (order != 0) return order;
            return complex_total_cmp(a.coefficient, b.coefficient);
        },
        64, poll);
    std::vector<HamiltonianTerm> merged;
    std::vector<Complex> run;
    for (std::size_t start = 0; start < terms.size();) {
        std::size_t end = start;
        run.clear();
        while (end < terms.size() && terms[end].string == terms[start].string) {
            run.push_back(terms[end].coefficient);
            ++end;
            poll(4);
        }
        const Complex sum = deterministic_complex_sum(run);
        if (!is_finite(sum)) return fail<OperatorError>(operator_error::NonFiniteCoefficient{sum});
        merged.push_back(HamiltonianTerm{sum, std::move(terms[start].string)});
        start = end;
    }
    return merged;
}

// The terms left behind by the merge hold one heap block each: freed from the back in pieces, with
// checks between them, rather than all at once when the vector goes.
void release_in_pieces(std::vector<HamiltonianTerm>& terms, WorkPoll& poll) {
    while (!terms.empty()) {
        const std::size_t piece = std::min<std::size_t>(terms.size(), 4096);
        terms.erase(terms.end() - static_cast<std::ptrdiff_t>(piece), terms.end());
        poll(64 * piece);
    }
}

}  // namespace

Result<Hamiltonian, OperatorError> Hamiltonian::create(SiteCount site_count, Complex constant,
                                                       std::vector<HamiltonianTerm> terms) {
    if (!is_finite(constant)) return fail<OperatorError>(operator_error::NonFiniteCoefficient{constant});
    // The terms are the caller's, in any number: every pass reports its work, the sorts' comparisons
    // and the erasure's tests included. A throw from one of them leaves only local vectors behind.
    WorkPoll poll;
    VENDREL_RETURN_IF_ERROR(check_terms(site_count, terms, poll), fail);
    std::vector<HamiltonianTerm> others;
    const Complex merged_constant = merge_constants(constant, terms, others, poll);
    VENDREL_ASSIGN_OR_RETURN(std::vector<HamiltonianTerm> merged, merge_equal_strings(others, poll), fail);
    release_in_pieces(others, poll);
    std::erase_if(merged, [&poll](const HamiltonianTerm& term) {
        poll(1);
        return is_exact_zero(term.coefficient);
    });
    if (!is_finite(merged_constant)) {
        return fail<OperatorError>(operator_error::NonFiniteCoefficient{merged_constant});
    }
    // The merged terms are already in string order.
    return Hamiltonian(site_count, merged_constant, std::move(merged));
}

Result<Hamiltonian, OperatorError> Hamiltonian::create_hermitian(SiteCount site_count, Complex constant,
                                                                 std::vector<HamiltonianTerm> terms) {
    auto hamiltonian = create(site_count, constant, std::move(terms));
    if (!hamiltonian) return hamiltonian;
    // No tolerance: any imaginary part other than exactly zero is refused.
    if (hamiltonian->constant_.im != 0.0) {
        return fail<OperatorError>(operator_error::NonHermitianCoefficient{hamiltonian->constant_});
    }
    WorkPoll poll;
    for (const HamiltonianTerm& term : hamiltonian->terms_) {
        poll(1);
        if (term.coefficient.im != 0.0) {
            return fail<OperatorError>(operator_error::NonHermitianCoefficient{term.coefficient});
        }
    }
    return hamiltonian;
}

void add_transition(std::vector<Transition>& result, const BasisState& state, Complex coefficient) {
    for (Transition& entry : result) {
        if (entry.state == state) {
            entry.amplitude += coefficient;
            return;
        }
    }
    result.push_back(Transition{state, coefficient});
}

std::vector<std::uint8_t> basis_key(const BasisState& state) {
    std::vector<std::uint8_t> key;
    key.reserve(state.len());
    const auto bits = state.bits();
    for (auto bit = bits.rbegin(); bit != bits.rend(); ++bit) key.push_back(as_u8(*bit));
    return key;
}

Result<std::vector<Transition>, OperatorError> Hamiltonian::apply(const BasisState& state) const {
    if (state.len() != site_count_.get()) {
        return fail<OperatorError>(operator_error::StateLength{site_count_.get(), state.len()});
    }
    std::vector<Transition> result;
    result.reserve(terms_.size() + 1);
    result.push_back(Transition{state, constant_});
    // A term maps the state (n sites) and looks for its image among the transitions so far.
    WorkPoll poll;
    for (const HamiltonianTerm& term : terms_) {
        poll(state.len() + result.size());
        VENDREL_ASSIGN_OR_RETURN(const auto mapped, term.string.apply(state), fail);
        add_transition(result, mapped.first, term.coefficient * mapped.second);
    }
    std::erase_if(result, [](const Transition& entry) { return is_exact_zero(entry.amplitude); });
    // Comparing from the highest site down is comparing basis keys, without building them.
    std::stable_sort(result.begin(), result.end(), [](const Transition& a, const Transition& b) {
        const auto left = a.state.bits();
        const auto right = b.state.bits();
        return std::lexicographical_compare(left.rbegin(), left.rend(), right.rbegin(), right.rend());
    });
    return result;
}

}  // namespace vendrel::core
