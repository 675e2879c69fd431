// The Krylov eigensolver: its one-sweep passes and projected solver against plain transcriptions, its
// eigenpairs against the dense Jacobi solver and closed forms, degenerate levels, refusals, bits and memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/interrupt.hpp"
#include "common/work_poll.hpp"
#include "exact/dense_matrix.hpp"
#include "exact/eigensolver.hpp"
#include "heap_tracking.hpp"
#include "krylov/basis_passes.hpp"
#include "krylov/lowest_eigenpairs.hpp"
#include "krylov/projected_eigensolver.hpp"
#include "krylov/vector_sums.hpp"
#include "krylov_test_operators.hpp"

namespace vendrel::krylov {
namespace {

using vendrel::testing::DenseSymmetric;
using vendrel::testing::IsingChain;

// Uniform in [-1, 1) from the raw 64-bit output, which the standard fixes (its distributions it does not).
double unit(std::mt19937_64& rng) { return 2.0 * (static_cast<double>(rng() >> 11) * 0x1p-53) - 1.0; }

// Fills the vector in index order from unit(), so a given seed yields the same vector on any
// platform.
std::vector<double> random_vector(std::size_t length, std::mt19937_64& rng) {
    std::vector<double> x(length);
    for (double& value : x) value = unit(rng);
    return x;
}

// Draws each upper-triangle entry once and mirrors it, so the row-major d by d result is exactly
// symmetric; the draws run row by row from the diagonal, d(d + 1)/2 of them.
std::vector<double> random_symmetric(std::size_t d, std::mt19937_64& rng) {
    std::vector<double> a(d * d);
    for (std::size_t r = 0; r < d; ++r) {
        for (std::size_t c = r; c < d; ++c) a[r * d + c] = a[c * d + r] = unit(rng);
    }
    return a;
}

// Q diag(values) Q^T for an orthogonal Q from Gram-Schmidt of random vectors.
std::vector<double> with_spectrum(const std::vector<double>& values, std::mt19937_64& rng) {
    const std::size_t d = values.size();
    std::vector<std::vector<double>> q;
    while (q.size() < d) {
        std::vector<double> v = random_vector(d, rng);
        // Two passes of projection against all earlier columns: the second removes what rounding
        // left after the first, without which q drifts from orthogonal and the built matrix's
        // spectrum shifts from values.
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& u : q) {
                double p = 0.0;
                for (std::size_t i = 0; i < d; ++i) p += u[i] * v[i];
                for (std::size_t i = 0; i < d; ++i) v[i] -= p * u[i];
            }
        }
        double n = 0.0;
        for (double x : v) n += x * x;
        for (double& x : v) x /= std::sqrt(n);
        q.push_back(std::move(v));
    }
    std::vector<double> a(d * d, 0.0);
    for (std::size_t r = 0; r < d; ++r) {
        for (std::size_t c = 0; c < d; ++c) {
            double sum = 0.0;
            // Entry (r, c) is the sum over l of q_l[r] values[l] q_l[c], so each q_l is an
            // eigenvector with eigenvalue values[l].
            for (std::size_t l = 0; l < d; ++l) sum += q[l][r] * values[l] * q[l][c];
            a[r * d + c] = sum;
        }
    }
    // The sums for (r, c) and (c, r) may round differently, so the lower triangle is copied from
    // the upper to make the matrix bitwise symmetric.
    for (std::size_t r = 0; r < d; ++r) {
        for (std::size_t c = 0; c < r; ++c) a[r * d + c] = a[c * d + r];
    }
    return a;
}

// A failure is recorded with the error's text, but an empty Eigenpairs is returned so the test
// goes on; callers guard their indexing with the size of values.
Eigenpairs solved(const SymmetricOperator& op, const EigenpairOptions& options) {
    auto result = lowest_eigenpairs(op, options);
    EXPECT_TRUE(result) << (result ? "" : to_string(result.error()));
    return result ? *std::move(result) : Eigenpairs{};
}

// Vectors are stored row-major as d rows of k columns, entry (i, column) at i * k + column; d is
// recovered as the size over k.
double column_dot(const Eigenpairs& pairs, std::size_t k, std::size_t a, std::size_t b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < pairs.vectors.size() / k; ++i)
        sum += pairs.vectors[i * k + a] * pairs.vectors[i * k + b];
    return sum;
}

// Orthonormal columns, each an eigenvector whose residual, measured here, is within the limit and as reported.
void expect_sound(const SymmetricOperator& op, const Eigenpairs& pairs, std::size_t k, double tolerance) {
    const std::size_t d = op.dimension();
    ASSERT_EQ(pairs.values.size(), k);
    ASSERT_EQ(pairs.vectors.size(), d * k);
    for (std::size_t j = 0; j < k; ++j) {
        if (j > 0) {
            EXPECT_LE(pairs.values[j - 1], pairs.values[j]);
        }
        // Each column against itself and every earlier one, so the whole Gram matrix is checked
        // once.
        for (std::size_t l = 0; l <= j; ++l) EXPECT_NEAR(column_dot(pairs, k, j, l), l == j ? 1.0 : 0.0, 1e-12);
        std::vector<double> v(d), hv(d);
        for (std::size_t i = 0; i < d; ++i) v[i] = pairs.vectors[i * k + j];
        // Width 1: the column is applied alone, independent of how the solver blocked its own
        // applications.
        op.apply(v, hv, 1);
        double squares = 0.0;
        for (std::size_t i = 0; i < d; ++i)
            squares += (hv[i] - pairs.values[j] * v[i]) * (hv[i] - pairs.values[j] * v[i]);
        const double residual = std::sqrt(squares);
        // The limit scales with norm_bound, so the same tolerance serves operators of any size.
        EXPECT_LE(residual, tolerance * op.norm_bound()) << "pair " << j;
        // A 0.1% relative margin, plus a floor tied to norm_bound for residuals near zero where a
        // relative margin alone would be too tight.
        EXPECT_NEAR(residual, pairs.residuals[j], 1e-3 * residual + 1e-15 * op.norm_bound()) << "pair " << j;
        // The sign convention: the first entry of largest magnitude is positive.
        std::size_t leader = 0;
        for (std::size_t i = 1; i < d; ++i) {
            if (std::fabs(v[i]) > std::fabs(v[leader])) leader = i;
        }
        EXPECT_GT(v[leader], 0.0) << "pair " << j;
    }
}

// ---- one-sweep passes and the projected solver against plain transcriptions ----

TEST(KrylovPasses, OneSweepPassesKeepTheBitsOfPlainLoops) {
    // Each fused pass is compared bit for bit with a plain loop; lengths run from 1 through values
    // just below, at and above 4096 and its multiples.
    std::mt19937_64 rng(11);
    for (const std::size_t length : {1, 3, 4095, 4096, 4097, 13 * 4096 + 5, 64 * 4096}) {
        SCOPED_TRACE("length " + std::to_string(length));
        std::vector<std::vector<double>> vectors;
        for (int r = 0; r < 5; ++r) vectors.push_back(random_vector(length, rng));
        std::vector<double> w = random_vector(length, rng);
        const double* pointers[5];
        for (int r = 0; r < 5; ++r) pointers[r] = vectors[r].data();
        WorkPoll poll;

        double out[5];
        PairwiseSum sums[5];
        // Five dot products in one sweep over w, each equal in every bit to dot() on that vector
        // alone; sums holds one accumulator per row.
        dots(pointers, w, out, sums, poll);
        for (int r = 0; r < 5; ++r)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(out[r]), std::bit_cast<std::uint64_t>(dot(vectors[r], w)));

        const double coefficients[5] = {0.5, -0.25, 1e-3, 3.0, -1.5};
        std::vector<double> plain = w;
        for (int r = 0; r < 5; ++r) {
            // The reference subtracts row 0 over the whole vector, then row 1, and so on; each
            // entry's chain of subtractions still runs r = 0..4, the order the fused pass must
            // keep to match these bits.
            for (std::size_t i = 0; i < length; ++i) plain[i] = plain[i] - coefficients[r] * vectors[r][i];
        }
        // Besides updating w, returns the squared norm of the result, which must equal dot() of
        // the plain result.
        const double squares = subtract_combination(w, pointers, coefficients, poll);
        EXPECT_EQ(std::memcmp(plain.data(), w.data(), length * sizeof(double)), 0);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(squares), std::bit_cast<std::uint64_t>(dot(plain, plain)));

        std::vector<double> fused = plain;
        // Subtracts the same combination a second time and, in the same pass, forms the dot of
        // each row with the new vector and its squared norm.
        const double fused_squares = subtract_then_dots(fused, pointers, coefficients, out, sums, poll);
        for (int r = 0; r < 5; ++r) {
            for (std::size_t i = 0; i < length; ++i) plain[i] = plain[i] - coefficients[r] * vectors[r][i];
        }
        EXPECT_EQ(std::memcmp(plain.data(), fused.data(), length * sizeof(double)), 0);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(fused_squares), std::bit_cast<std::uint64_t>(dot(plain, plain)));
        for (int r = 0; r < 5; ++r)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(out[r]), std::bit_cast<std::uint64_t>(dot(vectors[r], plain)));

        std::vector<double> difference(length);
        // residual_norm(w, v, 0.75) must be the square root of dot() of w - 0.75 v, formed entry
        // by entry here.
        for (std::size_t i = 0; i < length; ++i) difference[i] = w[i] - 0.75 * vectors[0][i];
        EXPECT_EQ(std::bit_cast<std::uint64_t>(residual_norm(w, vectors[0], 0.75)),
                  std::bit_cast<std::uint64_t>(std::sqrt(dot(difference, difference))));

        // New vector j = sum_r old_r * weights(r, columns[j]), from 0.0 in r order.
        const std::vector<double> weights = random_vector(5 * 7, rng);
        // weights is 5 by 7, row-major with stride 7; new vector 0 takes column 4, so it is the
        // sum over r of vectors[r] times weights[r * 7 + 4].
        const std::size_t columns[3] = {4, 0, 6};
        // expected is built from the old vectors before combine_in_place overwrites them.
        std::vector<std::vector<double>> expected(3, std::vector<double>(length, 0.0));
        for (std::size_t j = 0; j < 3; ++j) {
            for (int r = 0; r < 5; ++r) {
                for (std::size_t i = 0; i < length; ++i)
                    expected[j][i] = expected[j][i] + vectors[r][i] * weights[r * 7 + columns[j]];
            }
        }
        double* targets[5];
        for (int r = 0; r < 5; ++r) targets[r] = vectors[r].data();
        // Scratch of kCombineRows doubles for each of the three new vectors.
        std::vector<double> buffer(kCombineRows * 3);
        combine_in_place(targets, length, weights, 7, columns, buffer, poll);
        // The three new vectors land in the first three targets, vectors[0..2].
        for (std::size_t j = 0; j < 3; ++j)
            EXPECT_EQ(std::memcmp(expected[j].data(), vectors[j].data(), length * sizeof(double)), 0);
    }
}

// The evolution's Gram-Schmidt sweeps on interleaved complex vectors against one vector at a time: each
// product a complex_dot, each subtraction y_k - c x_k with the product's parts as Complex forms them.
TEST(KrylovPasses, ComplexSweepsKeepTheBitsOfPlainLoops) {
    std::mt19937_64 rng(19);
    // Lengths are even because entries interleave real and imaginary parts; 2 is a single complex
    // entry.
    for (const std::size_t length : {2, 6, 4094, 4096, 4098, 13 * 4096 + 6}) {
        SCOPED_TRACE("length " + std::to_string(length));
        std::vector<std::vector<double>> vectors;
        for (int r = 0; r < 5; ++r) vectors.push_back(random_vector(length, rng));
        const double* pointers[5];
        for (int r = 0; r < 5; ++r) pointers[r] = vectors[r].data();
        const std::vector<double> start = random_vector(length, rng);
        // Reference: row after row, subtracts c times that row from w, the real part at even index
        // i and the imaginary part at i + 1.
        const auto subtract_plainly = [&](std::vector<double>& w, const Complex* coefficients) {
            for (int r = 0; r < 5; ++r) {
                const Complex c = coefficients[r];
                for (std::size_t i = 0; i < length; i += 2) {
                    const double re = c.re * vectors[r][i] - c.im * vectors[r][i + 1];
                    const double im = c.re * vectors[r][i + 1] + c.im * vectors[r][i];
                    w[i] = w[i] - re;
                    w[i + 1] = w[i + 1] - im;
                }
            }
        };
        // Compares the bits of both parts, so even a different sign of zero counts as a mismatch.
        const auto same = [](Complex a, Complex b) {
            return std::bit_cast<std::uint64_t>(a.re) == std::bit_cast<std::uint64_t>(b.re) &&
                   std::bit_cast<std::uint64_t>(a.im) == std::bit_cast<std::uint64_t>(b.im);
        };
        WorkPoll poll;
        // Ten accumulators for five rows, two for each.
        PairwiseSum sums[10];
        Complex first[5];
        // The five complex products of the rows with start, in one sweep, each matching
        // complex_dot on its own.
        complex_dots(pointers, start, first, sums, poll);
        for (int r = 0; r < 5; ++r) EXPECT_TRUE(same(first[r], complex_dot(vectors[r], start))) << r;

        std::vector<double> plain = start;
        subtract_plainly(plain, first);
        std::vector<double> fused = start;
        Complex second[5];
        // In one pass: subtracts the first products and forms the second products against the
        // updated vector, returning its squared norm.
        const double fused_squares = subtract_complex_then_dots(fused, pointers, first, second, sums, poll);
        EXPECT_EQ(std::memcmp(plain.data(), fused.data(), length * sizeof(double)), 0);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(fused_squares), std::bit_cast<std::uint64_t>(dot(plain, plain)));
        for (int r = 0; r < 5; ++r) EXPECT_TRUE(same(second[r], complex_dot(vectors[r], plain))) << r;

        // The second round subtracts the second products from both copies, which must still agree
        // bit for bit.
        subtract_plainly(plain, second);
        const double squares = subtract_complex_combination(fused, pointers, second, poll);
        EXPECT_EQ(std::memcmp(plain.data(), fused.data(), length * sizeof(double)), 0);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(squares), std::bit_cast<std::uint64_t>(dot(plain, plain)));
    }
}

TEST(KrylovPasses, ProjectedSolverAgreesWithTheDenseJacobiSolver) {
    std::mt19937_64 rng(12);
    for (const std::size_t n : {1, 2, 5, 17, 40}) {
        for (const bool degenerate : {false, true}) {
            SCOPED_TRACE("n " + std::to_string(n) + (degenerate ? " degenerate" : ""));
            std::vector<double> values(n);
            // In the degenerate case values are i / 3, each level three times: n = 5 gives 0, 0,
            // 0, 1, 1.
            for (std::size_t i = 0; i < n; ++i) values[i] = degenerate ? static_cast<double>(i / 3) : 4.0 * unit(rng);
            const std::vector<double> a = degenerate ? with_spectrum(values, rng) : random_symmetric(n, rng);
            std::vector<Complex> entries(n * n);
            // Real entries with zero imaginary parts, so the Hermitian Jacobi solver serves as the
            // reference.
            for (std::size_t i = 0; i < n * n; ++i) entries[i] = Complex{a[i], 0.0};
            const auto exact = exact::diagonalize_hermitian(*exact::DenseMatrix::from_data(n, entries));
            ASSERT_TRUE(exact);
            // The solver reads the upper triangle of a strided block.
            const std::size_t stride = n + 3;
            // Padding and the lower triangle keep 99.0, so reading anything but the upper triangle
            // of the n by n block would show up in the results.
            std::vector<double> stored(stride * stride, 99.0);
            for (std::size_t r = 0; r < n; ++r) {
                for (std::size_t c = r; c < n; ++c) stored[r * stride + c] = a[r * n + c];
            }
            // Capacity n + 3, more than the n solved, so the solver must use the size it is given
            // rather than its capacity.
            ProjectedEigensolver solver(n + 3);
            ASSERT_TRUE(solver.solve(stored, stride, n));
            for (std::size_t i = 0; i < n; ++i) {
                EXPECT_NEAR(solver.value(i), exact->values[i], 1e-13 * n);
                // Vectors are checked through the eigen-equation and orthonormality rather than
                // against the reference, since in a degenerate level they are fixed only up to a
                // rotation within it.
                for (std::size_t r = 0; r < n; ++r) {
                    double image = 0.0;
                    for (std::size_t c = 0; c < n; ++c) image += a[r * n + c] * solver.vector(c, i);
                    EXPECT_NEAR(image, solver.value(i) * solver.vector(r, i), 1e-13 * n);
                }
                for (std::size_t l = 0; l <= i; ++l) {
                    double overlap = 0.0;
                    for (std::size_t r = 0; r < n; ++r) overlap += solver.vector(r, i) * solver.vector(r, l);
                    EXPECT_NEAR(overlap, l == i ? 1.0 : 0.0, 1e-14 * n);
                }
            }
        }
    }
}

// The time evolution's projected problems: Q diag(values) Q^T rebuilds a tridiagonal T and Q is
// orthogonal, to rounding, for a generic T, a single entry, a diagonal one, a near-degenerate pair,
// widely graded entries and a large scale; a non-finite entry is refused.
TEST(KrylovPasses, ProjectedSolverRebuildsTridiagonalMatrices) {
    struct Case {
        const char* name;
        std::vector<double> diagonal;
        std::vector<double> off_diagonal;
    };
    std::mt19937_64 rng(41);
    std::vector<double> diagonal(30);
    std::vector<double> off_diagonal(30);
    for (std::size_t i = 0; i < 30; ++i) {
        diagonal[i] = unit(rng);
        off_diagonal[i] = 1.0 + unit(rng) * 0.5;
    }
    std::vector<double> large_diagonal = diagonal;
    std::vector<double> large_off = off_diagonal;
    for (double& x : large_diagonal) x *= 1e150;
    for (double& x : large_off) x *= 1e150;
    const Case cases[] = {
        {"generic 30", diagonal, off_diagonal},
        {"single", {2.5}, {7.0}},
        {"diagonal", {3.0, -1.0, 2.0, 2.0}, {0.0, 0.0, 0.0, 0.0}},
        {"near-degenerate pair", {1.0, 1.0, 1.0 + 1e-13}, {1e-14, 1e-9, 0.0}},
        {"graded", {1e-8, 1.0, 1e8, 1e-3}, {1e-4, 1e3, 1e2, 0.0}},
        {"scale 1e150", large_diagonal, large_off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t m = c.diagonal.size();
        std::vector<double> matrix(m * m, 0.0);
        for (std::size_t i = 0; i < m; ++i) {
            matrix[i * m + i] = c.diagonal[i];
            // Only the upper off-diagonal is set, as the solver reads the upper triangle; the last
            // off_diagonal entry, like 7.0 in the single case, falls outside the matrix.
            if (i + 1 < m) matrix[i * m + i + 1] = c.off_diagonal[i];
        }
        ProjectedEigensolver solver(m);
        ASSERT_TRUE(solver.solve(matrix, m, m));
        const std::span<const double> values = solver.values();
        const std::span<const double> q = solver.vectors();
        for (std::size_t k = 1; k < m; ++k) EXPECT_LE(values[k - 1], values[k]);
        double scale = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
            // The largest magnitude among the entries used; the rebuild error is measured against
            // it, so the 1e150 case is held to the same relative bound.
            scale = std::max({scale, std::fabs(c.diagonal[i]), i + 1 < m ? std::fabs(c.off_diagonal[i]) : 0.0});
        }
        for (std::size_t r = 0; r < m; ++r) {
            for (std::size_t col = 0; col < m; ++col) {
                double rebuilt = 0.0;
                double gram = 0.0;
                for (std::size_t k = 0; k < m; ++k) {
                    // Column k of q is the k-th eigenvector, so rebuilt is entry (r, col) of Q
                    // diag(values) Q^T and gram is entry (r, col) of Q^T Q.
                    rebuilt += q[r * m + k] * values[k] * q[col * m + k];
                    gram += q[k * m + r] * q[k * m + col];
                }
                const double entry = r == col       ? c.diagonal[r]
                                     : r + 1 == col ? c.off_diagonal[r]
                                     : col + 1 == r ? c.off_diagonal[col]
                                                    : 0.0;
                EXPECT_LE(std::fabs(rebuilt - entry), 1e-14 * scale) << r << ", " << col;
                EXPECT_NEAR(gram, r == col ? 1.0 : 0.0, 1e-14) << r << ", " << col;
            }
        }
    }
    ProjectedEigensolver solver(2);
    // A NaN on the diagonal makes solve() return false.
    EXPECT_FALSE(solver.solve(std::vector<double>{1.0, 0.5, 0.0, std::numeric_limits<double>::quiet_NaN()}, 2, 2));
}

// ---- eigenpairs ----

TEST(KrylovEigenpairs, MatchDenseJacobiOnRandomSymmetricMatrices) {
    std::mt19937_64 rng(13);
    struct Case {
        std::size_t d;
        std::size_t k;
        std::size_t basis_size;
    };
    for (const Case c : {Case{1, 1, 0}, Case{2, 2, 0}, Case{7, 3, 0}, Case{7, 7, 0}, Case{60, 1, 0}, Case{60, 5, 0},
                         Case{150, 4, 0}, Case{150, 4, 6}, Case{200, 1, 0}}) {
        SCOPED_TRACE("d " + std::to_string(c.d) + " k " + std::to_string(c.k) + " m " + std::to_string(c.basis_size));
        const DenseSymmetric op(c.d, random_symmetric(c.d, rng));
        std::vector<Complex> entries(c.d * c.d);
        for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = Complex{op.entries()[i], 0.0};
        const auto exact = exact::diagonalize_hermitian(*exact::DenseMatrix::from_data(c.d, entries));
        ASSERT_TRUE(exact);
        EigenpairOptions options;
        options.k = c.k;
        options.basis_size = c.basis_size;
        const Eigenpairs pairs = solved(op, options);
        expect_sound(op, pairs, c.k, options.tolerance);
        // Guarded by the size of values, as solved() returns an empty result on failure.
        for (std::size_t j = 0; j < c.k && j < pairs.values.size(); ++j) {
            const double e = exact->values[j];
            EXPECT_NEAR(pairs.values[j], e, 1e-12 * std::max(1.0, std::fabs(e))) << "pair " << j;
            // Where the level is isolated, the vector is the exact one up to sign.
            const double gap = std::min(j > 0 ? e - exact->values[j - 1] : 1e300,
                                        j + 1 < c.d ? exact->values[j + 1] - e : 1e300);
            if (gap < 1e-3) continue;
            Complex overlap{0.0, 0.0};
            for (std::size_t i = 0; i < c.d; ++i)
                overlap += Complex{pairs.vectors[i * c.k + j], 0.0} * conj(exact->vectors[j][i]);
            EXPECT_NEAR(std::sqrt(norm_squared(overlap)), 1.0, 1e-10) << "pair " << j;
        }
        // Printed for information only; the count is not checked.
        std::printf("[ krylov   ] d=%zu k=%zu: %llu matvecs\n", c.d, c.k,
                    static_cast<unsigned long long>(pairs.matvecs));
    }
}

TEST(KrylovEigenpairs, DegenerateLevelsComeWithTheirMultiplicity) {
    std::mt19937_64 rng(14);
    struct Case {
        std::vector<double> lowest;  // the lowest levels, with repeats; the rest of the spectrum lies above
        std::size_t d;
        std::size_t k;
    };
    const std::vector<Case> cases = {
        {{-3.0, -3.0, -2.0, -2.0, -2.0, -1.0}, 80, 6},
        {{-3.0, -3.0, -2.0, -2.0, -2.0, -1.0}, 80, 4},  // k cuts the triple
        {{-2.0, -2.0, -2.0}, 120, 3},                   // the ground level three times
        {{-1.0, -1.0 + 1e-7, -0.5, -0.5}, 90, 4},       // near-degenerate, then degenerate
        {{-4.0, -4.0, -4.0, -4.0, -4.0, 1.0}, 50, 5},   // five copies
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("d " + std::to_string(c.d) + " k " + std::to_string(c.k));
        std::vector<double> spectrum = c.lowest;
        while (spectrum.size() < c.d) spectrum.push_back(2.0 + 2.0 * unit(rng));
        const DenseSymmetric op(c.d, with_spectrum(spectrum, rng));
        EigenpairOptions options;
        options.k = c.k;
        const Eigenpairs pairs = solved(op, options);
        expect_sound(op, pairs, c.k, options.tolerance);
        // Only the first k are compared, so the 1.0 of the last case, which need not be sixth
        // lowest, is never checked.
        for (std::size_t j = 0; j < c.k && j < pairs.values.size(); ++j)
            EXPECT_NEAR(pairs.values[j], c.lowest[j], 1e-12) << j;
        std::printf("[ krylov   ] degenerate d=%zu k=%zu: %llu matvecs\n", c.d, c.k,
                    static_cast<unsigned long long>(pairs.matvecs));
    }
}

TEST(KrylovEigenpairs, IsingRingGroundEnergyMatchesFreeFermions) {
    struct Case {
        unsigned sites;
        double coupling;
        double field;
    };
    // Each case sets ring size, coupling and field; 0.3 against 1.0 moves the ring away from equal
    // coupling and field.
    for (const Case c : {Case{10, 1.0, 1.0}, Case{12, 1.0, 0.5}, Case{14, 1.0, 1.0}, Case{14, 0.3, 1.0}}) {
        SCOPED_TRACE("n " + std::to_string(c.sites) + " h " + std::to_string(c.field));
        const IsingChain op(c.sites, c.coupling, c.field, true);
        const auto start = std::chrono::steady_clock::now();
        const Eigenpairs pairs = solved(op, EigenpairOptions{});
        // Wall time is only printed, never asserted.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        expect_sound(op, pairs, 1, EigenpairOptions{}.tolerance);
        const double e = op.ring_ground_energy();
        // Relative bound of 1e-12 against the closed-form ring energy.
        EXPECT_NEAR(pairs.values[0], e, 1e-12 * std::fabs(e));
        std::printf("[ krylov   ] Ising ring n=%u J=%g h=%g: %llu matvecs, %.2f s\n", c.sites, c.coupling, c.field,
                    static_cast<unsigned long long>(pairs.matvecs), seconds);
    }
}

// Without a field the ring is diagonal: two ground states (all up, all down) at -n, and n(n - 1)
// states that break two bonds at -n + 4. Each Krylov sequence sees one state per level, so every
// copy past the first comes from a fresh start.
TEST(KrylovEigenpairs, IsingRingWithoutFieldHasItsClassicalDegeneracies) {
    const IsingChain op(8, 1.0, 0.0, true);
    EigenpairOptions options;
    options.k = 5;
    const Eigenpairs pairs = solved(op, options);
    expect_sound(op, pairs, 5, options.tolerance);
    // For n = 8 the lower level holds 2 states and the upper 8 times 7 = 56, so the lowest five
    // are two at -8 and three at -4.
    const std::vector<double> expected = {-8.0, -8.0, -4.0, -4.0, -4.0};
    for (std::size_t j = 0; j < 5 && j < pairs.values.size(); ++j)
        EXPECT_NEAR(pairs.values[j], expected[j], 1e-12) << j;
}

// Every start vector spans an invariant subspace at once (a multiple of the identity, zero), or the
// whole space fills (a tiny diagonal): each copy comes from a fresh vector after a breakdown.
TEST(KrylovEigenpairs, BreakdownsAndExhaustedSpacesStillGiveEveryCopy) {
    struct Case {
        std::size_t d;
        std::size_t k;
        std::vector<double> diagonal;  // repeated to length d
        std::vector<double> expected;
    };
    // Cases: 2.5 times the identity, the zero matrix, a 3 by 3 diagonal whose basis fills the
    // whole space, and an alternating diagonal where -1 appears 20 times among 40 entries.
    const std::vector<Case> cases = {
        {30, 4, {2.5}, {2.5, 2.5, 2.5, 2.5}},
        {6, 6, {0.0}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
        {3, 3, {3.0, -1.0, 2.0}, {-1.0, 2.0, 3.0}},
        {40, 5, {1.0, -1.0}, {-1.0, -1.0, -1.0, -1.0, -1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("d " + std::to_string(c.d) + " k " + std::to_string(c.k));
        std::vector<double> a(c.d * c.d, 0.0);
        // The pattern repeats by index modulo its length: with {1.0, -1.0} and d = 40, the even
        // diagonal entries are 1 and the odd ones -1.
        for (std::size_t i = 0; i < c.d; ++i) a[i * c.d + i] = c.diagonal[i % c.diagonal.size()];
        const DenseSymmetric op(c.d, a);
        EigenpairOptions options;
        options.k = c.k;
        const Eigenpairs pairs = solved(op, options);
        ASSERT_EQ(pairs.values.size(), c.k);
        for (std::size_t j = 0; j < c.k; ++j) EXPECT_NEAR(pairs.values[j], c.expected[j], 1e-14) << j;
        for (std::size_t j = 0; j < c.k; ++j) {
            for (std::size_t l = 0; l <= j; ++l) EXPECT_NEAR(column_dot(pairs, c.k, j, l), l == j ? 1.0 : 0.0, 1e-12);
        }
    }
}

// Folds the bits of each value into h by XOR then multiply, values then vectors then residuals,
// and XORs matvecs into the end, so a change in any bit or in the count alters the digest.
std::uint64_t digest(const Eigenpairs& pairs) {
    std::uint64_t h = 14695981039346656037ULL;
    const auto mix = [&](double x) {
        h ^= std::bit_cast<std::uint64_t>(x);
        h *= 1099511628211ULL;
    };
    for (double x : pairs.values) mix(x);
    for (double x : pairs.vectors) mix(x);
    for (double x : pairs.residuals) mix(x);
    return h ^ pairs.matvecs;
}

// The same bits on every run and every machine: the digest of a fixed problem is written down.
TEST(KrylovEigenpairs, SameBitsOnEveryRun) {
    std::mt19937_64 rng(15);
    std::vector<double> spectrum = {-1.0, -1.0, -0.25};
    while (spectrum.size() < 70) spectrum.push_back(unit(rng) + 1.5);
    const DenseSymmetric op(70, with_spectrum(spectrum, rng));
    EigenpairOptions options;
    options.k = 3;
    // Solving twice checks that repeated runs agree; the fixed digest checks agreement with the
    // recorded result.
    EXPECT_EQ(digest(solved(op, options)), 0x4733cdc87acda60bULL);
    EXPECT_EQ(digest(solved(op, options)), 0x4733cdc87acda60bULL);
    const IsingChain ring(9, 1.0, 0.8, true);
    options.k = 2;
    EXPECT_EQ(digest(solved(ring, options)), 0x0df51ba06b999679ULL);
}

// Applies a block column by column through the wrapped operator, each column copied out and back.
class ColumnByColumn final : public SymmetricOperator {
public:
    // Holds a reference to the wrapped operator, which must outlive this wrapper.
    explicit ColumnByColumn(const SymmetricOperator& inner) : inner_(inner) {}
    std::size_t dimension() const noexcept override { return inner_.dimension(); }
    double norm_bound() const noexcept override { return inner_.norm_bound(); }
    void apply(std::span<const double> x, std::span<double> y, std::size_t width) const override {
        const std::size_t d = dimension();
        std::vector<double> column(d), image(d);
        for (std::size_t j = 0; j < width; ++j) {
            for (std::size_t i = 0; i < d; ++i) column[i] = x[i * width + j];
            inner_.apply(column, image, 1);
            for (std::size_t i = 0; i < d; ++i) y[i * width + j] = image[i];
        }
        // Records each width served; mutable because apply is const, and the test reads the last
        // entry.
        widths.push_back(width);
    }
    mutable std::vector<std::size_t> widths;

private:
    const SymmetricOperator& inner_;
};

// The final block application reads the columns where the iteration reads single vectors: the results
// keep their bits when the operator serves that block one column at a time.
TEST(KrylovEigenpairs, SameBitsWhicheverWidthTheOperatorServes) {
    const IsingChain ring(9, 1.0, 0.8, true);
    for (const std::size_t k : {1, 2, 5}) {
        EigenpairOptions options;
        options.k = k;
        const ColumnByColumn split(ring);
        const Eigenpairs whole = solved(ring, options);
        const Eigenpairs columns = solved(split, options);
        EXPECT_EQ(digest(whole), digest(columns)) << "k " << k;
        // The final application was one block of width k, served here column by column.
        EXPECT_EQ(split.widths.back(), k);
        // The residuals are column_residual_norm's: the bits of residual_norm on a column copied out.
        for (std::size_t j = 0; j < k && j < whole.values.size(); ++j) {
            std::vector<double> v(ring.dimension()), hv(ring.dimension());
            for (std::size_t i = 0; i < v.size(); ++i) v[i] = whole.vectors[i * k + j];
            ring.apply(v, hv, 1);
            // Each value is dot(v, Hv) on its unit column, equal in every bit.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(whole.values[j]), std::bit_cast<std::uint64_t>(dot(v, hv)));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(whole.residuals[j]),
                      std::bit_cast<std::uint64_t>(residual_norm(hv, v, whole.values[j])));
        }
    }
}

TEST(KrylovEigenpairs, CallerStartVectorIsUsed) {
    std::mt19937_64 rng(16);
    const DenseSymmetric op(40, random_symmetric(40, rng));
    EigenpairOptions options;
    options.k = 2;
    const Eigenpairs plain = solved(op, options);
    // Starting from the answer's first vector, the first level is there before any application.
    std::vector<double> start(40);
    // Column 0 of the row-major n by 2 vectors, taken at stride 2.
    for (std::size_t i = 0; i < 40; ++i) start[i] = plain.vectors[i * 2];
    options.start_vector = start;
    const Eigenpairs started = solved(op, options);
    expect_sound(op, started, 2, options.tolerance);
    EXPECT_NEAR(started.values[0], plain.values[0], 1e-12);
    EXPECT_NEAR(started.values[1], plain.values[1], 1e-12);
    // The same levels but different bits, which shows the start vector changed the run.
    EXPECT_NE(digest(started), digest(plain));
}

// Every application returns zeros with a NaN at index 3, so the solver must reject the very first
// one.
class NanOperator final : public SymmetricOperator {
public:
    std::size_t dimension() const noexcept override { return 10; }
    double norm_bound() const noexcept override { return 1.0; }
    void apply(std::span<const double>, std::span<double> y, std::size_t) const override {
        std::fill(y.begin(), y.end(), 0.0);
        y[3] = std::nan("");
    }
};

TEST(KrylovEigenpairs, RefusesBadRequestsWithClearMessages) {
    std::mt19937_64 rng(17);
    const DenseSymmetric op(6, random_symmetric(6, rng));
    const std::vector<double> short_start(5, 1.0);
    const std::vector<double> zero_start(6, 0.0);
    std::vector<double> nan_start(6, 1.0);
    nan_start[2] = std::nan("");
    struct Case {
        EigenpairOptions options;
        std::string message;
    };
    // Starts from default options and applies one change, so each case differs from the defaults
    // in one option only.
    const auto with = [](auto change) {
        EigenpairOptions o;
        change(o);
        return o;
    };
    const std::vector<Case> cases = {
        {with([](auto& o) { o.k = 0; }), "invalid eigensolver option k"},
        {with([](auto& o) { o.k = 7; }), "7 eigenpairs asked of an operator of dimension 6"},
        {with([](auto& o) { o.tolerance = 1e-15; }), "invalid eigensolver option tolerance"},
        {with([](auto& o) { o.tolerance = std::nan(""); }), "invalid eigensolver option tolerance"},
        {with([](auto& o) { o.tolerance = 1.0; }), "invalid eigensolver option tolerance"},
        {with([](auto& o) { o.max_matvecs = 0; }), "invalid eigensolver option max_matvecs"},
        {with([](auto& o) { o.basis_size = 2; }), "invalid eigensolver option basis_size"},
        {with([&](auto& o) { o.start_vector = short_start; }),
         "start vector of length 5 for an operator of dimension 6"},
        {with([&](auto& o) { o.start_vector = nan_start; }), "non-finite start vector entry at index 2: NaN"},
        {with([&](auto& o) { o.start_vector = zero_start; }), "invalid eigensolver option start_vector"},
    };
    for (const Case& c : cases) {
        const auto result = lowest_eigenpairs(op, c.options);
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(to_string(result.error()), c.message);
    }
    const auto nan = lowest_eigenpairs(NanOperator{}, EigenpairOptions{});
    ASSERT_FALSE(nan);
    // Counting starts at 1, so the first application is reported as 1.
    EXPECT_EQ(to_string(nan.error()), "operator returned a non-finite value at application 1");
}

// An exhausted budget is an error with its numbers, never a half-converged success.
TEST(KrylovEigenpairs, BudgetRunsOutAsAnErrorWithItsNumbers) {
    const IsingChain op(12, 1.0, 1.0, true);
    EigenpairOptions options;
    options.k = 2;
    // Fifteen applications are too few for two pairs of a 12-site ring, so the solver must stop
    // with NotConverged.
    options.max_matvecs = 15;
    const auto result = lowest_eigenpairs(op, options);
    ASSERT_FALSE(result);
    const auto* error = std::get_if<krylov_error::NotConverged>(&result.error());
    ASSERT_NE(error, nullptr) << to_string(result.error());
    EXPECT_EQ(error->matvecs, 15u);
    EXPECT_EQ(error->wanted, 2u);
    EXPECT_LT(error->converged, 2u);
    EXPECT_GT(error->worst_residual, error->residual_limit);
    // With default options the limit is exactly 1e-10 times norm_bound.
    EXPECT_EQ(error->residual_limit, 1e-10 * op.norm_bound());
    // rfind from position 0 tests that the message starts with this prefix.
    EXPECT_EQ(to_string(result.error()).rfind("eigensolver did not converge in 15 operator applications: ", 0), 0u)
        << to_string(result.error());
}

TEST(KrylovEigenpairs, PeakBytesHoldTheAllocationsExactly) {
    std::mt19937_64 rng(18);
    struct Case {
        std::size_t d;
        std::size_t k;
        std::size_t basis_size;
    };
    for (const Case c : {Case{1, 1, 0}, Case{300, 1, 0}, Case{300, 3, 0}, Case{40, 40, 0}, Case{30, 8, 4}}) {
        SCOPED_TRACE("d " + std::to_string(c.d) + " k " + std::to_string(c.k));
        const DenseSymmetric op(c.d, random_symmetric(c.d, rng));
        EigenpairOptions options;
        options.k = c.k;
        options.basis_size = c.basis_size;
        // The figure is computed before before is read and the peak is reset, so its own
        // allocations are not counted.
        const auto figure = lowest_eigenpairs_peak_bytes(c.d, options);
        ASSERT_TRUE(figure);
        const std::size_t before = testing::heap_bytes_alive();
        testing::reset_heap_peak();
        {
            const auto result = lowest_eigenpairs(op, options);
            ASSERT_TRUE(result) << to_string(result.error());
        }
        // The predicted peak must match the tracked allocation peak exactly, not merely bound it.
        EXPECT_EQ(testing::heap_bytes_peak() - before, *figure);
        // The result is destroyed at the end of the inner block, so everything allocated must be
        // freed by now.
        EXPECT_EQ(testing::heap_bytes_alive(), before);
    }
}

TEST(KrylovEigenpairs, BasisFitsTwentyFourSitesInTheMemoryTarget) {
    // A dimension of 2 to the 24th.
    const std::uint64_t d = std::uint64_t{1} << 24;
    for (const std::size_t k : {1, 2, 4}) {
        EigenpairOptions options;
        options.k = k;
        const auto m = basis_size(d, options);
        const auto bytes = lowest_eigenpairs_peak_bytes(d, options);
        ASSERT_TRUE(m && bytes);
        // At least four basis vectors beyond the k wanted, while the peak stays within
        // kBasisMemoryTarget plus 1 MiB.
        EXPECT_GE(*m, k + 4);
        EXPECT_LE(*bytes, kBasisMemoryTarget + (std::uint64_t{1} << 20)) << "k " << k;
    }
    EigenpairOptions options;
    // With default options a dimension of 2 to the 20th gives a basis of 20 vectors.
    EXPECT_EQ(*basis_size(1 << 20, options), 20u);
    // A dimension of 2 to the 62nd gives no figure at all.
    EXPECT_FALSE(lowest_eigenpairs_peak_bytes(std::uint64_t{1} << 62, options));
}

// Globals because the check is a plain function: it counts calls and returns true from the
// stop_after-th call on, so each case sets both before running.
std::uint64_t checks_seen = 0;
std::uint64_t stop_after = 0;
bool stop_check() noexcept { return ++checks_seen >= stop_after; }

TEST(KrylovEigenpairs, StopsWhenInterruptedAndFreesEverything) {
    const IsingChain op(12, 1.0, 1.0, true);
    // Stopping after 1, 5 or 40 checks interrupts the solver at different points of its work.
    for (const std::uint64_t stop : {1, 5, 40}) {
        checks_seen = 0;
        stop_after = stop;
        const std::size_t before = testing::heap_bytes_alive();
        bool interrupted = false;
        try {
            const InterruptCheckScope scope(&stop_check);
            // The result is discarded; only the Interrupted exception and the heap count
            // afterwards are checked.
            static_cast<void>(lowest_eigenpairs(op, EigenpairOptions{}));
        } catch (const Interrupted&) {
            interrupted = true;
        }
        EXPECT_TRUE(interrupted) << stop;
        // Nothing allocated before the interrupt may stay alive once the exception has left the
        // solver.
        EXPECT_EQ(testing::heap_bytes_alive(), before) << stop;
    }
}

}  // namespace
}  // namespace vendrel::krylov
