// Inner loops of the full-basis operator: the diagonal entries of a block of rows, in a portable, an
// AVX2 and an AVX-512 table, the widest this processor runs used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/complex.hpp"
#include "common/kernel_tables.hpp"

namespace vendrel::exact::full_basis_kernels {

/// One compiled Pauli term: the sites it flips, the sites whose One bit contributes a factor -1 (Y
/// and Z), and its coefficient times pauli_phase for states of even and of odd parity on sign_sites:
/// the two values every entry of the term takes, multiplied once.
struct Term {
    std::uint64_t flip;
    std::uint64_t sign_sites;
    Complex scaled[2];
};

/// The rows of a diagonal block.
inline constexpr std::uint64_t kBlockRows = 8;

/// Per diagonal term, lane j all ones when row j of a block meets an odd number of its sign sites.
using BlockParity = std::array<std::int64_t, kBlockRows>;

/// The diagonal entries of the kBlockRows rows from `first` (a multiple of kBlockRows) into `out`:
/// entry j is `constant` plus the value of each of the `count` terms (which flip nothing) in row
/// first + j, added in term order, the rows side by side. `parity[t]` belongs to `terms[t]`.
using DiagonalBlockFn = void (*)(Complex constant, const Term* terms, const BlockParity* parity, std::size_t count,
                                 std::uint64_t first, Complex* out);

/// The routines for one instruction set.
struct Kernels {
    /// What the routines' code needs of the processor.
    InstructionSet instruction_set;
    DiagonalBlockFn diagonal_block;
    /// A short name for benchmarks and diagnostics ("avx2", "portable", ...).
    const char* name;
};

/// The tables built here: portable, and on x86 AVX2 and AVX-512.
[[nodiscard]] const KernelTables<Kernels>& tables();

/// The routines in use: the widest this processor runs within KernelRegistry::ceiling(), unless a
/// ScopedKernels is alive.
[[nodiscard]] inline const Kernels& best() { return tables().best(); }

/// Every table this processor runs, the portable one first and the preferred one last.
[[nodiscard]] inline std::span<const Kernels* const> available() { return tables().available(); }

/// While alive, best() returns the given table (one of available()). Meant for single-threaded use.
using ScopedKernels = KernelTables<Kernels>::Scoped;

}  // namespace vendrel::exact::full_basis_kernels
