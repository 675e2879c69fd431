// Inner loops of the Jacobi eigensolver, written once and built twice, as a portable table and an AVX2 one.
// Every lane does exactly the scalar arithmetic, in the scalar order, with separate multiplies and adds
// (never fused), so both tables give the same bits.
#include "exact/eigensolver_kernels.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#if VENDREL_X86_KERNELS
#include <immintrin.h>
#endif

namespace vendrel::exact::kernels {

namespace {

// Four doubles; the compiler maps them on two SSE2 registers or one AVX register.
typedef double Quad __attribute__((vector_size(32)));
typedef std::int64_t QuadMask __attribute__((vector_size(32)));
// One record: an entry and its mirror.
typedef double RecordPair __attribute__((vector_size(16)));

// The tiles a rotation reads one per tile row sit a tile row's length apart, a stride that changes from
// one tile row to the next and so escapes the hardware prefetcher: once the matrix outgrows the cache,
// each would cost a full memory latency. They are asked for this many tile rows (16 rows) ahead
// instead; bench/results.md has the distances that were measured.
constexpr std::size_t kPrefetchTileRows = 8;

// Each build: the lane operations that differ, then the bodies, compiled for its instruction set.

namespace portable {

// Bit j set when lane j of the comparison result is true.
[[gnu::always_inline]] inline unsigned mask_bits(QuadMask mask) {
#if VENDREL_X86_KERNELS
    // SSE2 is part of the x86-64 baseline: two halves.
    __m128d low, high;
    std::memcpy(&low, &mask, sizeof low);
    std::memcpy(&high, reinterpret_cast<const char*>(&mask) + sizeof low, sizeof high);
    return static_cast<unsigned>(_mm_movemask_pd(low) | (_mm_movemask_pd(high) << 2));
#else
    return static_cast<unsigned>((mask[0] != 0) | (mask[1] != 0) << 1 | (mask[2] != 0) << 2 | (mask[3] != 0) << 3);
#endif
}

// Lane by lane, candidate > best ? candidate : best: a NaN candidate compares false and leaves the lane
// as it was. The max instructions have exactly this rule, with one step of latency where a compare and
// a blend take two.
[[gnu::always_inline]] inline Quad larger_of(Quad candidate, Quad best) {
#if VENDREL_X86_KERNELS
    __m128d c[2], b[2], larger[2];
    std::memcpy(c, &candidate, sizeof c);
    std::memcpy(b, &best, sizeof b);
    larger[0] = _mm_max_pd(c[0], b[0]);
    larger[1] = _mm_max_pd(c[1], b[1]);
    Quad result;
    std::memcpy(&result, larger, sizeof result);
    return result;
#else
    return candidate > best ? candidate : best;
#endif
}

#include "exact/eigensolver_kernel_bodies.inc"
#include "exact/tracked_rotation_bodies.inc"

}  // namespace portable

#if VENDREL_X86_KERNELS
VENDREL_TARGET_AVX2_BEGIN
namespace avx2 {

// One AVX register: one instruction each.
[[gnu::always_inline]] inline unsigned mask_bits(QuadMask mask) {
    __m256d whole;
    std::memcpy(&whole, &mask, sizeof whole);
    return static_cast<unsigned>(_mm256_movemask_pd(whole));
}

[[gnu::always_inline]] inline Quad larger_of(Quad candidate, Quad best) {
    __m256d c, b;
    std::memcpy(&c, &candidate, sizeof c);
    std::memcpy(&b, &best, sizeof b);
    const __m256d larger = _mm256_max_pd(c, b);
    Quad result;
    std::memcpy(&result, &larger, sizeof result);
    return result;
}

#include "exact/eigensolver_kernel_bodies.inc"
#include "exact/tracked_rotation_bodies.inc"

}  // namespace avx2
VENDREL_TARGET_END
#endif

constexpr Kernels kPortable{
    .instruction_set = InstructionSet::portable,
    .largest_magnitude = portable::largest_magnitude_entry,
    .largest_in_pieces = portable::largest_in_pieces_entry,
    .rotate_pieces = portable::rotate_pieces_entry,
    .apply_rotations = portable::apply_rotations_entry,
    .rotate_tracked = portable::rotate_tracked_entry,
    .rescan_row = portable::rescan_row_entry,
    .project_out = portable::project_out_entry,
    .residual_sums = portable::residual_sums_entry,
    .name = "portable",
};

#if VENDREL_X86_KERNELS
constexpr Kernels kAvx2{
    .instruction_set = InstructionSet::avx2,
    .largest_magnitude = avx2::largest_magnitude_entry,
    .largest_in_pieces = avx2::largest_in_pieces_entry,
    .rotate_pieces = avx2::rotate_pieces_entry,
    .apply_rotations = avx2::apply_rotations_entry,
    .rotate_tracked = avx2::rotate_tracked_entry,
    .rescan_row = avx2::rescan_row_entry,
    .project_out = avx2::project_out_entry,
    .residual_sums = avx2::residual_sums_entry,
    .name = "avx2",
};
#endif

}  // namespace

const KernelTables<Kernels>& tables() {
#if VENDREL_X86_KERNELS
    static const KernelTables<Kernels> built{&kPortable, &kAvx2};
#else
    static const KernelTables<Kernels> built{&kPortable};
#endif
    return built;
}

LargestMagnitude largest_magnitude(const double* values, std::size_t length) {
    return best().largest_magnitude(values, length);
}

LargestMagnitude largest_in_pieces(const double* pieces, std::size_t count) {
    return best().largest_in_pieces(pieces, count);
}

RowMaxima rotate_pieces(double* x, double* y, std::size_t count, double c, double s) {
    return best().rotate_pieces(x, y, count, c, s);
}

void rotate_tracked(RotationState& state, std::size_t p, std::size_t q, double c, double s) {
    best().rotate_tracked(state, p, q, c, s);
}

void rescan_row(RotationState& state, std::size_t i) { best().rescan_row(state, i); }

void apply_rotations(double* block, const PlaneStep* steps, std::size_t count) {
    best().apply_rotations(block, steps, count);
}

void project_out(const double* v, double* lanes, std::size_t length, std::size_t lane_count, std::size_t lane_first,
                 std::size_t lane_end) {
    best().project_out(v, lanes, length, lane_count, lane_first, lane_end);
}

void residual_sums(const double* h, const double* lanes, const double* values, std::size_t length,
                   std::size_t lane_count, double* sums, std::size_t lane_first, std::size_t lane_end,
                   const std::uint64_t* indices, std::size_t index_count, std::size_t index_first,
                   std::size_t index_end) {
    best().residual_sums(h, lanes, values, length, lane_count, sums, lane_first, lane_end, indices, index_count,
                         index_first, index_end);
}

}  // namespace vendrel::exact::kernels
