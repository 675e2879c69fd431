// The dense expansion of Hamiltonians over exact bases, the oracle of the full-basis operator: entries in
// basis order, sector blocks, and the refusals in their order.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/hamiltonian.hpp"
#include "core/pauli.hpp"
#include "exact/dense_matrix.hpp"
#include "exact/reference/dense_expansion.hpp"
#include "exact/reference/exact_basis.hpp"

namespace vendrel::exact::reference {
namespace {

using core::Pauli;

core::SiteCount count(std::uint64_t n) { return *core::SiteCount::create(n); }

struct Term {
    Complex coefficient;
    std::vector<std::pair<std::uint32_t, Pauli>> factors;
};

core::Hamiltonian hamiltonian(std::uint64_t sites, Complex constant, const std::vector<Term>& terms) {
    std::vector<core::HamiltonianTerm> built;
    for (const Term& term : terms) {
        std::vector<core::PauliFactor> factors;
        for (auto [site, pauli] : term.factors) factors.push_back({core::SiteId::create(site), pauli});
        built.push_back({term.coefficient, *core::PauliString::create(std::move(factors))});
    }
    auto result = core::Hamiltonian::create(count(sites), constant, std::move(built));
    EXPECT_TRUE(result);
    return *std::move(result);
}

std::vector<Complex> entries(const DenseMatrix& m) { return {m.data().begin(), m.data().end()}; }

TEST(DenseExpansion, ExpandsColumnsInBasisOrder) {
    struct Case {
        std::string name;
        core::Hamiltonian h;
        std::uint64_t sites;
        std::vector<Complex> expected;
    };
    // Each matrix row by row.
    // clang-format off
    const Case cases[] = {
        {"X + 0.5 Z + 0.25", hamiltonian(1, {0.25, 0}, {{{1, 0}, {{0, Pauli::X}}}, {{0.5, 0}, {{0, Pauli::Z}}}}), 1,
         {{0.75, 0}, {1, 0}, {1, 0}, {-0.25, 0}}},
        // Entry (1, 0) is +i: Y maps Zero to i One.
        {"Y", hamiltonian(1, {}, {{{1, 0}, {{0, Pauli::Y}}}}), 1, {{0, 0}, {0, -1}, {0, 1}, {0, 0}}},
        {"constant only", hamiltonian(1, {2, -1}, {}), 1, {{2, -1}, {0, 0}, {0, 0}, {2, -1}}},
        // -Z0 Z1 - 0.5 X0 - 0.5 X1: a flip of site 0 connects k and k ^ 1, of site 1 k and k ^ 2.
        {"two-site TFIM",
         hamiltonian(2, {},
                     {{{-1, 0}, {{0, Pauli::Z}, {1, Pauli::Z}}},
                      {{-0.5, 0}, {{0, Pauli::X}}},
                      {{-0.5, 0}, {{1, Pauli::X}}}}),
         2,
         {{-1, 0}, {-0.5, 0}, {-0.5, 0}, {0, 0},
          {-0.5, 0}, {1, 0}, {0, 0}, {-0.5, 0},
          {-0.5, 0}, {0, 0}, {1, 0}, {-0.5, 0},
          {0, 0}, {-0.5, 0}, {-0.5, 0}, {-1, 0}}},
        // X0 Y1 on |k>: entry (row, column) = <row| X0 Y1 |column>; Y1 on site-1 Zero gives +i.
        {"X0 Y1", hamiltonian(2, {}, {{{1, 0}, {{0, Pauli::X}, {1, Pauli::Y}}}}), 2,
         {{0, 0}, {0, 0}, {0, 0}, {0, -1},
          {0, 0}, {0, 0}, {0, -1}, {0, 0},
          {0, 0}, {0, 1}, {0, 0}, {0, 0},
          {0, 1}, {0, 0}, {0, 0}, {0, 0}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        auto basis = reference::ExactBasis::full(count(c.sites));
        ASSERT_TRUE(basis);
        auto built = dense_matrix(c.h, *basis);
        ASSERT_TRUE(built) << c.name;
        EXPECT_EQ(built->dimension(), basis->dimension());
        EXPECT_EQ(entries(*built), c.expected) << c.name;

        // The same expansion into caller-owned storage.
        std::vector<Complex> storage(c.expected.size());
        ASSERT_TRUE(expand_hamiltonian_into(c.h, *basis, storage)) << c.name;
        EXPECT_EQ(storage, c.expected) << c.name;
        EXPECT_EQ(dense_entry_count(c.h, *basis).value(), c.expected.size());
    }
}

TEST(DenseExpansion, SectorMatrixIsTheRestrictionOfTheFullMatrix) {
    // XX + YY + ZZ hopping keeps the Hamming weight, so the sector block is exactly the full matrix's block.
    std::vector<Term> terms;
    for (std::uint32_t site = 0; site + 1 < 4; ++site) {
        for (Pauli pauli : {Pauli::X, Pauli::Y, Pauli::Z}) {
            terms.push_back({{0.25 * (site + 1), 0}, {{site, pauli}, {site + 1, pauli}}});
        }
    }
    terms.push_back({{-0.5, 0}, {{2, Pauli::Z}}});
    const core::Hamiltonian h = hamiltonian(4, {0.125, 0}, terms);
    auto full_basis = reference::ExactBasis::full(count(4));
    auto sector_basis = reference::ExactBasis::fixed_weight(count(4), 2);
    ASSERT_TRUE(full_basis && sector_basis);
    auto full = dense_matrix(h, *full_basis);
    auto sector = dense_matrix(h, *sector_basis);
    ASSERT_TRUE(full && sector);
    ASSERT_EQ(sector->dimension(), 6u);
    for (std::uint64_t row = 0; row < 6; ++row) {
        const auto full_row = *full_basis->index_of(sector_basis->states()[row]);
        for (std::uint64_t column = 0; column < 6; ++column) {
            const auto full_column = *full_basis->index_of(sector_basis->states()[column]);
            EXPECT_EQ(sector->get(row, column), full->get(full_row, full_column)) << row << "," << column;
        }
    }
    EXPECT_TRUE(full->validate_hermitian(0.0));
}

TEST(DenseExpansion, ExpansionRefusals) {
    auto three_sites = reference::ExactBasis::full(count(3));
    auto sector = reference::ExactBasis::fixed_weight(count(2), 1);
    ASSERT_TRUE(three_sites && sector);

    const core::Hamiltonian two_site = hamiltonian(2, {}, {{{1, 0}, {{0, Pauli::Z}}}});
    auto wrong_sites = dense_matrix(two_site, *three_sites);
    ASSERT_FALSE(wrong_sites);
    EXPECT_EQ(wrong_sites.error(), (ExactError{exact_error::Shape{2, 3}}));
    EXPECT_EQ(to_string(wrong_sites.error()), "expected length 2, received 3");

    // A transverse field leaves the weight-1 sector at the first state.
    const core::Hamiltonian field = hamiltonian(2, {}, {{{1, 0}, {{0, Pauli::X}}}});
    auto outside = dense_matrix(field, *sector);
    ASSERT_FALSE(outside);
    const auto* leaving = std::get_if<exact_error::StateOutsideBasis>(&outside.error());
    ASSERT_NE(leaving, nullptr);
    EXPECT_EQ(leaving->state.len(), 2u);
    EXPECT_EQ(leaving->state.bits()[0], core::BasisBit::Zero);  // X0 on (One, Zero)
    EXPECT_EQ(leaving->state.bits()[1], core::BasisBit::Zero);
    EXPECT_EQ(to_string(outside.error()), "Hamiltonian action leaves supplied exact basis (2 sites)");

    // A basis with states of other lengths after the first: the Hamiltonian refuses the state.
    auto mixed = reference::ExactBasis::from_states(
        {*core::BasisState::from_bits(std::vector{core::BasisBit::Zero}),
         *core::BasisState::from_bits(std::vector(2, core::BasisBit::Zero))});
    ASSERT_TRUE(mixed);
    auto refused = dense_matrix(hamiltonian(1, {1, 0}, {}), *mixed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (ExactError{exact_error::Operator{core::operator_error::StateLength{1, 2}}}));
    EXPECT_EQ(to_string(refused.error()), "operator expects 1 sites, received 2");

    // Storage owned by the caller: the same checks in the same order, then its size.
    std::vector<Complex> storage(64);
    EXPECT_EQ(expand_hamiltonian_into(two_site, *three_sites, storage).error(), (ExactError{exact_error::Shape{2, 3}}));
    EXPECT_EQ(expand_hamiltonian_into(field, *sector, std::span(storage).first(4)).error(), outside.error());
    std::vector<Complex> short_storage(3, Complex{7, 7});
    auto too_short = expand_hamiltonian_into(field, *reference::ExactBasis::full(count(2)), short_storage);
    ASSERT_FALSE(too_short);
    EXPECT_EQ(too_short.error(), (ExactError{exact_error::Shape{16, 3}}));
    EXPECT_EQ(short_storage, std::vector<Complex>(3, Complex{7, 7})) << "nothing is written before the size check";
}

}  // namespace
}  // namespace vendrel::exact::reference
