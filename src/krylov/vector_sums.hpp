// Dot products and norms of long vectors in one fixed summation order, the same bits on every machine.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>

namespace vendrel::krylov {

/// Elements summed in one block before blocks are combined; fixed, because the order of the sums is
/// part of the result's bits.
inline constexpr std::size_t kSumBlock = 4096;

namespace detail {

/// The sum of the products x[i] * y[i] for i in [begin, end): four running sums over the residues of i
/// modulo 4 (counted from begin), then (s0 + s1) + (s2 + s3).
[[nodiscard]] inline double block_dot(const double* x, const double* y, std::size_t count) noexcept {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        s0 += x[i] * y[i];
        s1 += x[i + 1] * y[i + 1];
        s2 += x[i + 2] * y[i + 2];
        s3 += x[i + 3] * y[i + 3];
    }
    if (i < count) s0 += x[i] * y[i];
    if (i + 1 < count) s1 += x[i + 1] * y[i + 1];
    if (i + 2 < count) s2 += x[i + 2] * y[i + 2];
    return (s0 + s1) + (s2 + s3);
}

/// Pairwise sum of the block sums of blocks [first, first + count): halves split at a power of two, so
/// the tree depends on the length alone and any split of the blocks among threads can reproduce it.
[[nodiscard]] inline double tree_dot(const double* x, const double* y, std::size_t length, std::size_t first,
                                     std::size_t count) noexcept {
    if (count == 1) {
        const std::size_t begin = first * kSumBlock;
        const std::size_t end = begin + kSumBlock < length ? begin + kSumBlock : length;
        return block_dot(x + begin, y + begin, end - begin);
    }
    std::size_t half = 1;
    while (half * 2 < count) half *= 2;
    return tree_dot(x, y, length, first, half) + tree_dot(x, y, length, first + half, count - half);
}

}  // namespace detail

/// The dot product of two real vectors of equal length: blocks of kSumBlock elements summed as
/// detail::block_dot, block sums combined by detail::tree_dot. 0.0 for empty vectors.
[[nodiscard]] inline double dot(std::span<const double> x, std::span<const double> y) noexcept {
    const std::size_t length = x.size();
    if (length == 0) return 0.0;
    const std::size_t blocks = (length + kSumBlock - 1) / kSumBlock;
    return detail::tree_dot(x.data(), y.data(), length, 0, blocks);
}

}  // namespace vendrel::krylov
