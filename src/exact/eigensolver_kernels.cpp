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

namespace vendrel::exact::eigensolver_kernels {

namespace {

#include "exact/eigensolver_kernel_builds.inc"

// The portable build of every routine, the table any processor can run, so tables() always has at
// least this entry.
constexpr Kernels kPortable{
    .instruction_set = InstructionSet::portable,
    .largest_magnitude = portable::largest_magnitude_entry,
    .apply_rotations = portable::apply_rotations_entry,
    .rotate_tracked = portable::rotate_tracked_entry,
    .rescan_row = portable::rescan_row_entry,
    .project_out = portable::project_out_entry,
    .residual_sums = portable::residual_sums_entry,
    .name = "portable",
};

#if VENDREL_X86_KERNELS
// The AVX2 build, compiled only when VENDREL_X86_KERNELS is set; best() picks it only on a
// processor that runs it, within the registry's ceiling.
constexpr Kernels kAvx2{
    .instruction_set = InstructionSet::avx2,
    .largest_magnitude = avx2::largest_magnitude_entry,
    .apply_rotations = avx2::apply_rotations_entry,
    .rotate_tracked = avx2::rotate_tracked_entry,
    .rescan_row = avx2::rescan_row_entry,
    .project_out = avx2::project_out_entry,
    .residual_sums = avx2::residual_sums_entry,
    .name = "avx2",
};
#endif

}  // namespace

// Builds the set once, on first call, as a function-local static, and lists the portable table
// first, then the AVX2 one.
const KernelTables<Kernels>& tables() {
#if VENDREL_X86_KERNELS
    static const KernelTables<Kernels> built{&kPortable, &kAvx2};
#else
    static const KernelTables<Kernels> built{&kPortable};
#endif
    return built;
}

// Each free routine below looks up best() again on every call, so a ScopedKernels alive at that
// moment redirects it to the chosen table.
LargestMagnitude largest_magnitude(const double* values, std::size_t length) {
    return best().largest_magnitude(values, length);
}

// Rotates the pair (p, q) and refreshes the row maxima and the lead, through whichever table is
// current.
void rotate_tracked(RotationState& state, std::size_t p, std::size_t q, double c, double s) {
    best().rotate_tracked(state, p, q, c, s);
}

void rescan_row(RotationState& state, std::size_t i) { best().rescan_row(state, i); }

// No per-step dispatch: all `count` steps go to one table's routine in a single call.
void apply_rotations(double* block, const PlaneStep* steps, std::size_t count) {
    best().apply_rotations(block, steps, count);
}

void project_out(const double* v, double* lanes, std::size_t length, std::size_t lane_count, std::size_t lane_first,
                 std::size_t lane_end) {
    best().project_out(v, lanes, length, lane_count, lane_first, lane_end);
}

// Passes all twelve arguments through unchanged; the lane and index ranges are split by the
// caller, not here.
void residual_sums(const double* h, const double* lanes, const double* values, std::size_t length,
                   std::size_t lane_count, double* sums, std::size_t lane_first, std::size_t lane_end,
                   const std::uint64_t* indices, std::size_t index_count, std::size_t index_first,
                   std::size_t index_end) {
    best().residual_sums(h, lanes, values, length, lane_count, sums, lane_first, lane_end, indices, index_count,
                         index_first, index_end);
}

}  // namespace vendrel::exact::eigensolver_kernels
