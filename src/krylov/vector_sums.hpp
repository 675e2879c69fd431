// Dot products, norms and residual norms of long vectors, real and complex, in one fixed summation order:
// the same bits on every machine.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>

#include "common/complex.hpp"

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

/// Pairwise sum of block_sum(x + begin, y + begin, size) over the blocks [first, first + count) of
/// kSumBlock elements: halves split at a power of two, so the tree depends on the length alone and any
/// split of the blocks among threads can reproduce it. The sum's type (double, Complex) adds part by part.
template <class BlockSum>
[[nodiscard]] inline auto tree_sum(const double* x, const double* y, std::size_t length, std::size_t first,
                                   std::size_t count, BlockSum block_sum) noexcept {
    if (count == 1) {
        const std::size_t begin = first * kSumBlock;
        const std::size_t end = begin + kSumBlock < length ? begin + kSumBlock : length;
        return block_sum(x + begin, y + begin, end - begin);
    }
    std::size_t half = 1;
    while (half * 2 < count) half *= 2;
    return tree_sum(x, y, length, first, half, block_sum) +
           tree_sum(x, y, length, first + half, count - half, block_sum);
}

}  // namespace detail

/// Sums the block sums of a long sum as they arrive, one block after another, into the same tree
/// detail::tree_sum builds: complete power-of-two trees merged as soon as two of equal size meet, the
/// trees left at the end added from the right. Lets a pass compute many sums at once, block by block,
/// with the bits of the one-at-a-time sums.
class PairwiseSum {
public:
    void add(double block_sum) noexcept {
        double value = block_sum;
        unsigned level = 0;
        while (depth_ > 0 && levels_[depth_ - 1] == level) {
            value = sums_[depth_ - 1] + value;
            --depth_;
            ++level;
        }
        sums_[depth_] = value;
        levels_[depth_] = static_cast<unsigned char>(level);
        ++depth_;
    }
    /// The total of the blocks added so far; 0.0 when none was.
    [[nodiscard]] double total() const noexcept {
        if (depth_ == 0) return 0.0;
        double value = sums_[depth_ - 1];
        for (unsigned i = depth_ - 1; i-- > 0;) value = sums_[i] + value;
        return value;
    }

private:
    // One entry per bit of the block count: 64 levels cover every 64-bit length.
    double sums_[64] = {};
    unsigned char levels_[64] = {};
    unsigned depth_ = 0;
};

/// The dot product of two real vectors of equal length: blocks of kSumBlock elements summed as
/// detail::block_dot, block sums combined by detail::tree_sum. 0.0 for empty vectors.
[[nodiscard]] inline double dot(std::span<const double> x, std::span<const double> y) noexcept {
    const std::size_t length = x.size();
    if (length == 0) return 0.0;
    const std::size_t blocks = (length + kSumBlock - 1) / kSumBlock;
    return detail::tree_sum(x.data(), y.data(), length, 0, blocks, detail::block_dot);
}

/// The Euclidean norm, sqrt(dot(x, x)).
[[nodiscard]] inline double norm(std::span<const double> x) noexcept { return std::sqrt(dot(x, x)); }

namespace detail {

/// The two sums of <u, v> over the reals [begin, begin + count) of a block (count even): the real part
/// exactly as block_dot sums it (four running sums over the residues of i modulo 4, then
/// (s0 + s1) + (s2 + s3)), and the imaginary part, u[2k] v[2k+1] - u[2k+1] v[2k], in two running sums
/// over the parity of the entry k, then c0 + c1: one pass over both vectors.
[[nodiscard]] inline Complex block_complex_dot(const double* u, const double* v, std::size_t count) noexcept {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    double c0 = 0.0, c1 = 0.0;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        s0 += u[i] * v[i];
        s1 += u[i + 1] * v[i + 1];
        s2 += u[i + 2] * v[i + 2];
        s3 += u[i + 3] * v[i + 3];
        c0 += u[i] * v[i + 1] - u[i + 1] * v[i];
        c1 += u[i + 2] * v[i + 3] - u[i + 3] * v[i + 2];
    }
    if (i < count) {
        s0 += u[i] * v[i];
        s1 += u[i + 1] * v[i + 1];
        c0 += u[i] * v[i + 1] - u[i + 1] * v[i];
    }
    return {(s0 + s1) + (s2 + s3), c0 + c1};
}

}  // namespace detail

/// <u, v> = sum_k conj(u_k) v_k of two interleaved complex vectors of equal (even) length, in one pass:
/// its real part is dot(u, v), bit for bit; its imaginary part is summed in the same blocks and tree.
[[nodiscard]] inline Complex complex_dot(std::span<const double> u, std::span<const double> v) noexcept {
    const std::size_t length = u.size();
    if (length == 0) return {};
    const std::size_t blocks = (length + kSumBlock - 1) / kSumBlock;
    return detail::tree_sum(u.data(), v.data(), length, 0, blocks, detail::block_complex_dot);
}

namespace detail {

/// The sum of term(i) for i below `length` in the order of dot: blocks of kSumBlock terms, each summed
/// as block_dot sums its products, the block sums combined as tree_sum combines them.
template <class Term>
[[nodiscard]] double fixed_order_sum(std::size_t length, Term&& term) {
    PairwiseSum total;
    for (std::size_t begin = 0; begin < length; begin += kSumBlock) {
        const std::size_t count = length - begin < kSumBlock ? length - begin : kSumBlock;
        double s[4] = {0.0, 0.0, 0.0, 0.0};
        for (std::size_t i = 0; i < count; ++i) s[i % 4] += term(begin + i);
        total.add((s[0] + s[1]) + (s[2] + s[3]));
    }
    return total.total();
}

}  // namespace detail

/// |image - value * x|: the terms (image[i] - value * x[i])^2 summed in the order of dot. The residual
/// norm of an approximate eigenpair (value, x) whose image under the operator is `image`.
[[nodiscard]] inline double residual_norm(std::span<const double> image, std::span<const double> x,
                                          double value) noexcept {
    return std::sqrt(detail::fixed_order_sum(x.size(), [&](std::size_t i) {
        const double difference = image[i] - value * x[i];
        return difference * difference;
    }));
}

/// dot of column `column` of two row-major blocks of `width` columns: the bits of dot on the columns
/// copied out.
[[nodiscard]] inline double column_dot(std::span<const double> x, std::span<const double> y, std::size_t width,
                                       std::size_t column) noexcept {
    return detail::fixed_order_sum(x.size() / width,
                                   [&](std::size_t i) { return x[i * width + column] * y[i * width + column]; });
}

/// residual_norm of column `column` of two row-major blocks of `width` columns.
[[nodiscard]] inline double column_residual_norm(std::span<const double> image, std::span<const double> x,
                                                 std::size_t width, std::size_t column, double value) noexcept {
    return std::sqrt(detail::fixed_order_sum(x.size() / width, [&](std::size_t i) {
        const double difference = image[i * width + column] - value * x[i * width + column];
        return difference * difference;
    }));
}

}  // namespace vendrel::krylov
