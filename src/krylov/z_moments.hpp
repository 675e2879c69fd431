// The first and second Z moments of a state's probabilities, all sites and all pairs, in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/checked_count.hpp"

namespace vendrel::krylov {

/// Unnormalised sums over the basis states s of the probability p(s) = |amplitude(s)|^2: `total` is
/// sum p, `site[i]` is sum p z_i and `pair[i * n + j]` is sum p z_i z_j (i != j; the diagonal holds
/// `total`), with z_i = +1 when site i is Zero and -1 when One.
struct ZSums {
    double total = 0.0;
    std::vector<double> site;
    std::vector<double> pair;
};

/// The sites summed side by side: states come in blocks of 2^kZBlockSites sharing their higher sites.
inline constexpr std::uint64_t kZBlockSites = 8;

/// The Z sums of a full-basis state of `sites` sites, row-major with `width` values per row (1: real,
/// 2: complex interleaved; p is re^2 + im^2). One pass over the state in index order: each block of
/// 2^8 states adds its probabilities into a table indexed by the low sites, forms the block's total and
/// its signed sums per low site, and leaves the block total as the weight of its higher sites, whose
/// sums come from the same procedure applied to those weights (2^(n-8) of them). Every sum has one fixed
/// order, so the bits depend on the state alone. Polls for interrupts.
[[nodiscard]] ZSums z_sums(const double* state, std::uint64_t sites, std::size_t width);

/// The bytes z_sums allocates for `sites` sites: the weights of the higher sites at each level and the
/// result.
[[nodiscard]] CheckedCount z_sums_bytes(std::uint64_t sites) noexcept;

}  // namespace vendrel::krylov
