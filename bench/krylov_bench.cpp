// The Krylov eigensolver and time evolution on a transverse-field Ising ring applied row by row:
// applications, time, and the share of the time spent outside the operator.
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include <vector>

#include "krylov/lowest_eigenpairs.hpp"
#include "krylov/time_evolution.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// -J sum Z_i Z_i+1 - h sum X_i on a ring of n sites in the z basis, site i bit i; counts its time.
class IsingRing final : public vendrel::krylov::SymmetricOperator {
public:
    // The site count n, coupling J and field h. The dimension is 2^n, one amplitude per bit
    // string.
    IsingRing(unsigned sites, double coupling, double field) : n_(sites), j_(coupling), h_(field) {}
    std::size_t dimension() const noexcept override { return std::size_t{1} << n_; }
    // The triangle inequality gives this bound: n bond terms of norm |J| plus n field terms of
    // norm |h|.
    double norm_bound() const noexcept override { return n_ * (std::fabs(j_) + std::fabs(h_)); }
    // `x` and `y` hold `width` vectors interleaved, with component s of vector c at s * width + c.
    // The time spent inside is added to `seconds`.
    void apply(std::span<const double> x, std::span<double> y, std::size_t width) const override {
        const auto start = Clock::now();
        const std::size_t d = dimension();
        const std::uint64_t mask = d - 1;
        for (std::size_t s = 0; s < d; ++s) {
            // This rotates s right by one site: bit i of `rotated` is bit i + 1 of s, and bit n -
            // 1 wraps round from bit 0 to close the ring.
            const std::uint64_t rotated = ((s >> 1) | (s << (n_ - 1))) & mask;
            // Each set bit of s ^ rotated is an anti-aligned bond, so aligned minus anti-aligned
            // bonds is n - 2 * count. For n = 3 and s = 011, rotated is 101 and s ^ rotated is
            // 110, giving 3 - 4 = -1.
            const double bonds = static_cast<double>(n_) - 2.0 * std::popcount(s ^ rotated);
            for (std::size_t c = 0; c < width; ++c) {
                double sum = -j_ * bonds * x[s * width + c];
                // Flipping bit i is X_i acting on basis state s, so each of the n neighbouring
                // states contributes -h times its amplitude.
                for (unsigned i = 0; i < n_; ++i) sum = sum - h_ * x[(s ^ (std::size_t{1} << i)) * width + c];
                y[s * width + c] = sum;
            }
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    // The field is mutable so the const apply can accumulate into it. Callers read it after a
    // solve or evolution to split operator time from the rest.
    mutable double seconds = 0.0;

private:
    unsigned n_;
    double j_;
    double h_;
};

}  // namespace

// A real-time quench from |+...+> to time `last`: the evolution's cost per application outside the operator.
int evolve(unsigned sites, double last) {
    const IsingRing op(sites, 1.0, 0.6);
    const std::size_t d = op.dimension();
    // Complex amplitudes are stored as interleaved real and imaginary parts, hence 2 * d doubles.
    // Only the real parts are set, each to 1/sqrt(d), giving the normalized |+...+>.
    std::vector<double> state(2 * d, 0.0);
    for (std::size_t b = 0; b < d; ++b) state[2 * b] = 1.0 / std::sqrt(static_cast<double>(d));
    std::vector<double> out(2 * d);
    // There is a single target time, so the report's last entry carries the whole evolution's
    // steps and applications.
    const std::vector<double> times = {last};
    const auto start = Clock::now();
    const auto report = vendrel::krylov::evolve_states(op, state, times, vendrel::krylov::EvolutionOptions{}, out);
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    if (!report) {
        std::printf("%s\n", vendrel::krylov::to_string(report.error()).c_str());
        return 1;
    }
    const double applications = static_cast<double>(report->times.back().applications);
    // The overhead per application is (total - operator) / applications. For example, 2.0 s total
    // with 1.5 s in the operator over 1000 applications prints 0.50 ms.
    std::printf(
        "evolve sites %u to t %g: %llu steps, %.0f applications, %.2f s (operator %.2f s; the rest %.2f ms "
        "per application)\n",
        sites, last, static_cast<unsigned long long>(report->times.back().steps), applications, total, op.seconds,
        1e3 * (total - op.seconds) / applications);
    return 0;
}

// krylov_bench [sites=20] [k=1] [basis_size=0] [field=1], or krylov_bench evolve [sites=20] [time=2]
int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "evolve") {
        return evolve(argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 20, argc > 3 ? std::atof(argv[3]) : 2.0);
    }
    const unsigned sites = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 20;
    vendrel::krylov::EigenpairOptions options;
    options.k = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 1;
    options.basis_size = argc > 3 ? static_cast<std::size_t>(std::atoi(argv[3])) : 0;
    const double field = argc > 4 ? std::atof(argv[4]) : 1.0;
    const IsingRing op(sites, 1.0, field);
    // Both the basis size and the peak bytes are optional results. When either is absent, the line
    // prints m 0 or peak 0.0 MiB.
    const auto m = vendrel::krylov::basis_size(op.dimension(), options);
    const auto bytes = vendrel::krylov::lowest_eigenpairs_peak_bytes(op.dimension(), options);
    const auto start = Clock::now();
    const auto result = vendrel::krylov::lowest_eigenpairs(op, options);
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    if (!result) {
        std::printf("%s\n", vendrel::krylov::to_string(result.error()).c_str());
        return 1;
    }
    // Matvecs counts the operator applications, so the operator's time and the remaining time are
    // each divided by it. Dividing bytes by 1 << 20 gives MiB.
    std::printf(
        "sites %u k %zu m %zu h %g: E0 %.15g, %llu applications, %.2f s (operator %.2f s, %.1f ms per "
        "application; the rest %.1f ms per application), peak %.1f MiB\n",
        sites, options.k, m ? *m : 0, field, result->values[0], static_cast<unsigned long long>(result->matvecs), total,
        op.seconds, 1e3 * op.seconds / static_cast<double>(result->matvecs),
        1e3 * (total - op.seconds) / static_cast<double>(result->matvecs),
        bytes ? static_cast<double>(*bytes) / (1 << 20) : 0.0);
    return 0;
}
