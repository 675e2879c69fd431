// Inner loops of the Jacobi eigensolver, written once and built twice, as a portable table and an AVX2 one.
// Every lane does exactly the scalar arithmetic, in the scalar order, with separate multiplies and adds
// (never fused), so both tables give the same bits.
#include "exact/eigensolver_kernels.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VENDREL_KERNELS_X86 1
#endif

namespace vendrel::exact::kernels {

namespace {

// Four doubles; the compiler maps them on two SSE2 registers or one AVX register.
typedef double Quad __attribute__((vector_size(32)));
typedef std::int64_t QuadMask __attribute__((vector_size(32)));
// One record: an entry and its mirror.
typedef double RecordPair __attribute__((vector_size(16)));

// The records a rotation reads one per row sit a row's length apart, a stride that changes from row to
// row and so escapes the hardware prefetcher: once the matrix outgrows the cache, each would cost a
// full memory latency. They are asked for this many rows ahead instead.
constexpr std::size_t kPrefetchRows = 8;

#ifdef VENDREL_KERNELS_X86

namespace baseline {
#define VENDREL_KERNELS_WIDE 0
#include "exact/eigensolver_kernels_body.inc"
#undef VENDREL_KERNELS_WIDE
}  // namespace baseline

#pragma GCC push_options
#pragma GCC target("avx2")
namespace wide {
#define VENDREL_KERNELS_WIDE 1
#include "exact/eigensolver_kernels_body.inc"
#undef VENDREL_KERNELS_WIDE
}  // namespace wide
#pragma GCC pop_options

#else

// Elsewhere the same bodies with plain scalar lanes make the portable table alone.
namespace baseline {
#define VENDREL_KERNELS_WIDE 0
#define VENDREL_KERNELS_NO_SIMD 1
#include "exact/eigensolver_kernels_body.inc"
#undef VENDREL_KERNELS_NO_SIMD
#undef VENDREL_KERNELS_WIDE
}  // namespace baseline

#endif

constexpr Kernels kPortable{
    .instruction_set = InstructionSet::portable,
    .largest_magnitude = baseline::largest_magnitude_entry,
    .largest_in_records = baseline::largest_in_records_entry,
    .rotate_records = baseline::rotate_records_entry,
    .apply_rotations = baseline::apply_rotations_entry,
    .rotate_records_above = baseline::rotate_records_above_entry,
    .rotate_records_between = baseline::rotate_records_between_entry,
    .project_out = baseline::project_out_entry,
    .residual_sums = baseline::residual_sums_entry,
    .name = "portable",
};

#ifdef VENDREL_KERNELS_X86
constexpr Kernels kAvx2{
    .instruction_set = InstructionSet::avx2,
    .largest_magnitude = wide::largest_magnitude_entry,
    .largest_in_records = wide::largest_in_records_entry,
    .rotate_records = wide::rotate_records_entry,
    .apply_rotations = wide::apply_rotations_entry,
    .rotate_records_above = wide::rotate_records_above_entry,
    .rotate_records_between = wide::rotate_records_between_entry,
    .project_out = wide::project_out_entry,
    .residual_sums = wide::residual_sums_entry,
    .name = "avx2",
};
#endif

}  // namespace

const KernelTables<Kernels>& tables() {
#ifdef VENDREL_KERNELS_X86
    static const KernelTables<Kernels> built{&kPortable, &kAvx2};
#else
    static const KernelTables<Kernels> built{&kPortable};
#endif
    return built;
}

LargestMagnitude largest_magnitude(const double* values, std::size_t length) {
    return best().largest_magnitude(values, length);
}

LargestMagnitude largest_in_records(const double* records, std::size_t count) {
    return best().largest_in_records(records, count);
}

RowMaxima rotate_records(double* x, double* y, std::size_t count, double c, double s) {
    return best().rotate_records(x, y, count, c, s);
}

std::size_t rotate_records_above(double* storage, const std::uint64_t* row_start, std::size_t end, std::size_t p,
                                 std::size_t q, double c, double s, const double* bound, std::uint64_t* flagged) {
    return best().rotate_records_above(storage, row_start, end, p, q, c, s, bound, flagged);
}

LargestMagnitude rotate_records_between(double* row_p, double* storage, const std::uint64_t* row_start,
                                        std::size_t first, std::size_t end, std::size_t q, double c, double s,
                                        const double* bound, std::uint64_t* flagged, std::size_t* flagged_count) {
    return best().rotate_records_between(row_p, storage, row_start, first, end, q, c, s, bound, flagged, flagged_count);
}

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
