// Models built from a dense coupling matrix in one call: shapes, sites, couplings, interactions, basis, builder.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/checked_count.hpp"
#include "common/result.hpp"
#include "core/dense_couplings.hpp"
#include "core/dense_model_error.hpp"
#include "core/identifiers.hpp"
#include "core/models.hpp"

namespace vendrel::core {

/// The sites of a coupling matrix of `rows` by `columns`: "couplings must be square", then the site count.
[[nodiscard]] Result<SiteCount, DenseModelError> coupling_sites(std::uint64_t rows, std::uint64_t columns);

/// The TFIM's shapes: "couplings must be square and match fields length" before coupling_sites.
[[nodiscard]] Result<SiteCount, DenseModelError> tfim_sites(std::uint64_t rows, std::uint64_t columns,
                                                            std::uint64_t fields);

/// The copy of an n-by-n coupling matrix.
[[nodiscard]] CheckedCount dense_couplings_bytes(SiteCount sites) noexcept;

/// The copy of the couplings and what a model built from them holds at its peak (interaction list,
/// table, Hamiltonian), so that a huge matrix can be refused before it is copied.
[[nodiscard]] CheckedCount dense_model_bytes(SiteCount sites) noexcept;

/// What resolving the couplings to their pair list holds at its peak: the couplings' copy and, per
/// pair, its interaction and its result rows (two site identifiers and a coefficient).
[[nodiscard]] CheckedCount ising_pairs_bytes(SiteCount sites) noexcept;

/// The TFIM of row-major n-by-n `couplings` (ZZ pairs), `fields` and a basis text: the couplings'
/// checks, their interaction table, the basis text ("x", "y" or "z"), then the builder.
[[nodiscard]] Result<ResolvedModel, DenseModelError> tfim_from_dense(SiteCount sites, std::vector<double> couplings,
                                                                     std::vector<double> fields,
                                                                     std::string_view basis);

/// The isotropic Heisenberg model of the couplings, in the same steps as tfim_from_dense.
[[nodiscard]] Result<ResolvedModel, DenseModelError> heisenberg_from_dense(SiteCount sites,
                                                                           std::vector<double> couplings,
                                                                           std::string_view basis);

/// The Rydberg model in the z basis: the couplings' checks, then "omega and detuning must match coupling
/// size", then the builder.
[[nodiscard]] Result<ResolvedModel, DenseModelError> rydberg_from_dense(SiteCount sites, std::vector<double> couplings,
                                                                        std::vector<double> omega,
                                                                        std::vector<double> detuning);

/// The ZZ interaction of every pair i < j of the checked couplings, in row-major order of the upper triangle.
[[nodiscard]] Result<std::vector<WeightedInteraction>, DenseModelError> ising_pairs_from_dense(
    SiteCount sites, std::vector<double> couplings);

/// The pair list as result rows: pair k's sites in `pairs[2k]` and `pairs[2k + 1]`, its coefficient in
/// `coefficients[k]`. Polls for interrupts as it goes.
void write_pairs(std::span<const WeightedInteraction> interactions, std::span<std::uint32_t> pairs,
                 std::span<double> coefficients);

}  // namespace vendrel::core
