// The peak-memory figures of the ground state, the QGT solve and the TDVP estimate against the heap
// actually used: this file replaces the global allocation functions of the test executable to count
// the bytes alive and their peak.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/dense_models.hpp"
#include "exact/dense_matrix.hpp"
#include "exact/eigensolver.hpp"
#include "heap_tracking.hpp"
#include "variational/sample_weights.hpp"
#include "variational/tdvp.hpp"
#include "variational/tdvp_kernels.hpp"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

// Every block carries its size in front, at the alignment operator new guarantees.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* allocate(std::size_t size) {
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const std::size_t now = live_bytes.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t seen = peak_bytes.load(std::memory_order_relaxed);
    while (now > seen && !peak_bytes.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {}
    return static_cast<char*>(block) + kHeader;
}

void release(void* pointer) noexcept {
    if (pointer == nullptr) return;
    void* block = static_cast<char*>(pointer) - kHeader;
    live_bytes.fetch_sub(*static_cast<std::size_t*>(block), std::memory_order_relaxed);
    std::free(block);
}

void* allocate_or_null(std::size_t size) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { release(pointer); }

namespace vendrel {

std::size_t testing::heap_bytes_alive() noexcept { return live_bytes.load(); }
void testing::reset_heap_peak() noexcept { peak_bytes.store(live_bytes.load()); }
std::size_t testing::heap_bytes_peak() noexcept { return peak_bytes.load(); }

namespace {

// The most heap bytes alive at once during `body`, above what was alive before it.
template <class Body>
std::size_t measured_peak(Body&& body) {
    const std::size_t before = live_bytes.load();
    peak_bytes.store(before);
    body();
    return peak_bytes.load() - before;
}

// A figure is a bound, and a close one: at least the measured peak, at most 10% and a few KiB above.
::testing::AssertionResult bounds_tightly(std::optional<std::uint64_t> figure, std::size_t measured) {
    if (!figure) return ::testing::AssertionFailure() << "no figure; measured " << measured;
    if (*figure < measured || *figure > measured + measured / 10 + 4096) {
        return ::testing::AssertionFailure() << "figure " << *figure << " for a measured peak of " << measured;
    }
    return ::testing::AssertionSuccess() << "figure " << *figure << ", measured " << measured;
}

enum class Entries { Complex, Real, RealDegenerate };

// A Hermitian d by d matrix: random with complex entries (the embedding route), random and real (the
// real route), or the identity, whose single degenerate eigenvalue puts all vectors in one window.
std::vector<Complex> hermitian(std::uint64_t d, Entries entries, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<Complex> data(d * d);
    for (std::uint64_t r = 0; r < d; ++r) {
        for (std::uint64_t c = r; c < d; ++c) {
            Complex value{0.0, 0.0};
            switch (entries) {
                case Entries::Complex:
                    value = Complex{unit(rng), r == c ? 0.0 : unit(rng)};
                    break;
                case Entries::Real:
                    value = Complex{unit(rng), 0.0};
                    break;
                case Entries::RealDegenerate:
                    value = Complex{r == c ? 1.0 : 0.0, 0.0};
                    break;
            }
            data[r * d + c] = value;
            data[c * d + r] = conj(value);
        }
    }
    return data;
}

// Each route's figure covers its peak tightly, from the entries' kind before the matrix exists and
// from the matrix itself after.
TEST(PeakBytes, GroundStateBoundsTheEigensolverAndItsMatrix) {
    std::mt19937_64 rng(7);
    for (const Entries entries : {Entries::Complex, Entries::Real, Entries::RealDegenerate}) {
        for (const std::uint64_t d : {1, 2, 9, 16, 17, 40, 96}) {
            SCOPED_TRACE("d=" + std::to_string(d) + " entries " + std::to_string(static_cast<int>(entries)));
            bool solved = false;
            std::optional<std::uint64_t> workspace;
            const std::size_t measured = measured_peak([&] {
                auto matrix = exact::DenseMatrix::from_data(d, hermitian(d, entries, rng));
                if (!matrix) return;
                workspace = exact::diagonalization_workspace_bytes(*matrix);
                const auto spectrum = exact::diagonalize_hermitian(*matrix);
                if (!spectrum) return;
                solved = static_cast<bool>(exact::GroundState::from_spectrum(*spectrum));
            });
            ASSERT_TRUE(solved);
            const auto kind = entries == Entries::Complex ? exact::MatrixEntries::Complex : exact::MatrixEntries::Real;
            const auto figure = exact::ground_state_peak_bytes(d, kind);
            ASSERT_TRUE(figure && workspace);
            const std::uint64_t with_matrix = *workspace + d * d * sizeof(Complex);
            // The matrix's own figure is its peak; the one from the size alone bounds every matrix of
            // that size, however its entries split it into blocks, and stays close to the peak of those
            // whose entries couple all indices (the random ones).
            EXPECT_TRUE(bounds_tightly(with_matrix, measured));
            EXPECT_GE(*figure, with_matrix);
            if (entries != Entries::RealDegenerate) {
                EXPECT_LE(*figure, with_matrix + with_matrix / 4 + 16384);
            }
        }
    }
}

std::vector<double> spd_matrix(std::uint64_t p, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> data(p * p);
    for (std::uint64_t r = 0; r < p; ++r) {
        for (std::uint64_t c = r; c < p; ++c) {
            const double value = r == c ? 2.0 : unit(rng) / static_cast<double>(p);
            data[r * p + c] = value;
            data[c * p + r] = value;
        }
    }
    return data;
}

// Small sizes pack S from the second product on, large ones read it in place; a tiny right-hand side
// is solved from a scaled copy. Every kernel table, since the padding follows the table.
TEST(PeakBytes, SolveBoundsCreateAndSolve) {
    std::mt19937_64 rng(8);
    for (const variational::tdvp_kernels::Kernels* table : variational::tdvp_kernels::available()) {
        const variational::tdvp_kernels::ScopedKernels scope(*table);
        for (const std::uint64_t p : {1, 3, 40, 300, 511, 512, 700}) {
            const std::vector<double> data = spd_matrix(p, rng);
            for (const double scale : {1.0, 1e-200}) {
                SCOPED_TRACE(std::string(table->name) + " P=" + std::to_string(p) + " rhs scale " +
                             std::to_string(scale));
                const std::vector<double> rhs(p, scale);
                bool solved = false;
                const std::size_t measured = measured_peak([&] {
                    auto qgt = variational::DenseQgt::create(p, std::vector<double>(data));
                    if (!qgt) return;
                    solved = static_cast<bool>(qgt->solve(rhs, 1e-3, 1e-300, 4));
                });
                ASSERT_TRUE(solved);
                EXPECT_TRUE(bounds_tightly(variational::solve_peak_bytes(p), measured));
            }
        }
    }
}

// N samples of P parameters: weights in [0.5, 1.5), energies and derivatives with parts in [-1, 1).
struct Samples {
    std::vector<double> weights;
    std::vector<Complex> energies;
    std::vector<Complex> derivatives;
};
Samples random_samples(std::uint64_t n, std::uint64_t p, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Samples samples{std::vector<double>(n), std::vector<Complex>(n), std::vector<Complex>(n * p)};
    for (double& weight : samples.weights) weight = 1.0 + unit(rng) / 2.0;
    for (Complex& energy : samples.energies) energy = Complex{unit(rng), unit(rng)};
    for (Complex& element : samples.derivatives) element = Complex{unit(rng), unit(rng)};
    return samples;
}

TEST(PeakBytes, EstimateBoundsEverythingButTheCallersArrays) {
    std::mt19937_64 rng(9);
    struct Size {
        std::uint64_t samples;
        std::uint64_t parameters;
    };
    // Chunks of 256 samples (small P), of 32768 / stride, and of 16 (large P).
    for (const Size size : {Size{1, 1}, Size{300, 5}, Size{1000, 40}, Size{70, 300}, Size{20, 700}, Size{5, 2100}}) {
        const std::uint64_t n = size.samples;
        const std::uint64_t p = size.parameters;
        const auto [weights, energies, derivatives] = random_samples(n, p, rng);
        for (const variational::tdvp_kernels::Kernels* table : variational::tdvp_kernels::available()) {
            const variational::tdvp_kernels::ScopedKernels scope(*table);
            SCOPED_TRACE(std::string(table->name) + " N=" + std::to_string(n) + " P=" + std::to_string(p));
            bool estimated = false;
            const std::size_t measured = measured_peak([&] {
                estimated = static_cast<bool>(variational::estimate_tdvp(weights, energies, derivatives, p,
                                                                         variational::TDVPMode::ImaginaryTime));
            });
            ASSERT_TRUE(estimated);
            EXPECT_TRUE(bounds_tightly(variational::estimate_peak_bytes(n, p), measured));
        }
    }
}

// The figures a call checks before it copies anything cover everything the call does in C++: its
// copies of the caller's arrays, the computation and the result rows it writes (the result arrays
// that Python builds from C++ values are counted in the figure too, so it is a bound, not a peak).
TEST(PeakBytes, CallFiguresBoundTheirWholeCalls) {
    std::mt19937_64 rng(10);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (const auto& [n, p] : {std::pair<std::uint64_t, std::uint64_t>{1, 1}, {300, 5}, {70, 300}, {5, 2100}}) {
        const auto [weights, energies, derivatives] = random_samples(n, p, rng);
        const variational::EstimatePlan plan{n, p};
        EXPECT_EQ(plan.derivative_count(), n * p);
        for (const bool in_place : {true, false}) {
            SCOPED_TRACE("N=" + std::to_string(n) + " P=" + std::to_string(p) + (in_place ? " in place" : " copied"));
            std::size_t checking = 0;
            bool estimated = false;
            const std::size_t measured = measured_peak([&] {
                const std::vector<double> weight_copy(weights);
                const std::vector<Complex> energy_copy(energies);
                const std::size_t before_check = live_bytes.load();
                auto checked = variational::normalise_samples(weight_copy, energy_copy, plan.derivative_count(), p);
                checking = peak_bytes.load() - before_check + n * (sizeof(double) + sizeof(Complex));
                if (!checked) return;
                std::vector<Complex> derivative_copy;
                if (!in_place) derivative_copy = derivatives;
                estimated = static_cast<bool>(variational::estimate_tdvp(*checked, energy_copy,
                                                                         in_place ? derivatives : derivative_copy, p,
                                                                         variational::TDVPMode::RealTime));
            });
            ASSERT_TRUE(estimated);
            EXPECT_GE(plan.sample_check_bytes().value(), checking);
            EXPECT_GE(plan.call_bytes(in_place).value(), measured);
        }
        EXPECT_EQ(plan.call_bytes(false).value() - plan.call_bytes(true).value(), n * p * sizeof(Complex));
    }
    for (const std::uint64_t p : {1, 40, 700}) {
        SCOPED_TRACE("P=" + std::to_string(p));
        const std::vector<double> data = spd_matrix(p, rng);
        const std::vector<double> rhs(p, 1.0);
        const std::size_t measured = measured_peak([&] {
            auto qgt = variational::DenseQgt::create(p, std::vector<double>(data));
            ASSERT_TRUE(qgt);
            auto solution = qgt->solve(rhs, 1e-3, 1e-300, 4);
            ASSERT_TRUE(solution);
            const std::vector<double> direction(solution->direction().begin(), solution->direction().end());
        });
        EXPECT_GE(variational::solve_call_bytes(p).value(), measured);
    }
    for (const std::uint64_t sites : {1, 2, 9, 60}) {
        SCOPED_TRACE("sites=" + std::to_string(sites));
        std::vector<double> couplings(sites * sites);
        for (std::uint64_t i = 0; i < sites; ++i) {
            for (std::uint64_t j = i + 1; j < sites; ++j)
                couplings[i * sites + j] = couplings[j * sites + i] = unit(rng);
        }
        const auto count = core::SiteCount::create(sites);
        ASSERT_TRUE(count);
        const std::size_t measured = measured_peak([&] {
            auto pairs = core::ising_pairs_from_dense(*count, std::vector<double>(couplings));
            ASSERT_TRUE(pairs);
            std::vector<std::uint32_t> rows(2 * pairs->size());
            std::vector<double> coefficients(pairs->size());
            core::write_pairs(*pairs, rows, coefficients);
        });
        // The result rows are counted at their full size beside the couplings' copy, which the pair list
        // outlives by less than that: a bound within a quarter.
        const std::uint64_t figure = core::ising_pairs_bytes(*count).value();
        EXPECT_GE(figure, measured);
        EXPECT_LE(figure, measured + measured / 4 + 4096);
    }
}

TEST(PeakBytes, FiguresThatCannotBeCountedAreNothing) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (const auto entries : {exact::MatrixEntries::Real, exact::MatrixEntries::Complex}) {
        EXPECT_FALSE(exact::ground_state_peak_bytes(std::uint64_t{1} << 30, entries));
        EXPECT_FALSE(exact::ground_state_peak_bytes(kMax, entries));
        EXPECT_TRUE(exact::ground_state_peak_bytes(std::uint64_t{1} << 20, entries));
        EXPECT_EQ(exact::ground_state_peak_bytes(0, entries), 0u);
    }
    EXPECT_FALSE(variational::solve_peak_bytes(std::uint64_t{1} << 31));
    EXPECT_FALSE(variational::solve_peak_bytes(kMax));
    EXPECT_TRUE(variational::solve_peak_bytes(std::uint64_t{1} << 28));
    EXPECT_FALSE(variational::estimate_peak_bytes(kMax, 1));
    EXPECT_FALSE(variational::estimate_peak_bytes(1, kMax));
    EXPECT_FALSE(variational::estimate_peak_bytes(1, std::uint64_t{1} << 31));
    EXPECT_TRUE(variational::estimate_peak_bytes(std::uint64_t{1} << 40, std::uint64_t{1} << 20));
}

}  // namespace
}  // namespace vendrel
