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

/// The sum over the complex entries k in [begin, begin + count) of u[2k] v[2k+1] - u[2k+1] v[2k]
/// (the imaginary part of conj(u_k) v_k): two running sums over the parity of k, then s0 + s1.
[[nodiscard]] inline double block_cross(const double* u, const double* v, std::size_t count) noexcept {
    double s0 = 0.0, s1 = 0.0;
    std::size_t k = 0;
    for (; k + 2 <= count; k += 2) {
        s0 += u[2 * k] * v[2 * k + 1] - u[2 * k + 1] * v[2 * k];
        s1 += u[2 * k + 2] * v[2 * k + 3] - u[2 * k + 3] * v[2 * k + 2];
    }
    if (k < count) s0 += u[2 * k] * v[2 * k + 1] - u[2 * k + 1] * v[2 * k];
    return s0 + s1;
}

/// Pairwise sum of block_cross over blocks of kSumBlock / 2 complex entries, split as tree_dot splits.
[[nodiscard]] inline double tree_cross(const double* u, const double* v, std::size_t entries, std::size_t first,
                                       std::size_t count) noexcept {
    constexpr std::size_t block = kSumBlock / 2;
    if (count == 1) {
        const std::size_t begin = first * block;
        const std::size_t end = begin + block < entries ? begin + block : entries;
        return block_cross(u + 2 * begin, v + 2 * begin, end - begin);
    }
    std::size_t half = 1;
    while (half * 2 < count) half *= 2;
    return tree_cross(u, v, entries, first, half) + tree_cross(u, v, entries, first + half, count - half);
}

}  // namespace detail

/// <u, v> = sum_k conj(u_k) v_k of two interleaved complex vectors of equal length: the real part is
/// dot(u, v) over the interleaved reals, the imaginary part the cross sum in the same block tree.
[[nodiscard]] inline Complex complex_dot(std::span<const double> u, std::span<const double> v) noexcept {
    const std::size_t entries = u.size() / 2;
    if (entries == 0) return {};
    const std::size_t blocks = (entries + kSumBlock / 2 - 1) / (kSumBlock / 2);
    return {dot(u, v), detail::tree_cross(u.data(), v.data(), entries, 0, blocks)};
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
