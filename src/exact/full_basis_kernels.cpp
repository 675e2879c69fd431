// Inner loops of the full-basis operator, written once and built as a portable, an AVX2 and an AVX-512 table.
#include "exact/full_basis_kernels.hpp"

#include <bit>
#include <cstring>

namespace vendrel::exact::full_basis_kernels {

namespace {

// The rows of a diagonal block side by side, one lane each.
typedef double BlockLanes __attribute__((vector_size(64)));
typedef std::int64_t BlockMask __attribute__((vector_size(64)));

// Each build: the body, compiled for its instruction set.

namespace portable {
#include "exact/full_basis_kernel_bodies.inc"
}  // namespace portable

#if VENDREL_X86_KERNELS
VENDREL_TARGET_AVX2_BEGIN
namespace avx2 {
#include "exact/full_basis_kernel_bodies.inc"
}  // namespace avx2
VENDREL_TARGET_END

VENDREL_TARGET_AVX512_BEGIN
namespace avx512 {
#include "exact/full_basis_kernel_bodies.inc"
}  // namespace avx512
VENDREL_TARGET_END
#endif

constexpr Kernels kPortable{
    .instruction_set = InstructionSet::portable,
    .diagonal_block = portable::diagonal_block,
    .name = "portable",
};

#if VENDREL_X86_KERNELS
constexpr Kernels kAvx2{
    .instruction_set = InstructionSet::avx2,
    .diagonal_block = avx2::diagonal_block,
    .name = "avx2",
};

constexpr Kernels kAvx512{
    .instruction_set = InstructionSet::avx512,
    .diagonal_block = avx512::diagonal_block,
    .name = "avx512",
};
#endif

}  // namespace

const KernelTables<Kernels>& tables() {
#if VENDREL_X86_KERNELS
    static const KernelTables<Kernels> built{&kPortable, &kAvx2, &kAvx512};
#else
    static const KernelTables<Kernels> built{&kPortable};
#endif
    return built;
}

}  // namespace vendrel::exact::full_basis_kernels
