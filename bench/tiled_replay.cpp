// One rotation of the tiled replay: the solver's arithmetic on 2 by 2 tiles of pairs, in a portable and
// an AVX2 build, the widest this processor runs used.
#include "tiled_replay.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/kernel_tables.hpp"

namespace vendrel::bench {

namespace {

typedef double Quad __attribute__((vector_size(32)));
typedef double Half __attribute__((vector_size(16)));

// The tiles of a replay, as the rotation needs them.
struct Tiles {
    double* base;
    const std::uint64_t* row;
    std::uint64_t count;
};

namespace portable {
#include "tiled_replay_bodies.inc"
}  // namespace portable

#if VENDREL_X86_KERNELS
VENDREL_TARGET_AVX2_BEGIN
namespace avx2 {
#include "tiled_replay_bodies.inc"
}  // namespace avx2
VENDREL_TARGET_END
#endif

// The widest build this processor runs. The angle stays outside it, in the caller, as in the solver:
// scalar code called from inside a wide build would run beside dirty upper register halves, which cost
// this replay twice its time.
using RotateTiles = void (*)(const Tiles&, double*, std::uint64_t, std::uint64_t, double, double);
const RotateTiles rotate_tiles = [] {
#if VENDREL_X86_KERNELS
    if (processor_runs(InstructionSet::avx2)) return &avx2::rotate_tiles_entry;
#endif
    return &portable::rotate_tiles_entry;
}();

}  // namespace

void TiledReplay::rotate(std::uint64_t p, std::uint64_t q) {
    const double* const pq = record(p, q);
    const auto [c, s] = exact::plane_rotation(diagonal_[p], diagonal_[q], pq[0]);
    rotate_tiles(Tiles{base_, tile_row_.data(), tiles_}, diagonal_.data(), p, q, c, s);
    vectors_.rotate(p, q, c, s);
}

}  // namespace vendrel::bench
