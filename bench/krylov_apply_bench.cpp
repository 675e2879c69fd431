// Times the matrix-free model operators' products against one streaming pass over the same vectors.
//
//   vendrel_krylov_apply_bench            20, 22 and 24 sites
//   vendrel_krylov_apply_bench quick      16 and 18 sites, for a smoke run
//
// Times are the calling thread's CPU time (best of a few runs), so that a machine shared with other
// work still gives comparable figures; the ratio is product time over the time of one streaming pass
// (read x, write y) over vectors of the same size.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "krylov/model_operators.hpp"
#include "krylov/observables.hpp"

namespace {

namespace krylov = vendrel::krylov;

double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

template <class F>
double best_of(int repeats, F&& call) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const double start = thread_seconds();
        call();
        best = std::min(best, thread_seconds() - start);
    }
    return best;
}

std::vector<double> ring(std::uint64_t n) {
    std::vector<double> couplings(n * n, 0.0);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t j = (i + 1) % n;
        couplings[i * n + j] = 1.0;
        couplings[j * n + i] = 1.0;
    }
    return couplings;
}

vendrel::core::SiteCount count(std::uint64_t n) { return *vendrel::core::SiteCount::create(n); }

// The floor: read x once, write y once (y = 2 x), as a product does at the least.
double streaming_pass(const std::vector<double>& x, std::vector<double>& y) {
    return best_of(5, [&] {
        const double* in = x.data();
        double* out = y.data();
        for (std::size_t i = 0; i < x.size(); ++i) out[i] = 2.0 * in[i];
        asm volatile("" ::"r"(out) : "memory");
    });
}

void bench(const std::string& name, const krylov::SpinOperator& op, std::size_t width) {
    const std::size_t length = op.dimension() * width;
    std::vector<double> x(length), y(length);
    for (std::size_t i = 0; i < length; ++i) x[i] = 1.0 / static_cast<double>(i % 97 + 1);
    const double floor = streaming_pass(x, y);
    const double product = best_of(3, [&] { op.apply(x, y, width); });
    std::printf("%-34s %10zu %6zu %10.1f %10.1f %7.2f\n", name.c_str(), op.dimension(), width, product * 1e3,
                floor * 1e3, product / floor);
}

void bench_observables(std::uint64_t n) {
    std::vector<double> state(std::size_t{1} << n);
    for (std::size_t i = 0; i < state.size(); ++i) state[i] = 1.0 / static_cast<double>(i % 89 + 1);
    std::vector<double> copy(state.size());
    const double floor = streaming_pass(state, copy);
    for (const auto axis : {vendrel::core::PhysicalAxis::Z, vendrel::core::PhysicalAxis::X}) {
        const double time = best_of(2, [&] {
            auto moments = krylov::axis_moments(*krylov::FullSector::create(n), state, 1, axis);
            asm volatile("" ::"r"(&moments) : "memory");
        });
        std::printf("axis moments %s, %2llu sites %21s %10.1f %10.1f %7.2f\n", std::string(as_str(axis)).c_str(),
                    static_cast<unsigned long long>(n), "", time * 1e3, floor * 1e3, time / floor);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::string_view(argv[1]) == "quick";
    const std::vector<std::uint64_t> sizes = quick ? std::vector<std::uint64_t>{16, 18}
                                                   : std::vector<std::uint64_t>{20, 22, 24};
    std::printf("%-34s %10s %6s %10s %10s %7s\n", "operator", "dimension", "width", "apply ms", "pass ms", "ratio");
    for (const std::uint64_t n : sizes) {
        const std::vector<double> fields(n, 1.0);
        const std::string sites = std::to_string(n) + " sites";
        for (const std::size_t width : {1u, 2u}) {
            bench("tfim z ring, " + sites, *krylov::tfim_operator(count(n), ring(n), fields, "z", std::nullopt), width);
        }
        bench("tfim x ring, " + sites, *krylov::tfim_operator(count(n), ring(n), fields, "x", std::nullopt), 1);
        bench("tfim z ring even parity, " + sites,
              *krylov::tfim_operator(count(n), ring(n), fields, "z", krylov::Parity::Even), 1);
        bench("heisenberg ring, " + sites, *krylov::heisenberg_operator(count(n), ring(n), std::nullopt), 1);
        bench("heisenberg ring weight n/2, " + sites, *krylov::heisenberg_operator(count(n), ring(n), n / 2), 1);
        bench("rydberg ring, " + sites,
              *krylov::rydberg_operator(count(n), ring(n), std::vector<double>(n, 1.0), std::vector<double>(n, 0.5)),
              1);
        bench_observables(n);
    }
    return 0;
}
