// Complex vectors stored as interleaved real and imaginary parts: the fixed-order inner product, norm and
// the elementwise updates the Krylov time evolution is made of.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>

#include "common/complex.hpp"
#include "krylov/vector_sums.hpp"

namespace vendrel::krylov {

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

/// Pairwise sum of the block sums of blocks [first, first + count) of kSumBlock reals, split as
/// tree_dot splits, so that the real part has dot's bits.
[[nodiscard]] inline Complex tree_complex_dot(const double* u, const double* v, std::size_t length, std::size_t first,
                                              std::size_t count) noexcept {
    if (count == 1) {
        const std::size_t begin = first * kSumBlock;
        const std::size_t end = begin + kSumBlock < length ? begin + kSumBlock : length;
        return block_complex_dot(u + begin, v + begin, end - begin);
    }
    std::size_t half = 1;
    while (half * 2 < count) half *= 2;
    return tree_complex_dot(u, v, length, first, half) + tree_complex_dot(u, v, length, first + half, count - half);
}

}  // namespace detail

/// <u, v> = sum_k conj(u_k) v_k of two interleaved complex vectors of equal (even) length, in one pass:
/// its real part is dot(u, v), bit for bit; its imaginary part is summed in the same blocks and tree.
[[nodiscard]] inline Complex complex_dot(std::span<const double> u, std::span<const double> v) noexcept {
    const std::size_t length = u.size();
    if (length == 0) return {};
    const std::size_t blocks = (length + kSumBlock - 1) / kSumBlock;
    return detail::tree_complex_dot(u.data(), v.data(), length, 0, blocks);
}

/// The Euclidean norm sqrt(dot(x, x)); sqrt is correctly rounded everywhere, so its bits are fixed.
[[nodiscard]] inline double norm(std::span<const double> x) noexcept { return std::sqrt(dot(x, x)); }

/// y_k = y_k - c x_k for every complex entry k, each product as Complex multiplies.
inline void subtract_multiple(std::span<double> y, Complex c, std::span<const double> x) noexcept {
    const std::size_t entries = y.size() / 2;
    for (std::size_t k = 0; k < entries; ++k) {
        const double re = c.re * x[2 * k] - c.im * x[2 * k + 1];
        const double im = c.re * x[2 * k + 1] + c.im * x[2 * k];
        y[2 * k] = y[2 * k] - re;
        y[2 * k + 1] = y[2 * k + 1] - im;
    }
}

/// y_k = c x_k (assign) for every complex entry k.
inline void assign_multiple(std::span<double> y, Complex c, std::span<const double> x) noexcept {
    const std::size_t entries = y.size() / 2;
    for (std::size_t k = 0; k < entries; ++k) {
        y[2 * k] = c.re * x[2 * k] - c.im * x[2 * k + 1];
        y[2 * k + 1] = c.re * x[2 * k + 1] + c.im * x[2 * k];
    }
}

/// y_k = y_k + c x_k for every complex entry k.
inline void add_multiple(std::span<double> y, Complex c, std::span<const double> x) noexcept {
    const std::size_t entries = y.size() / 2;
    for (std::size_t k = 0; k < entries; ++k) {
        const double re = c.re * x[2 * k] - c.im * x[2 * k + 1];
        const double im = c.re * x[2 * k + 1] + c.im * x[2 * k];
        y[2 * k] = y[2 * k] + re;
        y[2 * k + 1] = y[2 * k + 1] + im;
    }
}

/// x_i = x_i / divisor for every real element (a division, not a multiplication by the inverse, so a
/// Lanczos vector is the correctly rounded quotient).
inline void divide_by(std::span<double> x, double divisor) noexcept {
    for (double& value : x) value = value / divisor;
}

}  // namespace vendrel::krylov
