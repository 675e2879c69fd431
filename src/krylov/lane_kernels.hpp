// Inner loops of the matrix-free products in index coordinates, 64 rows side by side, in a portable
// and an AVX2 table, the widest this processor runs used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/kernel_tables.hpp"
#include "krylov/compiled_hamiltonian.hpp"

namespace vendrel::krylov::lane_kernels {

/// The rows computed side by side.
inline constexpr std::uint64_t kLanes = 64;
inline constexpr std::uint64_t kLaneSites = 6;

/// A Hamiltonian in the coordinates of a sector whose indices are all numbers of `bits` bits (the full
/// basis, and each parity sector, of n - 1 bits): row i meets the column i ^ flip of each group, and
/// the diagonal terms' and groups' sign sites are read on i.
struct LaneSpace {
    std::uint64_t bits = 0;
    double constant = 0.0;
    std::vector<DiagonalTerm> diagonal;
    std::vector<FlipGroup> groups;
    /// The leading diagonal terms on index bits at or above kLaneSites only: one sum per block.
    std::size_t shared_terms = 0;
    /// For each later diagonal term: its value in each of the kLanes lowest indices, then the same
    /// negated (for blocks whose higher bits hold an odd number of its sign sites).
    std::vector<double> lane_values;
};

// The parity of a word by folding (the baseline x86-64 has no population count), and of a number
// below 64 by one shift of a constant whose bit v is the parity of v.
[[nodiscard]] inline bool odd_parity(std::uint64_t bits) noexcept {
    bits ^= bits >> 32;
    bits ^= bits >> 16;
    bits ^= bits >> 8;
    bits ^= bits >> 4;
    return ((0x6996u >> (bits & 0xFu)) & 1u) != 0;
}
static_assert(kLanes == 64);
[[nodiscard]] inline bool odd_lane_parity(std::uint64_t lane_bits) noexcept {
    return ((0x6996966996696996ULL >> lane_bits) & 1u) != 0;
}

/// y = H x on all 2^bits rows, `width` values per row: each row the diagonal product, then its groups
/// in order (entries exactly zero skipped). Polls for interrupts.
using LaneRowsFn = void (*)(const LaneSpace& space, std::size_t width, std::uint64_t dimension, const double* x,
                            double* y);

/// The routines for one instruction set.
struct Kernels {
    InstructionSet instruction_set;
    LaneRowsFn lane_rows;
    const char* name;
};

/// The tables built here: portable, and on x86 AVX2.
[[nodiscard]] const KernelTables<Kernels>& tables();

/// The routines in use: the widest this processor runs, unless a ScopedKernels is alive.
[[nodiscard]] inline const Kernels& best() { return tables().best(); }

/// Every table this processor runs, the portable one first and the preferred one last.
[[nodiscard]] inline std::span<const Kernels* const> available() { return tables().available(); }

/// While alive, best() returns the given table (one of available()). Meant for single-threaded use.
using ScopedKernels = KernelTables<Kernels>::Scoped;

}  // namespace vendrel::krylov::lane_kernels
