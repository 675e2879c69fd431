// The full-basis fast paths against the dense route they replace: same entries, products and observables,
// with every kernel table this processor runs.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <random>
#include <vector>

#include "every_instruction_set.hpp"
#include "exact/dense_fill_plan.hpp"
#include "exact/dense_matrix.hpp"
#include "exact/full_basis_observables.hpp"
#include "exact/full_basis_operator.hpp"
#include "exact/reference/dense_expansion.hpp"
#include "exact/reference/observables.hpp"

namespace vendrel::exact {
namespace {

// Equal bits, except that a zero may carry either sign.
bool same_up_to_zero_sign(double a, double b) {
    return (a == 0.0 && b == 0.0) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
bool same_up_to_zero_sign(Complex a, Complex b) {
    return same_up_to_zero_sign(a.re, b.re) && same_up_to_zero_sign(a.im, b.im);
}

core::SiteCount count(std::uint64_t n) { return *core::SiteCount::create(n); }

// Random Hamiltonians: strings of every kind, some repeated (so entries collect several terms),
// complex coefficients with awkward magnitudes, and a constant. With `flipped_sites` 1 or 2 every
// string flips at most that many sites (X or Y there, I and Z elsewhere), as the TFIM does in the z
// basis (fields) and in the x basis (couplings); 0 leaves the strings free.
core::Hamiltonian random_hamiltonian(std::mt19937_64& rng, std::uint32_t sites, bool real,
                                     std::uint32_t flipped_sites = 0) {
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    std::vector<core::HamiltonianTerm> terms;
    const int term_count = 1 + static_cast<int>(rng() % 30);
    for (int t = 0; t < term_count; ++t) {
        std::vector<core::PauliFactor> factors;
        std::uint64_t flipped = 0;
        for (std::uint32_t k = 0; k < flipped_sites; ++k) {
            if (rng() % 3 != 0) flipped |= std::uint64_t{1} << (rng() % sites);
        }
        for (std::uint32_t site = 0; site < sites; ++site) {
            auto pauli = static_cast<core::Pauli>(rng() % 4);
            if (flipped_sites != 0) {
                if (((flipped >> site) & 1u) != 0) {
                    factors.push_back({core::SiteId::create(site), rng() % 2 == 0 ? core::Pauli::X : core::Pauli::Y});
                    continue;
                }
                if (pauli == core::Pauli::X || pauli == core::Pauli::Y) pauli = core::Pauli::Z;
            }
            if (rng() % 3 == 0) factors.push_back({core::SiteId::create(site), pauli});
        }
        const double scale = (rng() % 5 == 0) ? 1e12 : 1.0;
        terms.push_back({Complex{value(rng) * scale, real ? 0.0 : value(rng)}, *core::PauliString::create(factors)});
    }
    return *core::Hamiltonian::create(count(sites), Complex{value(rng), real ? 0.0 : value(rng)}, std::move(terms));
}

std::vector<Complex> random_state(std::mt19937_64& rng, std::uint64_t dimension) {
    std::normal_distribution<double> value;
    std::vector<Complex> state(dimension);
    for (Complex& amplitude : state) amplitude = {value(rng), value(rng)};
    return state;
}

bool same_bits(Complex a, Complex b) {
    return std::bit_cast<std::uint64_t>(a.re) == std::bit_cast<std::uint64_t>(b.re) &&
           std::bit_cast<std::uint64_t>(a.im) == std::bit_cast<std::uint64_t>(b.im);
}

// What `make` returns with the portable table in force, whichever table the test runs.
template <class Make>
auto with_portable_table(Make&& make) {
    const full_basis_kernels::ScopedKernels scope(full_basis_kernels::tables().portable());
    return make();
}

// Each test runs once per kernel table. Against the dense route the signs of zeros may differ; against
// the portable table nothing may.
class FullBasisKernelTables
    : public test_support::EveryInstructionSet<full_basis_kernels::Kernels, full_basis_kernels::tables> {};
INSTANTIATE_TEST_SUITE_P(, FullBasisKernelTables, test_support::each_built_table(full_basis_kernels::tables()),
                         test_support::instruction_set_test_name);

TEST_P(FullBasisKernelTables, FillsTheDenseMatrixEntryForEntry) {
    std::mt19937_64 rng(11);
    for (int trial = 0; trial < 200; ++trial) {
        const auto sites = 1 + static_cast<std::uint32_t>(rng() % 6);
        const core::Hamiltonian h = random_hamiltonian(rng, sites, trial % 2 == 0);
        auto dense = reference::dense_matrix(h, *reference::ExactBasis::full(count(sites)));
        ASSERT_TRUE(dense);
        auto op = FullBasisOperator::compile(h);
        ASSERT_TRUE(op);
        // Zeroed storage, and storage full of garbage that the fill must clear itself.
        for (const bool zeroed : {true, false}) {
            const Complex start = zeroed ? Complex{0.0, 0.0} : Complex{std::nan(""), 7.0};
            std::vector<Complex> filled(op->dimension() * op->dimension(), start);
            op->fill_dense(filled, zeroed);
            const std::vector<Complex> portable = with_portable_table([&] {
                std::vector<Complex> storage(filled.size(), start);
                op->fill_dense(storage, zeroed);
                return storage;
            });
            for (std::size_t k = 0; k < filled.size(); ++k) {
                ASSERT_TRUE(same_up_to_zero_sign(filled[k], dense->data()[k]))
                    << "trial " << trial << " entry " << k << (zeroed ? " zeroed" : " garbage");
                ASSERT_TRUE(same_bits(filled[k], portable[k]))
                    << "trial " << trial << " entry " << k << " differs from the portable table's";
            }
        }
    }
}

TEST_P(FullBasisKernelTables, AppliesLikeTheDenseMatrix) {
    std::mt19937_64 rng(12);
    // Products by every column walk, so that each walk's order of sums meets the dense route's.
    std::array<int, 3> walks{};
    for (int trial = 0; trial < 450; ++trial) {
        const auto sites = 1 + static_cast<std::uint32_t>(rng() % 7);
        // Two Hamiltonians in three flip one site or two per string, which takes the bitwise walk over
        // columns instead of the split tree.
        const core::Hamiltonian h = random_hamiltonian(rng, sites, trial % 2 == 0,
                                                       static_cast<std::uint32_t>(trial % 3));
        auto dense = reference::dense_matrix(h, *reference::ExactBasis::full(count(sites)));
        auto op = FullBasisOperator::compile(h);
        ++walks[static_cast<std::size_t>(op->column_walk())];
        const auto state = random_state(rng, op->dimension());
        auto expected = dense->apply(state);
        auto actual = op->apply(state);
        ASSERT_TRUE(expected && actual);
        // A fresh operator prepares its diagonal with the portable table.
        const auto portable = with_portable_table([&] { return FullBasisOperator::compile(h)->apply(state); });
        ASSERT_TRUE(portable);
        for (std::size_t k = 0; k < state.size(); ++k) {
            ASSERT_TRUE(same_up_to_zero_sign((*actual)[k], (*expected)[k])) << "trial " << trial << " row " << k;
            ASSERT_TRUE(same_bits((*actual)[k], (*portable)[k])) << "trial " << trial << " row " << k << " vs portable";
        }
        // A second product reuses the prepared diagonal.
        auto again = op->apply(*actual);
        auto expected_again = dense->apply(*expected);
        for (std::size_t k = 0; k < state.size(); ++k) {
            ASSERT_TRUE(same_up_to_zero_sign((*again)[k], (*expected_again)[k])) << "trial " << trial;
        }
        // The inner product with the product, formed row by row without it.
        auto inner = op->inner_with_applied(state);
        ASSERT_TRUE(inner);
        EXPECT_TRUE(same_up_to_zero_sign(*inner, dot(state, *expected))) << "trial " << trial;
    }
    EXPECT_GT(walks[static_cast<std::size_t>(FullBasisOperator::ColumnWalk::SingleSiteFlips)], 10);
    EXPECT_GT(walks[static_cast<std::size_t>(FullBasisOperator::ColumnWalk::FewSiteFlips)], 10);
    EXPECT_GT(walks[static_cast<std::size_t>(FullBasisOperator::ColumnWalk::SplitTree)], 10);
}

// The walk follows the flips: one term per flip of one site, or of one or two sites, walks the row's
// bits; anything else takes the split tree.
TEST(FullBasisOperator, ChoosesTheColumnWalkFromTheFlips) {
    using Walk = FullBasisOperator::ColumnWalk;
    using Factors = std::vector<std::pair<std::uint32_t, core::Pauli>>;
    using enum core::Pauli;
    struct Case {
        const char* name;
        std::vector<Factors> strings;
        Walk expected;
    };
    const Case cases[] = {
        {"TFIM in the z basis",
         {{{0, Z}, {1, Z}}, {{1, Z}, {2, Z}}, {{0, X}}, {{1, X}}, {{2, X}}},
         Walk::SingleSiteFlips},
        {"Y flips its site", {{{0, Y}}, {{1, X}, {2, Z}}}, Walk::SingleSiteFlips},
        {"diagonal terms only", {{{0, Z}}, {{0, Z}, {2, Z}}}, Walk::SingleSiteFlips},
        {"TFIM in the x basis", {{{0, X}, {1, X}}, {{1, X}, {2, X}}, {{0, Z}}, {{1, Z}}, {{2, Z}}}, Walk::FewSiteFlips},
        {"pairs beside single sites", {{{0, X}, {2, Y}}, {{1, X}}}, Walk::FewSiteFlips},
        {"three sites in one flip", {{{0, X}, {1, X}, {2, X}}}, Walk::SplitTree},
        {"two terms on one site's flip", {{{0, X}}, {{0, X}, {1, Z}}}, Walk::SplitTree},
        {"two terms on one pair's flip", {{{0, X}, {1, X}}, {{0, Y}, {1, Y}}}, Walk::SplitTree},
    };
    for (const Case& c : cases) {
        std::vector<core::HamiltonianTerm> terms;
        for (const Factors& factors : c.strings) {
            std::vector<core::PauliFactor> built;
            for (auto [site, pauli] : factors) built.push_back({core::SiteId::create(site), pauli});
            terms.push_back({Complex{1, 0}, *core::PauliString::create(std::move(built))});
        }
        auto op = FullBasisOperator::compile(*core::Hamiltonian::create(count(3), Complex{}, std::move(terms)));
        ASSERT_TRUE(op) << c.name;
        EXPECT_EQ(op->column_walk(), c.expected) << c.name;
    }
}

TEST(FullBasisOperator, KeepsTheDenseRouteRefusals) {
    auto h = *core::Hamiltonian::create(count(2), Complex{1, 0}, {});
    auto op = FullBasisOperator::compile(h);
    const std::vector<Complex> short_state(3);
    EXPECT_EQ(to_string(op->apply(short_state).error()), "expected length 4, received 3");
    const std::vector<Complex> bad{{1, 0}, {0, 0}, {std::nan(""), 0}, {0, INFINITY}};
    EXPECT_EQ(to_string(op->apply(bad).error()), "non-finite vector scalar at index 2: Complex { re: NaN, im: 0.0 }");
    // The inner product with the product refuses alike, the first non-finite element first.
    EXPECT_EQ(to_string(op->inner_with_applied(short_state).error()), "expected length 4, received 3");
    EXPECT_EQ(to_string(op->inner_with_applied(bad).error()),
              "non-finite vector scalar at index 2: Complex { re: NaN, im: 0.0 }");
    EXPECT_EQ(to_string(FullBasisOperator::compile(*core::Hamiltonian::create(count(32), {}, {})).error()),
              "exact dimension overflowed");
    EXPECT_EQ(to_string(FullBasisOperator::compile(*core::Hamiltonian::create(count(64), {}, {})).error()),
              "checked full basis dimension dimension overflowed");
}

TEST(FullBasisObservables, MatchTheDenseRoute) {
    std::mt19937_64 rng(13);
    for (int trial = 0; trial < 60; ++trial) {
        const auto sites = 1 + static_cast<std::uint32_t>(rng() % 6);
        const reference::ExactBasis basis = *reference::ExactBasis::full(count(sites));
        const auto state = random_state(rng, basis.dimension());
        for (core::PhysicalAxis axis : {core::PhysicalAxis::X, core::PhysicalAxis::Y, core::PhysicalAxis::Z}) {
            auto expected = reference::magnetization_expectation(axis, basis, state);
            auto actual = full_basis_magnetization(axis, sites, state);
            ASSERT_TRUE(expected && actual);
            EXPECT_TRUE(same_up_to_zero_sign(actual->total(), expected->total()));
            EXPECT_TRUE(same_up_to_zero_sign(actual->density(), expected->density()));
            const std::uint64_t first = rng() % (sites + 1), second = rng() % sites;
            auto expected_correlation = reference::correlation_expectation(axis, first, second, basis, state);
            auto actual_correlation = full_basis_correlation(axis, first, second, sites, state);
            ASSERT_EQ(expected_correlation.has_value(), actual_correlation.has_value());
            if (expected_correlation) {
                EXPECT_TRUE(same_up_to_zero_sign(*actual_correlation, *expected_correlation));
            } else {
                EXPECT_EQ(to_string(actual_correlation.error()), to_string(expected_correlation.error()));
            }
        }
    }
}

TEST(FullBasisObservables, KeepTheDenseRouteRefusals) {
    const std::vector<Complex> zero(4);
    const std::vector<Complex> wrong(3, Complex{1, 0});
    EXPECT_EQ(to_string(full_basis_magnetization(core::PhysicalAxis::X, 2, zero).error()),
              "invalid exact parameter state norm");
    EXPECT_EQ(to_string(full_basis_magnetization(core::PhysicalAxis::Z, 2, wrong).error()),
              "expected length 4, received 3");
    EXPECT_EQ(to_string(full_basis_correlation(core::PhysicalAxis::Z, 2, 0, 2, zero).error()),
              "invalid exact parameter correlation site");
    EXPECT_EQ(to_string(full_basis_correlation(core::PhysicalAxis::Z, 1, 1, 2, wrong).error()),
              "expected length 4, received 3");
    EXPECT_EQ(to_string(full_basis_correlation(core::PhysicalAxis::Z, 1, 1, 2, zero).error()),
              "invalid exact parameter state norm");
}

// The memory check of the ground state picks the real route's figure on this claim: it must never
// be made for a matrix with an imaginary part.
TEST(FullBasisOperator, ClaimsRealEntriesOnlyForRealMatrices) {
    std::mt19937_64 rng(41);
    int claimed = 0;
    for (int round = 0; round < 200; ++round) {
        const auto h = random_hamiltonian(rng, 1 + static_cast<std::uint32_t>(rng() % 5), rng() % 2 == 0);
        auto op = FullBasisOperator::compile(h);
        ASSERT_TRUE(op);
        std::vector<Complex> dense(op->dimension() * op->dimension());
        op->fill_dense(dense, /*zeroed=*/false);
        if (!op->has_real_entries()) continue;
        ++claimed;
        EXPECT_TRUE(std::ranges::all_of(dense, [](Complex entry) { return entry.im == 0.0; }));
    }
    EXPECT_GT(claimed, 10);
}

}  // namespace
}  // namespace vendrel::exact

// A matrix past 32 MiB is taken zeroed, as fresh pages left small (a sparse fill commits few of them);
// a smaller one is cleared by the fill and asked for as large pages.
TEST(DenseFillPlan, ZeroedFreshPagesOnlyPastTheMmapThreshold) {
    struct Case {
        std::uint64_t dimension;
        bool zeroed;
        vendrel::PageAdvice advice;
    };
    for (const Case c : {Case{1, false, vendrel::PageAdvice::Large}, Case{1448, false, vendrel::PageAdvice::Large},
                         Case{1449, true, vendrel::PageAdvice::Small}, Case{8192, true, vendrel::PageAdvice::Small}}) {
        const auto plan = vendrel::exact::DenseFillPlan::for_dimension(c.dimension);
        EXPECT_EQ(plan.bytes, c.dimension * c.dimension * 16) << c.dimension;
        EXPECT_EQ(plan.zeroed, c.zeroed) << c.dimension;
        EXPECT_EQ(plan.advice, c.advice) << c.dimension;
    }
}
