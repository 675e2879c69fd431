// The passes over long vectors the Krylov methods make, real and complex, each in one sweep and in a fixed
// order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/complex.hpp"
#include "common/work_poll.hpp"
#include "krylov/vector_sums.hpp"

namespace vendrel::krylov {

/// Rows transformed together by combine_in_place: the buffer it needs holds this many rows of every
/// new column.
inline constexpr std::size_t kCombineRows = 512;

/// out[r] = dot(vectors[r], w) for every r, with the bits of dot, in one sweep over w (each block of
/// w is read once for all vectors). `sums` holds one PairwiseSum per vector. Each vector has w's length.
void dots(std::span<const double* const> vectors, std::span<const double> w, std::span<double> out,
          std::span<PairwiseSum> sums, WorkPoll& poll);

/// w[i] -= coefficients[r] * vectors[r][i] for r = 0, 1, ... in turn, for every i; returns dot(w, w)
/// of the result, with its bits, from the same sweep.
[[nodiscard]] double subtract_combination(std::span<double> w, std::span<const double* const> vectors,
                                          std::span<const double> coefficients, WorkPoll& poll);

/// subtract_combination followed by dots of the result with the same vectors, in one sweep: each
/// block of w is updated, then its share of the squared norm and of every dot product is taken while
/// it is in cache. Returns the squared norm; `out` (which may be `coefficients`: it is written last)
/// gets the dot products. The bits of the two passes.
[[nodiscard]] double subtract_then_dots(std::span<double> w, std::span<const double* const> vectors,
                                        std::span<const double> coefficients, std::span<double> out,
                                        std::span<PairwiseSum> sums, WorkPoll& poll);

/// x[i] = x[i] / divisor for every i (a division, not a multiplication by the inverse, so that a basis
/// vector is the correctly rounded quotient).
void divide(std::span<double> x, double divisor, WorkPoll& poll);

/// The complex counterparts of dots, subtract_combination and subtract_then_dots, for interleaved
/// vectors (real and imaginary parts): out[r] = complex_dot(vectors[r], w) with its bits, the products
/// c_r v_r formed as Complex multiplies them, the squared norm dot(w, w). `sums` holds two PairwiseSum
/// per vector (its real and imaginary parts).
void complex_dots(std::span<const double* const> vectors, std::span<const double> w, std::span<Complex> out,
                  std::span<PairwiseSum> sums, WorkPoll& poll);
[[nodiscard]] double subtract_complex_combination(std::span<double> w, std::span<const double* const> vectors,
                                                  std::span<const Complex> coefficients, WorkPoll& poll);
[[nodiscard]] double subtract_complex_then_dots(std::span<double> w, std::span<const double* const> vectors,
                                                std::span<const Complex> coefficients, std::span<Complex> out,
                                                std::span<PairwiseSum> sums, WorkPoll& poll);

/// y_k = c x_k for every complex entry k of interleaved vectors (real and imaginary parts), each product
/// as Complex multiplies.
void assign_complex_multiple(std::span<double> y, Complex c, std::span<const double> x, WorkPoll& poll);

/// y_k = y_k + c x_k for every complex entry k, the product as assign_complex_multiple forms it.
void add_complex_multiple(std::span<double> y, Complex c, std::span<const double> x, WorkPoll& poll);

/// Replaces the leading vectors of `basis` by combinations of all of them: new vector j is
/// sum_r old[r] * weights[r * stride + columns[j]], summed over r = 0, 1, ... from 0.0, for j below
/// columns.size() (at most basis.size()). Row block by row block through `buffer`, which holds
/// kCombineRows * columns.size() values.
void combine_in_place(std::span<double* const> basis, std::size_t length, std::span<const double> weights,
                      std::size_t stride, std::span<const std::size_t> columns, std::span<double> buffer,
                      WorkPoll& poll);

/// The deterministic pseudo-random vector number `seed`: entry i is a uniform value in [-1, 1) made
/// from a 64-bit mix of i and the seed alone, the same on every machine.
void fill_start_vector(std::span<double> x, std::uint64_t seed, WorkPoll& poll);

}  // namespace vendrel::krylov
