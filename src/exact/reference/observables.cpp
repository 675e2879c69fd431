// Expectation values of exact states, each Pauli operator expanded into its own dense matrix.
#include "exact/reference/observables.hpp"

#include <utility>
#include <vector>

#include "core/hamiltonian.hpp"
#include "exact/observable_steps.hpp"
#include "exact/reference/dense_expansion.hpp"

namespace vendrel::exact::reference {

using observable_steps::is_admissible_norm;

namespace {

// The number of sites of a basis is the length of its first state.
std::uint64_t sites_of(const ExactBasis& basis) { return basis.states().front().len(); }

}  // namespace

// Checks the length before the norm, so a state that is both too short and zero reports Shape.
Result<Complex, ExactError> expectation(const DenseMatrix& matrix, std::span<const Complex> state) {
    if (state.size() != matrix.dimension()) {
        return fail<ExactError>(exact_error::Shape{matrix.dimension(), state.size()});
    }
    // Only the real part of dot(state, state) is kept as the squared norm; it is tested before any
    // product with the matrix is formed.
    const double norm_squared_value = dot(state, state).re;
    if (!is_admissible_norm(norm_squared_value)) {
        return fail<ExactError>(exact_error::InvalidParameter{"state norm"});
    }
    auto applied = matrix.apply(state);
    if (!applied) return fail(std::move(applied.error()));
    // The quotient keeps whatever imaginary part the numerator has; callers such as the
    // magnetization decide what to do with it.
    return divide(dot(state, *applied), norm_squared_value);
}

Result<Complex, ExactError> pauli_expectation(const core::PauliString& pauli_operator, const ExactBasis& basis,
                                              std::span<const Complex> state) {
    // The site count is the length of the basis's first state, since from_states does not check
    // that all lengths agree.
    auto hamiltonian = observable_steps::single_string_hamiltonian(pauli_operator, sites_of(basis));
    if (!hamiltonian) return fail(std::move(hamiltonian.error()));
    // Each call expands a fresh dense matrix, so a magnetization over n sites builds n of them.
    auto matrix = dense_matrix(*hamiltonian, basis);
    if (!matrix) return fail(std::move(matrix.error()));
    return expectation(*matrix, state);
}

Result<ObservableValue, ExactError> magnetization_expectation(core::PhysicalAxis axis, const ExactBasis& basis,
                                                              std::span<const Complex> state) {
    // observable_steps chooses the string for each site and combines the values; each value comes
    // from pauli_expectation on the same state.
    return observable_steps::magnetization(axis, sites_of(basis), [&](const core::PauliString& string) {
        return pauli_expectation(string, basis, state);
    });
}

Result<Complex, ExactError> correlation_expectation(core::PhysicalAxis axis, std::uint64_t first, std::uint64_t second,
                                                    const ExactBasis& basis, std::span<const Complex> state) {
    // The dimension and state go along so that observable_steps can check them itself; every
    // string it needs is expanded through pauli_expectation.
    return observable_steps::correlation(
        axis, first, second, sites_of(basis), basis.dimension(), state,
        [&](const core::PauliString& string) { return pauli_expectation(string, basis, state); });
}

}  // namespace vendrel::exact::reference
