// Times the eigensolver against its data-movement floor: the pivot sequence of a real solve, replayed
// on the best layout with nothing but each rotation's angle, arithmetic and memory traffic.
//
// Usage: vendrel_replay_bench [first sites] [last sites] [rounds]. Per size, the pivots of the ground
// state's solve are logged once (untimed) and replayed once to check that the replay has the solver's
// bits; then each round times a whole diagonalize_hermitian call and a replay (setup included), in an
// order that turns each round, and each side reports its best round. One line per size:
// sites dim rotations solver_ms floor_ms ratio same_bits.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "exact/block_rotations.hpp"
#include "exact/dense_matrix.hpp"
#include "exact/eigensolver.hpp"
#include "tfim_chain.hpp"
#include "tiled_replay.hpp"

namespace {

using namespace vendrel;

double thread_milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// The processor time this thread spends in `run`: on a shared machine, time spent waiting for a core
// does not count (what the other processes do to the caches still does).
template <class F>
double milliseconds(F&& run) {
    const double start = thread_milliseconds();
    run();
    return thread_milliseconds() - start;
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The pivots the solver's real route takes on this matrix, and whether the replay ends on its bits.
struct Logged {
    std::vector<exact::Pivot> pivots;
    bool same_bits;
};

Logged log_pivots(const exact::DenseMatrix& matrix) {
    const std::uint64_t n = matrix.dimension();
    const auto entry = [&](std::uint64_t r, std::uint64_t c) { return matrix.data()[r * n + c].re; };
    WorkPoll poll;
    if (exact::detail::CoupledBlocks::find(n, entry, poll).count() != 1) {
        std::fprintf(stderr, "the replay wants a matrix of one coupled block\n");
        std::exit(1);
    }
    Logged logged;
    exact::detail::TrackedRotations solve(n, entry);
    const auto budget = exact::embedding_size(n)->max_iterations / 2;
    if (!solve.run(budget, [&](const exact::Pivot& pivot) { logged.pivots.push_back(pivot); })) {
        std::fprintf(stderr, "the solve did not converge\n");
        std::exit(1);
    }
    bench::TiledReplay replay(n, entry);
    replay.run(logged.pivots);
    logged.same_bits = true;
    for (std::uint64_t i = 0; i < n; ++i)
        logged.same_bits = logged.same_bits && same_bits(replay.diagonal(i), solve.diagonal(i));
    for (std::uint64_t i = 0; i < n && logged.same_bits; ++i) {
        const double* ours = replay.vector(i);
        const std::vector<double> kept(ours, ours + n);
        const double* theirs = solve.vector(i);
        for (std::uint64_t k = 0; k < n; ++k) logged.same_bits = logged.same_bits && same_bits(kept[k], theirs[k]);
    }
    return logged;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint32_t first = argc > 1 ? static_cast<std::uint32_t>(std::atoi(argv[1])) : 6;
    const std::uint32_t last = argc > 2 ? static_cast<std::uint32_t>(std::atoi(argv[2])) : 10;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    std::printf("%5s %6s %10s %12s %12s %7s %9s\n", "sites", "dim", "rotations", "solver_ms", "floor_ms", "ratio",
                "same_bits");
    for (std::uint32_t sites = std::max(first, 1u); sites <= last; ++sites) {
        // The open chain with J = h = 1 in the z basis: the ground-state benchmark's input.
        const exact::DenseMatrix matrix = bench::tfim_chain(std::vector<double>(sites - 1, 1.0),
                                                            std::vector<double>(sites, 1.0));
        const std::uint64_t n = matrix.dimension();
        const Logged logged = log_pivots(matrix);
        const auto entry = [&](std::uint64_t r, std::uint64_t c) { return matrix.data()[r * n + c].re; };
        // Short sizes repeat within a round, so that a round lasts at least a few milliseconds.
        const int repeats = sites <= 6 ? 8 : (sites <= 7 ? 2 : 1);
        double solver = 1e300, floor = 1e300;
        const auto time_solver = [&] {
            solver = std::min(solver, milliseconds([&] {
                                          for (int r = 0; r < repeats; ++r)
                                              static_cast<void>(exact::diagonalize_hermitian(matrix));
                                      }) / repeats);
        };
        const auto time_floor = [&] {
            floor = std::min(floor, milliseconds([&] {
                                        for (int r = 0; r < repeats; ++r) {
                                            bench::TiledReplay replay(n, entry);
                                            replay.run(logged.pivots);
                                        }
                                    }) / repeats);
        };
        for (int round = 0; round < rounds; ++round) {
            if (round % 2 == 0) {
                time_solver();
                time_floor();
            } else {
                time_floor();
                time_solver();
            }
        }
        std::printf("%5u %6llu %10zu %12.3f %12.3f %7.2f %9s\n", sites, static_cast<unsigned long long>(n),
                    logged.pivots.size(), solver, floor, solver / floor, logged.same_bits ? "yes" : "NO");
        std::fflush(stdout);
    }
    return 0;
}
