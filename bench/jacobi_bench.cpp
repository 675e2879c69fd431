// Times the Jacobi eigensolver, with each kernel table this processor runs, against its step-by-step reference.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "exact/dense_matrix.hpp"
#include "exact/eigensolver.hpp"
#include "exact/eigensolver_kernels.hpp"
#include "exact/reference/eigensolver.hpp"
#include "tfim_chain.hpp"

namespace {

using namespace vendrel;

// An open chain with couplings and fields drawn from [0.5, 1.5), couplings first, in the z basis.
exact::DenseMatrix tfim_chain(std::uint32_t sites, std::mt19937_64& rng) {
    // Each coupling and field is an independent draw from [0.5, 1.5). The generator is shared
    // across sizes, so a size's matrix depends on every earlier draw.
    std::uniform_real_distribution<double> draw(0.5, 1.5);
    // An open chain of `sites` sites has sites - 1 bonds. main starts at two sites, so there is
    // always at least one bond.
    std::vector<double> couplings(sites - 1), fields(sites);
    for (double& coupling : couplings) coupling = draw(rng);
    for (double& field : fields) field = draw(rng);
    return bench::tfim_chain(couplings, fields);
}

// The best of `repeats` runs, in milliseconds.
template <class F>
double best_milliseconds(int repeats, F&& run) {
    // The start value is far above any real time, so the first run always becomes the best so far.
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        // Keeping the minimum rather than the mean discards runs that other work on the machine
        // slowed down.
        best = std::min(best, elapsed.count());
    }
    return best;
}

bool same_bits(double a, double b) {
    // Equal bit patterns match. +0.0 and -0.0 are also accepted as equal, even though their bits
    // differ.
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (a == 0.0 && b == 0.0);
}

// Values, residuals and every real and imaginary vector component must match bit for bit. The
// first mismatch returns false.
bool same_spectrum(const exact::Eigensystem& a, const exact::Eigensystem& b) {
    if (a.values.size() != b.values.size()) return false;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        if (!same_bits(a.values[i], b.values[i]) || !same_bits(a.residuals[i], b.residuals[i])) return false;
        for (std::size_t k = 0; k < a.vectors[i].size(); ++k) {
            if (!same_bits(a.vectors[i][k].re, b.vectors[i][k].re) ||
                !same_bits(a.vectors[i][k].im, b.vectors[i][k].im)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint32_t max_sites = argc > 1 ? static_cast<std::uint32_t>(std::atoi(argv[1])) : 8;
    // Above 7 sites (dimension 128), the step-by-step reference is not run.
    const std::uint32_t max_reference_sites = 7;
    const auto tables = exact::eigensolver_kernels::available();
    std::printf("kernels: %s (the widest this processor runs)\n", exact::eigensolver_kernels::best().name);
    std::printf("%5s %6s %14s", "sites", "dim", "reference ms");
    for (const exact::eigensolver_kernels::Kernels* table : tables) {
        std::printf(" %12s", (std::string(table->name) + " ms").c_str());
    }
    std::printf(" %9s %10s\n", "speedup", "same bits");
    // A fixed seed gives the same sequence of matrices on every run, so tables from separate runs
    // can be compared.
    std::mt19937_64 rng(2024);
    for (std::uint32_t sites = 2; sites <= max_sites; ++sites) {
        const exact::DenseMatrix matrix = tfim_chain(sites, rng);
        // Repeats shrink as sizes grow: 50 up to 5 sites, 5 at 6 and 7 sites, and 3 beyond.
        const int repeats = sites <= 5 ? 50 : (sites <= 7 ? 5 : 3);
        // Every table's solve, the preferred one last.
        std::vector<exact::Eigensystem> fast(tables.size());
        std::vector<double> fast_ms(tables.size());
        for (std::size_t t = 0; t < tables.size(); ++t) {
            // The solve timed in this iteration runs with table t in force for the lifetime of
            // `scope`.
            const exact::eigensolver_kernels::ScopedKernels scope(*tables[t]);
            fast_ms[t] = best_milliseconds(repeats, [&] { fast[t] = *exact::diagonalize_hermitian(matrix); });
        }
        bool tables_agree = true;
        // Every table is checked against the last, preferred one. The last table compared with
        // itself always passes.
        for (const exact::Eigensystem& other : fast) tables_agree = tables_agree && same_spectrum(other, fast.back());
        std::printf("%5u %6llu", sites, static_cast<unsigned long long>(matrix.dimension()));
        // Without a reference, the reference and speedup columns print "-". The last column then
        // tells only whether the tables agree with each other.
        if (sites > max_reference_sites) {
            std::printf(" %14s", "-");
            for (const double ms : fast_ms) std::printf(" %12.3f", ms);
            std::printf(" %9s %10s\n", "-", tables_agree ? "tables" : "NO");
            continue;
        }
        exact::Eigensystem reference;
        const double reference_ms = best_milliseconds(
            sites <= 5 ? repeats : 1, [&] { reference = *exact::reference::diagonalize_hermitian(matrix); });
        std::printf(" %14.3f", reference_ms);
        for (const double ms : fast_ms) std::printf(" %12.3f", ms);
        // Speedup is the reference time over the preferred table's time: 120 ms against 4 ms
        // prints 30.0. "yes" needs every table to agree and the preferred table to match the
        // reference bit for bit.
        std::printf(" %9.1f %10s\n", reference_ms / fast_ms.back(),
                    tables_agree && same_spectrum(fast.back(), reference) ? "yes" : "NO");
    }
    return 0;
}
