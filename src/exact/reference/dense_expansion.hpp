// The dense matrix of a Hamiltonian over an exact basis, expanded column by column: the oracle of the
// full-basis operator's entries and products.
#pragma once

#include <cstdint>
#include <span>

#include "common/complex.hpp"
#include "common/result.hpp"
#include "core/hamiltonian.hpp"
#include "exact/dense_matrix.hpp"
#include "exact/exact_error.hpp"
#include "exact/reference/exact_basis.hpp"

namespace vendrel::exact::reference {

/// The number of entries the dense matrix of `h` over `basis` has, with every check that precedes the
/// expansion: Shape when the Hamiltonian's site count differs from the first basis state's length,
/// DimensionOverflow when dimension^2 overflows.
[[nodiscard]] Result<std::uint64_t, ExactError> dense_entry_count(const core::Hamiltonian& h, const ExactBasis& basis);

/// Expands `h` over `basis` into caller-owned row-major storage of exactly dimension^2 entries that the
/// caller has set to zero, one basis state (column) at a time: every transition of `h` applied to the
/// column's state is added to the entry of its row. The checks of dense_entry_count first; a storage
/// of another size fails with Shape (expected dimension^2, actual its size) before anything is
/// written; Operator when `h` cannot act on a state, StateOutsideBasis when a transition leaves the
/// basis. On failure, or when an interrupt check stops it (vendrel::Interrupted), the storage holds a
/// partial expansion and must be discarded.
[[nodiscard]] Result<void, ExactError> expand_hamiltonian_into(const core::Hamiltonian& h, const ExactBasis& basis,
                                                               std::span<Complex> zeroed_storage);

/// The dense matrix of `h` over `basis`: entry (row, column) is the amplitude of basis state `row` in
/// `h` applied to basis state `column`; the checks, order and errors of expand_hamiltonian_into.
[[nodiscard]] Result<DenseMatrix, ExactError> dense_matrix(const core::Hamiltonian& h, const ExactBasis& basis);

}  // namespace vendrel::exact::reference
