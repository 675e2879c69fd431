// Every loop whose length a caller sets asks the interrupt check in proportion to its work, and an
// interrupt anywhere in it unwinds with nothing leaked and nothing half-built left to the caller.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/interrupt.hpp"
#include "core/dense_couplings.hpp"
#include "core/hamiltonian.hpp"
#include "core/interactions.hpp"
#include "core/models.hpp"
#include "core/render.hpp"
#include "exact/dense_matrix.hpp"
#include "exact/eigensolver.hpp"
#include "exact/full_basis_operator.hpp"
#include "exact/reference/dense_expansion.hpp"
#include "exact/reference/exact_basis.hpp"
#include "exact/state_scaling.hpp"
#include "heap_tracking.hpp"
#include "variational/tdvp.hpp"

namespace vendrel {
namespace {

using core::Pauli;
using core::SiteId;

// The installed check counts its calls and says stop at call number `stop_at` (never when 0).
std::uint64_t check_calls = 0;
std::uint64_t stop_at = 0;

// Counts every call and reports stop once the count reaches stop_at. A stop_at of 0 never stops.
bool counting_check() noexcept {
    ++check_calls;
    return stop_at != 0 && check_calls >= stop_at;
}

// Dereferences without a check; callers pass only valid factor lists.
core::PauliString string(std::vector<core::PauliFactor> factors) {
    return *core::PauliString::create(std::move(factors));
}

// The transverse-field Ising chain on `sites` sites, as the model builders make it.
core::Hamiltonian ising_chain(std::uint64_t sites) {
    // Adds −0.5 X on each site and −1 ZZ on each neighbouring pair, with no wrap-around bond.
    std::vector<core::HamiltonianTerm> terms;
    for (std::uint32_t i = 0; i < sites; ++i) {
        terms.push_back({Complex{-0.5, 0.0}, string({{SiteId::create(i), Pauli::X}})});
        if (i + 1 < sites) {
            terms.push_back(
                {Complex{-1.0, 0.0}, string({{SiteId::create(i), Pauli::Z}, {SiteId::create(i + 1), Pauli::Z}})});
        }
    }
    return *core::Hamiltonian::create_hermitian(*core::SiteCount::create(sites), Complex{0.0, 0.0}, std::move(terms));
}

// A symmetric matrix with a zero diagonal, the form DenseCouplings accepts, with entries drawn
// from [-1, 1).
std::vector<double> symmetric_couplings(std::uint64_t n, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> values(n * n, 0.0);
    for (std::uint64_t i = 0; i < n; ++i) {
        for (std::uint64_t j = i + 1; j < n; ++j) values[i * n + j] = values[j * n + i] = unit(rng);
    }
    return values;
}

// The upper triangle is drawn and the lower triangle filled with conjugates. Diagonal imaginary
// parts are zero, and real = true makes every imaginary part zero.
std::vector<Complex> hermitian(std::uint64_t d, bool real, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<Complex> data(d * d);
    for (std::uint64_t r = 0; r < d; ++r) {
        for (std::uint64_t c = r; c < d; ++c) {
            const Complex value{unit(rng), real || r == c ? 0.0 : unit(rng)};
            data[r * d + c] = value;
            data[c * d + r] = conj(value);
        }
    }
    return data;
}

// One workload: its name, the least number of checks it must make, and the call that runs it.
struct Case {
    const char* what;
    // At least this many checks, about a third of what these sizes make: a loop that forgot to ask
    // brings the count down, whatever its size.
    std::uint64_t min_checks;
    std::function<void()> run;
};

// Each case runs three times: counting the checks, stopped at the middle one (it must throw
// Interrupted and leave the heap as it found it), and stopped at the first.
TEST(InterruptPolls, CallerSizedLoopsAskByWorkAndUnwindCleanly) {
    // A fixed seed keeps every workload, and so every check count, the same on each run.
    std::mt19937_64 rng(17);
    // 1024 sites gives a 1024 × 1024 coupling matrix for the dense check.
    const std::uint64_t sites = 1024;
    const std::vector<double> couplings = symmetric_couplings(sites, rng);
    const auto dense_couplings = *core::DenseCouplings::create(*core::SiteCount::create(400),
                                                               symmetric_couplings(400, rng));

    std::vector<core::InteractionTerm> table_terms;
    for (std::uint32_t i = 0; i < 300; ++i) {
        for (std::uint32_t j = i + 1; j < 300; ++j) {
            // Each bond is given as (j, i) with j > i, and the 44850 terms are then shuffled, so
            // create must order both the sites and the terms.
            table_terms.push_back(
                {*core::Bond::create(SiteId::create(j), SiteId::create(i)), core::InteractionChannel::ising_zz(), 0.5});
        }
    }
    std::shuffle(table_terms.begin(), table_terms.end(), rng);
    const auto table = *core::InteractionTable::create(*core::SiteCount::create(300), table_terms);
    const std::vector<double> fields(300, 0.25);

    std::vector<core::HamiltonianTerm> many_terms;
    for (std::uint32_t k = 0; k < 60000; ++k) {
        // second is first + 1 to first + 39, modulo 40, so it never equals first.
        const auto first = static_cast<std::uint32_t>(rng() % 40);
        const auto second = static_cast<std::uint32_t>((first + 1 + rng() % 39) % 40);
        many_terms.push_back({Complex{1.0 + k % 7, 0.0},
                              string({{SiteId::create(first), Pauli::Z}, {SiteId::create(second), Pauli::X}})});
    }
    std::vector<core::PauliFactor> many_factors;
    // 7 and 300007 share no factor, so the 300000 sites are all distinct but come out of order.
    for (std::uint32_t site = 0; site < 300000; ++site)
        many_factors.push_back({SiteId::create(site * 7 % 300007), Pauli::Y});
    // 1 << 21 bytes, 2 MiB of text to quote.
    const std::string long_text(1 << 21, 'a');

    const std::uint64_t qgt_parameters = 1024;
    std::vector<double> qgt_data(qgt_parameters * qgt_parameters);
    for (std::uint64_t r = 0; r < qgt_parameters; ++r) {
        // Diagonal 2 with off-diagonal 1e-4 gives a strongly diagonal QGT.
        for (std::uint64_t c = 0; c < qgt_parameters; ++c) qgt_data[r * qgt_parameters + c] = r == c ? 2.0 : 1e-4;
    }
    const auto qgt = *variational::DenseQgt::create(qgt_parameters, qgt_data);
    const std::vector<double> rhs(qgt_parameters, 1.0);
    // Per-sample inputs for the TDVP estimate: 400 samples by 300 parameters.
    const std::uint64_t samples = 400;
    const std::uint64_t parameters = 300;
    std::vector<double> weights(samples, 1.0);
    std::vector<Complex> energies(samples);
    std::vector<Complex> derivatives(samples * parameters);
    for (Complex& e : energies) e = Complex{static_cast<double>(rng() % 100) / 50.0, 0.5};
    for (Complex& d : derivatives) d = Complex{static_cast<double>(rng() % 100) / 50.0, 0.25};

    const core::Hamiltonian chain_9 = ising_chain(9);
    const core::Hamiltonian chain_18 = ising_chain(18);
    const auto basis_9 = *exact::reference::ExactBasis::full(*core::SiteCount::create(9));
    const auto matrix_512 = *exact::DenseMatrix::from_data(512, hermitian(512, false, rng));
    const auto complex_48 = *exact::DenseMatrix::from_data(48, hermitian(48, false, rng));
    const auto real_64 = *exact::DenseMatrix::from_data(64, hermitian(64, true, rng));
    const auto operator_10 = *exact::FullBasisOperator::compile(ising_chain(10));
    // 2^20 entries, a 1024 × 1024 matrix for the 10-site operator.
    std::vector<Complex> dense_10(std::size_t{1} << 20);
    // A 2^18-amplitude state for the 18-site chain.
    const std::vector<Complex> state_18(std::size_t{1} << 18, Complex{1.0, 0.0});

    // Each lambda discards its result, so only the checks made and the heap it leaves behind are
    // measured.
    const Case cases[] = {
        {"dense coupling check", 3,
         [&] { static_cast<void>(core::DenseCouplings::create(*core::SiteCount::create(sites), couplings)); }},
        {"couplings to interactions", 2,
         [&] {
             static_cast<void>(dense_couplings.to_interactions(core::InteractionChannel::rydberg_density_density()));
         }},
        {"interaction table", 5,
         [&] { static_cast<void>(core::InteractionTable::create(*core::SiteCount::create(300), table_terms)); }},
        {"tfim model", 4, [&] { static_cast<void>(core::tfim(table, fields, core::SimulationBasis::Z)); }},
        {"rydberg model", 30,
         [&] {
             const std::vector<double> omega(400, 1.0);
             static_cast<void>(core::rydberg(dense_couplings, omega, omega, core::SimulationBasis::Z));
         }},
        {"hamiltonian canonical form", 5,
         [&] {
             static_cast<void>(core::Hamiltonian::create(*core::SiteCount::create(40), Complex{0.0, 0.0}, many_terms));
         }},
        {"pauli string", 5, [&] { static_cast<void>(core::PauliString::create(many_factors)); }},
        {"quoted text", 10, [&] { static_cast<void>(core::quoted_text(long_text)); }},
        {"QGT check", 2, [&] { static_cast<void>(variational::DenseQgt::create(qgt_parameters, qgt_data)); }},
        // Every iteration asks, and each product of this P asks between its bands.
        {"QGT solve", 20, [&] { static_cast<void>(qgt.solve(rhs, 0.0, 1e-300, 10)); }},
        {"TDVP estimate", 8,
         [&] {
             static_cast<void>(variational::estimate_tdvp(weights, energies, derivatives, parameters,
                                                          variational::TDVPMode::RealTime));
         }},
        {"full basis", 15,
         [&] { static_cast<void>(exact::reference::ExactBasis::full(*core::SiteCount::create(16))); }},
        {"dense expansion", 1, [&] { static_cast<void>(exact::reference::dense_matrix(chain_9, basis_9)); }},
        {"Hermitian check", 2, [&] { static_cast<void>(matrix_512.validate_hermitian(1e-10)); }},
        {"dense product", 1,
         [&] {
             static_cast<void>(matrix_512.apply(std::vector<Complex>(512, Complex{1.0, 0.0})));
         }},
        {"eigensolver, complex", 20, [&] { static_cast<void>(exact::diagonalize_hermitian(complex_48)); }},
        {"eigensolver, real", 6, [&] { static_cast<void>(exact::diagonalize_hermitian(real_64)); }},
        {"full-basis dense fill", 2, [&] { operator_10.fill_dense(dense_10, false); }},
        // Fresh zeroed pages cost their clearing when first touched, however few entries a row writes.
        {"full-basis dense fill, zeroed storage", 2, [&] { operator_10.fill_dense(dense_10, true); }},
        {"state scaling", 4,
         [&] {
             // 2^20 amplitudes near 1e-200, far from unit size, so scale_to_unit_amplitudes works
             // on every entry.
             std::vector<Complex> state(std::size_t{1} << 20, Complex{1e-200, -3e-201});
             exact::scale_to_unit_amplitudes(state);
         }},
        {"full-basis product", 20,
         [&] {
             // The operator is compiled inside the run, so an interrupt during compiling must also
             // leave the heap balanced.
             auto op = *exact::FullBasisOperator::compile(chain_18);
             static_cast<void>(op.apply(state_18));
         }},
        {"full-basis expectation", 12,
         [&] {
             auto op = *exact::FullBasisOperator::compile(chain_18);
             static_cast<void>(op.inner_with_applied(state_18));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both globals are reset before each case, so counts never carry over between workloads.
        check_calls = 0;
        stop_at = 0;
        {
            // check_calls is read only after this scope closes and the run has finished.
            const InterruptCheckScope scope(&counting_check);
            c.run();
        }
        const std::uint64_t checks = check_calls;
        // A loop that never asks would bring the count below the case's floor.
        EXPECT_GE(checks, c.min_checks);
        // Stops at the middle check, then at the very first. checks / 2 + 1 is never 0, so both
        // runs are asked to stop.
        for (const std::uint64_t stop : {checks / 2 + 1, std::uint64_t{1}}) {
            check_calls = 0;
            stop_at = stop;
            // Heap bytes are taken just before the interrupted run, and the run must return the
            // heap to this value.
            const std::size_t before = testing::heap_bytes_alive();
            bool interrupted = false;
            try {
                const InterruptCheckScope scope(&counting_check);
                c.run();
            } catch (const Interrupted&) {
                interrupted = true;
            }
            const std::size_t after = testing::heap_bytes_alive();
            EXPECT_TRUE(interrupted) << "stopped at check " << stop << " of " << checks;
            // A leak, or a half-built result left on the heap, shows as a difference here.
            EXPECT_EQ(after, before) << "stopped at check " << stop << " of " << checks;
        }
    }
    // Clears stop_at so that later tests are never stopped by a leftover value.
    stop_at = 0;
}

// The full-basis operator keeps its diagonal between products; an interrupt while it is being
// prepared must not leave a half-filled one for the next product to read.
TEST(InterruptPolls, InterruptedProductLeavesTheOperatorAsNew) {
    auto op = *exact::FullBasisOperator::compile(ising_chain(16));
    // A second operator that is never interrupted gives the reference result.
    auto fresh = *exact::FullBasisOperator::compile(ising_chain(16));
    std::vector<Complex> state(std::size_t{1} << 16);
    // Varied complex amplitudes, so every index of the product counts.
    for (std::size_t k = 0; k < state.size(); ++k) state[k] = Complex{std::cos(0.001 * k), std::sin(0.003 * k)};
    check_calls = 0;
    // Stops at the first check, during the first product on op.
    stop_at = 1;
    bool interrupted = false;
    try {
        const InterruptCheckScope scope(&counting_check);
        static_cast<void>(op.apply(state));
    } catch (const Interrupted&) {
        interrupted = true;
    }
    stop_at = 0;
    ASSERT_TRUE(interrupted);
    // After the interrupt, op's product must match the fresh operator's bit for bit, not just
    // within a tolerance.
    const auto again = op.apply(state);
    const auto expected = fresh.apply(state);
    ASSERT_TRUE(again && expected);
    ASSERT_EQ(again->size(), expected->size());
    for (std::size_t k = 0; k < expected->size(); ++k) {
        ASSERT_EQ((*again)[k].re, (*expected)[k].re) << k;
        ASSERT_EQ((*again)[k].im, (*expected)[k].im) << k;
    }
}

}  // namespace
}  // namespace vendrel
