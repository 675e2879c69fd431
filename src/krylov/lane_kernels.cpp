// Inner loops of the matrix-free products, written once and built as a portable and an AVX2 table.
#include "krylov/lane_kernels.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/work_poll.hpp"

namespace vendrel::krylov::lane_kernels {

namespace {

namespace portable {
#include "krylov/lane_kernel_bodies.inc"
}  // namespace portable

#if VENDREL_X86_KERNELS
VENDREL_TARGET_AVX2_BEGIN
namespace avx2 {
#include "krylov/lane_kernel_bodies.inc"
}  // namespace avx2
VENDREL_TARGET_END
#endif

constexpr Kernels kPortable{
    .instruction_set = InstructionSet::portable,
    .lane_rows = portable::lane_rows_any_width,
    .name = "portable",
};

#if VENDREL_X86_KERNELS
constexpr Kernels kAvx2{
    .instruction_set = InstructionSet::avx2,
    .lane_rows = avx2::lane_rows_any_width,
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

}  // namespace vendrel::krylov::lane_kernels
