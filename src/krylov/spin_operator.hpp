// The matrix-free Hamiltonian of a spin model on a sector: the SymmetricOperator every model builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/checked_count.hpp"
#include "common/result.hpp"
#include "krylov/compiled_hamiltonian.hpp"
#include "krylov/lane_kernels.hpp"
#include "krylov/operator_error.hpp"
#include "krylov/sectors.hpp"
#include "krylov/symmetric_operator.hpp"

namespace vendrel::krylov {

/// A compiled Hamiltonian acting on a sector, never stored as a matrix: besides the vectors it holds
/// O(n^2) numbers (the terms, a fixed-weight sector's rank tables, the diagonal terms' values over the
/// lowest sites), nothing of the sector's size.
///
/// Row r of y = H x is one sum in one fixed order: the diagonal entry times x[r] (the entry itself
/// summed as CompiledHamiltonian::diagonal_entry), then, for each flip group in increasing flip, the
/// entry times the column's element, where the column row ^ flip lies in the sector and the entry is
/// not exactly zero; in a GlobalFlip sector an Odd column reached through its complement enters
/// negated. Rows of the full basis and of the parity sectors are computed 64 side by side (the lanes
/// of a vector register are different rows), which keeps every row's order, so the bits depend on H
/// and x alone.
class SpinOperator final : public SymmetricOperator {
public:
    /// The operator of `h` on `sector`: the sector's sites must be the Hamiltonian's (SectorSites),
    /// and the model named `family` must conserve the sector's
    /// symmetry (SectorNotConserved): a fixed weight needs every flip to exchange a One and a Zero,
    /// WeightParity every flip to touch an even number of sites, GlobalFlip every term an even number
    /// of sign sites.
    static Result<SpinOperator, OperatorError> create(CompiledHamiltonian h, Sector sector, std::string_view family);

    [[nodiscard]] std::size_t dimension() const noexcept override { return dimension_; }
    void apply(std::span<const double> x, std::span<double> y, std::size_t width) const override;
    [[nodiscard]] double norm_bound() const noexcept override { return hamiltonian_.norm_bound; }

    [[nodiscard]] const CompiledHamiltonian& hamiltonian() const noexcept { return hamiltonian_; }
    [[nodiscard]] const Sector& sector() const noexcept { return sector_; }

    /// The rows computed side by side in the full basis.
    static constexpr std::uint64_t kLanes = lane_kernels::kLanes;

private:
    SpinOperator(CompiledHamiltonian h, Sector sector);
    [[nodiscard]] static lane_kernels::LaneSpace index_space(const CompiledHamiltonian& h, const Sector& sector);
    void apply_lanes(const double* x, double* y, std::size_t width) const;
    void apply_index_rows(const double* x, double* y, std::size_t width) const;
    void apply_fixed_weight(const FixedWeightSector& sector, const double* x, double* y, std::size_t width) const;

    CompiledHamiltonian hamiltonian_;
    Sector sector_;
    std::size_t dimension_;
    // The Hamiltonian in the coordinates of the full basis or a parity sector (empty for a fixed weight):
    // the values of the sector's own rows, term by term and in the same order, so the sums are the same bits.
    lane_kernels::LaneSpace index_space_;
};

/// The bytes an operator of `sites` sites on `sector` holds, from the sizes alone.
[[nodiscard]] CheckedCount spin_operator_bytes(std::uint64_t sites, const Sector& sector) noexcept;

}  // namespace vendrel::krylov
