// The dense matrix of an open transverse-field Ising chain in the z basis, the C++ benchmarks' input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

#include "core/models.hpp"
#include "exact/dense_matrix.hpp"
#include "exact/reference/dense_expansion.hpp"
#include "exact/reference/exact_basis.hpp"

namespace vendrel::bench {

/// -sum J_i Z_i Z_{i+1} - sum h_i X_i over fields.size() sites, `couplings` holding the J_i of the
/// bonds (i, i + 1) in order. Exits with a message when the matrix cannot be built.
inline exact::DenseMatrix tfim_chain(std::span<const double> couplings, std::span<const double> fields) {
    const auto sites = static_cast<std::uint32_t>(fields.size());
    std::vector<core::InteractionTerm> terms;
    for (std::uint32_t site = 0; site + 1 < sites; ++site) {
        auto bond = core::Bond::create(core::SiteId::create(site), core::SiteId::create(site + 1));
        terms.push_back({*bond, core::InteractionChannel::ising_zz(), couplings[site]});
    }
    const auto count = *core::SiteCount::create(sites);
    auto table = core::InteractionTable::create(count, std::move(terms));
    auto model = core::tfim(*table, fields, core::SimulationBasis::Z);
    auto matrix = exact::reference::dense_matrix(model->hamiltonian(), *exact::reference::ExactBasis::full(count));
    if (!matrix) {
        std::fprintf(stderr, "cannot build the %u-site TFIM matrix\n", sites);
        std::exit(1);
    }
    return *std::move(matrix);
}

}  // namespace vendrel::bench
