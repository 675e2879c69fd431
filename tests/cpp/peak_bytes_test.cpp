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

#include "exact/dense_matrix.hpp"
#include "exact/eigensolver.hpp"
#include "heap_tracking.hpp"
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
    for (const variational::kernels::Kernels* table : variational::kernels::available()) {
        const variational::kernels::ScopedKernels scope(*table);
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

TEST(PeakBytes, EstimateBoundsEverythingButTheCallersArrays) {
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    struct Size {
        std::uint64_t samples;
        std::uint64_t parameters;
    };
    // Chunks of 256 samples (small P), of 32768 / stride, and of 16 (large P).
    for (const Size size : {Size{1, 1}, Size{300, 5}, Size{1000, 40}, Size{70, 300}, Size{20, 700}, Size{5, 2100}}) {
        const std::uint64_t n = size.samples;
        const std::uint64_t p = size.parameters;
        std::vector<double> weights(n);
        std::vector<Complex> energies(n);
        std::vector<Complex> derivatives(n * p);
        for (double& weight : weights) weight = 1.0 + unit(rng) / 2.0;
        for (Complex& energy : energies) energy = Complex{unit(rng), unit(rng)};
        for (Complex& element : derivatives) element = Complex{unit(rng), unit(rng)};
        for (const variational::kernels::Kernels* table : variational::kernels::available()) {
            const variational::kernels::ScopedKernels scope(*table);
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
