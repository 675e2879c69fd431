// Expansion of Hamiltonians into dense matrices over an exact basis, one column at a time.
#include "exact/reference/dense_expansion.hpp"

#include <utility>
#include <vector>

#include "common/checked_count.hpp"
#include "common/work_poll.hpp"

namespace vendrel::exact::reference {

Result<std::uint64_t, ExactError> dense_entry_count(const core::Hamiltonian& h, const ExactBasis& basis) {
    // Only the first state is compared: every state of a basis from `full` or `fixed_weight` has its length.
    const std::uint64_t first_length = basis.states().front().len();
    if (h.site_count().get() != first_length) {
        return fail<ExactError>(exact_error::Shape{h.site_count().get(), first_length});
    }
    const auto entries = (CheckedCount(basis.dimension()) * basis.dimension()).get();
    if (!entries) return fail<ExactError>(exact_error::DimensionOverflow{});
    return *entries;
}

Result<void, ExactError> expand_hamiltonian_into(const core::Hamiltonian& h, const ExactBasis& basis,
                                                 std::span<Complex> zeroed_storage) {
    const auto entries = dense_entry_count(h, basis);
    if (!entries) return fail(entries.error());
    if (zeroed_storage.size() != *entries) {
        return fail<ExactError>(exact_error::Shape{*entries, zeroed_storage.size()});
    }
    const std::uint64_t dimension = basis.dimension();
    const auto states = basis.states();
    // A column costs, per term, its action on a state of n sites and a search of the transitions so far.
    const std::uint64_t terms = h.terms().size() + 1;
    const std::uint64_t column_work = terms * (h.site_count().get() + terms);
    WorkPoll poll;
    for (std::uint64_t column = 0; column < dimension; ++column) {
        auto transitions = h.apply(states[column]);
        if (!transitions) return fail<ExactError>(exact_error::Operator{std::move(transitions.error())});
        for (core::Transition& transition : *transitions) {
            const auto row = basis.index_of(transition.state);
            if (!row) return fail<ExactError>(exact_error::StateOutsideBasis{std::move(transition.state)});
            zeroed_storage[*row * dimension + column] += transition.amplitude;
        }
        poll(column_work);
    }
    return {};
}

Result<DenseMatrix, ExactError> dense_matrix(const core::Hamiltonian& h, const ExactBasis& basis) {
    const auto entries = dense_entry_count(h, basis);
    if (!entries) return fail(entries.error());
    WorkPoll poll;
    std::vector<Complex> data = filled_with_polls(*entries, Complex{0.0, 0.0}, poll);
    auto expanded = expand_hamiltonian_into(h, basis, data);
    if (!expanded) return fail(std::move(expanded.error()));
    // The entry count was checked above: taking the entries over cannot fail.
    return DenseMatrix::from_data(basis.dimension(), std::move(data));
}

}  // namespace vendrel::exact::reference
