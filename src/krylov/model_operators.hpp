// The TFIM, Heisenberg and Rydberg Hamiltonians as matrix-free operators, built from dense couplings as
// the dense model matrices are, on the full basis or a sector.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/checked_count.hpp"
#include "common/result.hpp"
#include "core/identifiers.hpp"
#include "krylov/operator_error.hpp"
#include "krylov/sectors.hpp"
#include "krylov/spin_operator.hpp"

namespace vendrel::krylov {

/// The TFIM -sum J_ij Z_i Z_j - sum h_i X_i (X and Z exchanged in the x basis) of row-major n-by-n
/// `couplings` and `fields`, with the couplings' checks and messages of the dense model matrices
/// (Model). With a parity, the operator acts on that eigenspace of the model's symmetry: the product of
/// X over all sites in the z basis (ParityOperator::GlobalFlip), of Z in the x basis (WeightParity).
[[nodiscard]] Result<SpinOperator, OperatorError> tfim_operator(core::SiteCount sites, std::vector<double> couplings,
                                                                std::vector<double> fields, std::string_view basis,
                                                                std::optional<Parity> parity);

/// The Heisenberg model sum (J_ij / 4)(X_i X_j + Y_i Y_j + Z_i Z_j), on the full basis or, with a
/// weight, on the states of that Hamming weight in the order of basis_states(n, weight).
[[nodiscard]] Result<SpinOperator, OperatorError> heisenberg_operator(core::SiteCount sites,
                                                                      std::vector<double> couplings,
                                                                      std::optional<std::uint64_t> weight);

/// The Rydberg model sum_i (-(omega_i / 2) X_i - detuning_i n_i) + sum_{i<j} V_ij n_i n_j with
/// n_i = (1 - Z_i) / 2, on the full basis.
[[nodiscard]] Result<SpinOperator, OperatorError> rydberg_operator(core::SiteCount sites, std::vector<double> couplings,
                                                                   std::vector<double> omega,
                                                                   std::vector<double> detuning);

/// The sector a tfim_operator with that basis and parity acts on (the full basis without a parity).
[[nodiscard]] Result<Sector, OperatorError> tfim_sector(std::uint64_t sites, core::SimulationBasis basis,
                                                        std::optional<Parity> parity);

/// The peak bytes of building a model operator of `sites` sites on `sector`, besides the caller's
/// copies of the arguments: the model as the dense builders hold it, and the operator.
[[nodiscard]] CheckedCount model_operator_peak_bytes(core::SiteCount sites, const Sector& sector) noexcept;

}  // namespace vendrel::krylov
