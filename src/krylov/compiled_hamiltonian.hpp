// A real Hamiltonian compiled for matrix-free products: diagonal terms by their sign sites, off-diagonal
// terms grouped by the sites they flip.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "common/checked_count.hpp"
#include "common/result.hpp"
#include "core/hamiltonian.hpp"
#include "krylov/operator_error.hpp"

namespace vendrel::krylov {

/// A string of Z factors: coefficient times (-1) to the number of One bits on `sign_sites`.
struct DiagonalTerm {
    std::uint64_t sign_sites;
    double coefficient;
};

/// The terms that flip the same sites: the entry <row|H|column> for column = row ^ flip is
/// entry[0] when column has an even number of One bits on `sign_sites`, entry[1] when odd. Each
/// entry is the sum of its terms' values in canonical term order.
struct FlipGroup {
    std::uint64_t flip;
    std::uint64_t sign_sites;
    double entry[2];
};

/// H = constant + the diagonal terms + the flip groups, for states of `sites` sites (at most 62).
struct CompiledHamiltonian {
    std::uint64_t sites = 0;
    double constant = 0.0;
    /// In decreasing order of their lowest site (canonical order among equals): the terms that touch
    /// only sites at or above any L come first, so a block of 2^L consecutive states shares their sum.
    std::vector<DiagonalTerm> diagonal;
    std::vector<FlipGroup> groups;  // increasing flip
    /// |constant| + sum |coefficient| + sum max |entry|: the largest absolute row sum can be no larger,
    /// so it bounds the spectral radius.
    double norm_bound = 0.0;

    /// The diagonal entry of a state: the constant, then each term's value in the order of `diagonal`.
    [[nodiscard]] double diagonal_entry(std::uint64_t state) const noexcept {
        double sum = constant;
        for (const DiagonalTerm& term : diagonal) {
            sum += (std::popcount(state & term.sign_sites) & 1) != 0 ? -term.coefficient : term.coefficient;
        }
        return sum;
    }
};

/// Compiles a Hamiltonian with real coefficients whose terms give real entries (an even number of Y
/// factors), where the terms flipping the same sites have either no sign sites or one common set of
/// them: every model the builders make. SiteLimit beyond 62 sites, UnsupportedTerm otherwise.
[[nodiscard]] Result<CompiledHamiltonian, OperatorError> compile_hamiltonian(const core::Hamiltonian& h);

/// The bytes a compiled Hamiltonian of `sites` sites holds at most: a diagonal term and a flip group
/// for every one- and two-site string.
[[nodiscard]] CheckedCount compiled_hamiltonian_bytes(std::uint64_t sites) noexcept;

}  // namespace vendrel::krylov
