// One-sweep dot products, combinations and transforms of Krylov basis vectors.
#include "krylov/basis_passes.hpp"

#include <algorithm>

namespace vendrel::krylov {

namespace {

// target[i] -= coefficients[r] * vectors[r][offset + i] for r in order, four terms per visit of
// target[i]: the bits of one term per visit, with a quarter of the stores.
void subtract_block(double* target, std::size_t block, std::size_t offset, std::span<const double* const> vectors,
                    std::span<const double> coefficients) {
    const std::size_t count = vectors.size();
    std::size_t r = 0;
    for (; r + 4 <= count; r += 4) {
        const double c0 = coefficients[r];
        const double c1 = coefficients[r + 1];
        const double c2 = coefficients[r + 2];
        const double c3 = coefficients[r + 3];
        const double* s0 = vectors[r] + offset;
        const double* s1 = vectors[r + 1] + offset;
        const double* s2 = vectors[r + 2] + offset;
        const double* s3 = vectors[r + 3] + offset;
        for (std::size_t i = 0; i < block; ++i) {
            target[i] = (((target[i] - c0 * s0[i]) - c1 * s1[i]) - c2 * s2[i]) - c3 * s3[i];
        }
    }
    for (; r < count; ++r) {
        const double coefficient = coefficients[r];
        const double* source = vectors[r] + offset;
        for (std::size_t i = 0; i < block; ++i) target[i] = target[i] - coefficient * source[i];
    }
}

// target_k -= coefficients[r] * vectors[r]_k for r in order, over the complex entries of a block of
// interleaved reals, each product's parts as Complex forms them: the bits of one vector at a time, with
// four terms per visit of target_k (a quarter of the stores).
void subtract_complex_block(double* target, std::size_t block, std::size_t offset,
                            std::span<const double* const> vectors, std::span<const Complex> coefficients) {
    const std::size_t count = vectors.size();
    std::size_t r = 0;
    for (; r + 4 <= count; r += 4) {
        const Complex c0 = coefficients[r];
        const Complex c1 = coefficients[r + 1];
        const Complex c2 = coefficients[r + 2];
        const Complex c3 = coefficients[r + 3];
        const double* s0 = vectors[r] + offset;
        const double* s1 = vectors[r + 1] + offset;
        const double* s2 = vectors[r + 2] + offset;
        const double* s3 = vectors[r + 3] + offset;
        for (std::size_t i = 0; i + 1 < block; i += 2) {
            const double re0 = c0.re * s0[i] - c0.im * s0[i + 1];
            const double im0 = c0.re * s0[i + 1] + c0.im * s0[i];
            const double re1 = c1.re * s1[i] - c1.im * s1[i + 1];
            const double im1 = c1.re * s1[i + 1] + c1.im * s1[i];
            const double re2 = c2.re * s2[i] - c2.im * s2[i + 1];
            const double im2 = c2.re * s2[i + 1] + c2.im * s2[i];
            const double re3 = c3.re * s3[i] - c3.im * s3[i + 1];
            const double im3 = c3.re * s3[i + 1] + c3.im * s3[i];
            target[i] = (((target[i] - re0) - re1) - re2) - re3;
            target[i + 1] = (((target[i + 1] - im0) - im1) - im2) - im3;
        }
    }
    for (; r < count; ++r) {
        const Complex c = coefficients[r];
        const double* source = vectors[r] + offset;
        for (std::size_t i = 0; i + 1 < block; i += 2) {
            const double re = c.re * source[i] - c.im * source[i + 1];
            const double im = c.re * source[i + 1] + c.im * source[i];
            target[i] = target[i] - re;
            target[i + 1] = target[i + 1] - im;
        }
    }
}

// The block's dot products with every vector, into their running sums.
void add_block_dots(std::span<const double* const> vectors, const double* target, std::size_t begin, std::size_t block,
                    std::span<PairwiseSum> sums) {
    for (std::size_t r = 0; r < vectors.size(); ++r) sums[r].add(detail::block_dot(vectors[r] + begin, target, block));
}

// The block's complex inner products with every vector, into the running sums of their two parts.
void add_complex_block_dots(std::span<const double* const> vectors, const double* target, std::size_t begin,
                            std::size_t block, std::span<PairwiseSum> sums) {
    for (std::size_t r = 0; r < vectors.size(); ++r) {
        const Complex product = detail::block_complex_dot(vectors[r] + begin, target, block);
        sums[2 * r].add(product.re);
        sums[2 * r + 1].add(product.im);
    }
}

// visit(begin, size) for the blocks of kSumBlock elements of a vector of `length`, in order (kSumBlock is
// even: a block holds whole complex entries), with `work` units per element reported to the poll.
template <class Visit>
void sweep_blocks(std::size_t length, std::uint64_t work, WorkPoll& poll, Visit visit) {
    for (std::size_t begin = 0; begin < length; begin += kSumBlock) {
        const std::size_t block = std::min(kSumBlock, length - begin);
        visit(begin, block);
        poll(block * work);
    }
}

// The sweep of every subtraction: each block of w changed by subtract(target, begin, size), its share of
// dot(w, w) taken, then observe(target, begin, size) while the block is in cache. Returns dot(w, w).
template <class Subtract, class Observe>
double subtract_sweep(std::span<double> w, std::uint64_t work, WorkPoll& poll, Subtract subtract, Observe observe) {
    PairwiseSum squares;
    sweep_blocks(w.size(), work, poll, [&](std::size_t begin, std::size_t block) {
        double* target = w.data() + begin;
        subtract(target, begin, block);
        squares.add(detail::block_dot(target, target, block));
        observe(target, begin, block);
    });
    return squares.total();
}

void observe_nothing(const double*, std::size_t, std::size_t) {}

// update(y_k, c x_k) for every complex entry k, block by block with polls; the product's parts as Complex
// multiplies.
template <class Update>
void complex_multiple_pass(std::span<double> y, Complex c, std::span<const double> x, WorkPoll& poll, Update update) {
    sweep_blocks(y.size(), 1, poll, [&](std::size_t begin, std::size_t block) {
        for (std::size_t i = begin; i + 1 < begin + block; i += 2) {
            const double re = c.re * x[i] - c.im * x[i + 1];
            const double im = c.re * x[i + 1] + c.im * x[i];
            update(y[i], re);
            update(y[i + 1], im);
        }
    });
}

}  // namespace

void dots(std::span<const double* const> vectors, std::span<const double> w, std::span<double> out,
          std::span<PairwiseSum> sums, WorkPoll& poll) {
    const std::size_t count = vectors.size();
    std::fill(sums.begin(), sums.begin() + static_cast<std::ptrdiff_t>(count), PairwiseSum{});
    sweep_blocks(w.size(), count + 1, poll, [&](std::size_t begin, std::size_t block) {
        add_block_dots(vectors, w.data() + begin, begin, block, sums);
    });
    for (std::size_t r = 0; r < count; ++r) out[r] = sums[r].total();
}

double subtract_combination(std::span<double> w, std::span<const double* const> vectors,
                            std::span<const double> coefficients, WorkPoll& poll) {
    const auto subtract = [&](double* target, std::size_t begin, std::size_t block) {
        subtract_block(target, block, begin, vectors, coefficients);
    };
    return subtract_sweep(w, vectors.size() + 1, poll, subtract, observe_nothing);
}

double subtract_then_dots(std::span<double> w, std::span<const double* const> vectors,
                          std::span<const double> coefficients, std::span<double> out, std::span<PairwiseSum> sums,
                          WorkPoll& poll) {
    const std::size_t count = vectors.size();
    std::fill(sums.begin(), sums.begin() + static_cast<std::ptrdiff_t>(count), PairwiseSum{});
    const auto subtract = [&](double* target, std::size_t begin, std::size_t block) {
        subtract_block(target, block, begin, vectors, coefficients);
    };
    const auto observe = [&](const double* target, std::size_t begin, std::size_t block) {
        add_block_dots(vectors, target, begin, block, sums);
    };
    const double squares = subtract_sweep(w, 2 * count + 1, poll, subtract, observe);
    for (std::size_t r = 0; r < count; ++r) out[r] = sums[r].total();
    return squares;
}

void complex_dots(std::span<const double* const> vectors, std::span<const double> w, std::span<Complex> out,
                  std::span<PairwiseSum> sums, WorkPoll& poll) {
    const std::size_t count = vectors.size();
    std::fill(sums.begin(), sums.begin() + static_cast<std::ptrdiff_t>(2 * count), PairwiseSum{});
    sweep_blocks(w.size(), count + 1, poll, [&](std::size_t begin, std::size_t block) {
        add_complex_block_dots(vectors, w.data() + begin, begin, block, sums);
    });
    for (std::size_t r = 0; r < count; ++r) out[r] = Complex{sums[2 * r].total(), sums[2 * r + 1].total()};
}

double subtract_complex_combination(std::span<double> w, std::span<const double* const> vectors,
                                    std::span<const Complex> coefficients, WorkPoll& poll) {
    const auto subtract = [&](double* target, std::size_t begin, std::size_t block) {
        subtract_complex_block(target, block, begin, vectors, coefficients);
    };
    return subtract_sweep(w, vectors.size() + 1, poll, subtract, observe_nothing);
}

double subtract_complex_then_dots(std::span<double> w, std::span<const double* const> vectors,
                                  std::span<const Complex> coefficients, std::span<Complex> out,
                                  std::span<PairwiseSum> sums, WorkPoll& poll) {
    const std::size_t count = vectors.size();
    std::fill(sums.begin(), sums.begin() + static_cast<std::ptrdiff_t>(2 * count), PairwiseSum{});
    const auto subtract = [&](double* target, std::size_t begin, std::size_t block) {
        subtract_complex_block(target, block, begin, vectors, coefficients);
    };
    const auto observe = [&](const double* target, std::size_t begin, std::size_t block) {
        add_complex_block_dots(vectors, target, begin, block, sums);
    };
    const double squares = subtract_sweep(w, 2 * count + 1, poll, subtract, observe);
    // Written last: `out` may be `coefficients`.
    for (std::size_t r = 0; r < count; ++r) out[r] = Complex{sums[2 * r].total(), sums[2 * r + 1].total()};
    return squares;
}

void divide(std::span<double> x, double divisor, WorkPoll& poll) {
    sweep_blocks(x.size(), 1, poll, [&](std::size_t begin, std::size_t block) {
        for (std::size_t i = begin; i < begin + block; ++i) x[i] = x[i] / divisor;
    });
}

void assign_complex_multiple(std::span<double> y, Complex c, std::span<const double> x, WorkPoll& poll) {
    complex_multiple_pass(y, c, x, poll, [](double& target, double product) { target = product; });
}

void add_complex_multiple(std::span<double> y, Complex c, std::span<const double> x, WorkPoll& poll) {
    complex_multiple_pass(y, c, x, poll, [](double& target, double product) { target = target + product; });
}

void combine_in_place(std::span<double* const> basis, std::size_t length, std::span<const double> weights,
                      std::size_t stride, std::span<const std::size_t> columns, std::span<double> buffer,
                      WorkPoll& poll) {
    const std::size_t count = basis.size();
    const std::size_t width = columns.size();
    for (std::size_t begin = 0; begin < length; begin += kCombineRows) {
        const std::size_t rows = std::min(kCombineRows, length - begin);
        for (std::size_t j = 0; j < width; ++j) {
            double* out = buffer.data() + j * kCombineRows;
            std::fill(out, out + rows, 0.0);
            // Four terms per visit of out[i], added in r order: the sums of one term per visit, with
            // a quarter of the stores.
            std::size_t r = 0;
            for (; r + 4 <= count; r += 4) {
                const double w0 = weights[r * stride + columns[j]];
                const double w1 = weights[(r + 1) * stride + columns[j]];
                const double w2 = weights[(r + 2) * stride + columns[j]];
                const double w3 = weights[(r + 3) * stride + columns[j]];
                const double* s0 = basis[r] + begin;
                const double* s1 = basis[r + 1] + begin;
                const double* s2 = basis[r + 2] + begin;
                const double* s3 = basis[r + 3] + begin;
                for (std::size_t i = 0; i < rows; ++i) {
                    out[i] = (((out[i] + s0[i] * w0) + s1[i] * w1) + s2[i] * w2) + s3[i] * w3;
                }
            }
            for (; r < count; ++r) {
                const double weight = weights[r * stride + columns[j]];
                const double* source = basis[r] + begin;
                for (std::size_t i = 0; i < rows; ++i) out[i] = out[i] + source[i] * weight;
            }
        }
        for (std::size_t j = 0; j < width; ++j) {
            std::copy(buffer.data() + j * kCombineRows, buffer.data() + j * kCombineRows + rows, basis[j] + begin);
        }
        poll(rows * (count + 1) * width);
    }
}

namespace {

// The finaliser of SplitMix64: a bijection of 64-bit words that scatters every input bit.
std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

}  // namespace

void fill_start_vector(std::span<double> x, std::uint64_t seed, WorkPoll& poll) {
    const std::uint64_t salt = mix(seed + 0x9e3779b97f4a7c15ULL);
    sweep_blocks(x.size(), 1, poll, [&](std::size_t begin, std::size_t block) {
        for (std::size_t i = begin; i < begin + block; ++i) {
            // The top 53 bits as a multiple of 2^-53 in [0, 1), then 2u - 1: exact at every step.
            const double unit = static_cast<double>(mix(static_cast<std::uint64_t>(i) ^ salt) >> 11) * 0x1p-53;
            x[i] = 2.0 * unit - 1.0;
        }
    });
}

}  // namespace vendrel::krylov
