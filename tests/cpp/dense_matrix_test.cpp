// Dense matrices: adopted entries, entry access, products, the Hermiticity check, dot and norm.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "exact/dense_matrix.hpp"

namespace vendrel::exact {
namespace {

// Builds a matrix the caller takes to be valid: dimension * dimension entries, row by row.
DenseMatrix matrix(std::uint64_t dimension, std::vector<Complex> data) {
    auto result = DenseMatrix::from_data(dimension, std::move(data));
    EXPECT_TRUE(result);
    return *std::move(result);
}

const Complex i{0.0, 1.0};

TEST(DenseMatrix, AdoptsAndHandsBackRowMajorData) {
    std::vector<Complex> data{{1, 0}, {2, 1}, {2, -1}, {3, 0}};
    const Complex* storage = data.data();
    auto adopted = DenseMatrix::from_data(2, std::move(data));
    ASSERT_TRUE(adopted);
    EXPECT_EQ(adopted->get(0, 1), (Complex{2, 1}));
    EXPECT_EQ(adopted->get(1, 0), (Complex{2, -1}));
    EXPECT_EQ(adopted->get(2, 0), std::nullopt);
    EXPECT_EQ(adopted->get(0, 2), std::nullopt);
    std::vector<Complex> back = std::move(*adopted).take_data();
    // take_data returns the adopted buffer itself, so its data pointer matches the one taken
    // before the move.
    EXPECT_EQ(back.data(), storage) << "no copy on the way in or out";

    // Shape reports the expected entry count, 2 * 2 = 4, then the received one, 3.
    EXPECT_EQ(DenseMatrix::from_data(2, std::vector<Complex>(3)).error(), (ExactError{exact_error::Shape{4, 3}}));
    // A dimension of 2^32 would need 2^64 entries, past a 64-bit count, so it is refused as an
    // overflow rather than as a shape mismatch with the empty data.
    EXPECT_EQ(DenseMatrix::from_data(std::uint64_t{1} << 32, {}).error(), ExactError{exact_error::DimensionOverflow{}});
    auto empty = DenseMatrix::from_data(0, {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->dimension(), 0u);
}

TEST(DenseMatrix, ApplyMultipliesOrRefusesTheVector) {
    const DenseMatrix m = matrix(2, {{0.75, 0}, {1, 0}, {1, 0}, {-0.25, 0}});
    EXPECT_EQ(m.apply(std::vector<Complex>{{1, 0}, {0, 0}}).value(), (std::vector<Complex>{{0.75, 0}, {1, 0}}));
    // Row 0 is 0.75 * i + 1 * 2 = 2 + 0.75i, and row 1 is 1 * i - 0.25 * 2 = -0.5 + i.
    EXPECT_EQ(m.apply(std::vector<Complex>{{0, 1}, {2, 0}}).value(), (std::vector<Complex>{{2, 0.75}, {-0.5, 1}}));

    const DenseMatrix y = matrix(2, {{0, 0}, {0, -1}, {0, 1}, {0, 0}});
    // Y maps the first basis vector to i times the second.
    EXPECT_EQ(y.apply(std::vector<Complex>{{1, 0}, {0, 0}}).value(), (std::vector<Complex>{{0, 0}, {0, 1}}));

    struct Refusal {
        std::vector<Complex> vector;
        std::string text;
    };
    // A wrong length is reported with the expected length first; among non-finite scalars the
    // lowest index is named, here 0 although index 1 is NaN too.
    const Refusal refusals[] = {
        {{{1, 0}, {0, 0}, {0, 0}}, "expected length 2, received 3"},
        {{}, "expected length 2, received 0"},
        {{{1, 0}, {NAN, 0}}, "non-finite vector scalar at index 1: Complex { re: NaN, im: 0.0 }"},
        {{{0, INFINITY}, {NAN, 0}}, "non-finite vector scalar at index 0: Complex { re: 0.0, im: inf }"},
    };
    for (const Refusal& r : refusals) {
        auto product = m.apply(r.vector);
        ASSERT_FALSE(product) << r.text;
        EXPECT_EQ(to_string(product.error()), r.text);
    }
}

// The tolerance must be finite and non-negative and is checked before any entry, so a
// non-Hermitian matrix with tolerance -0.5 still gets the tolerance message.
TEST(DenseMatrix, HermiticityIsCheckedWithinTheTolerance) {
    struct Case {
        std::string name;
        std::uint64_t dimension;
        std::vector<Complex> data;
        double tolerance;
        std::string failure;  // empty when accepted
    };
    // The reported value is a(r, c) - conj(a(c, r)): 1 - (1 + 1e-9) at (0, 1), and a diagonal
    // 2e-10 i gives 4e-10 i, past 1e-10, while 4e-11 i gives 8e-11 and passes; inf - inf is NaN.
    // When (0, 1) and (1, 0) both fail, (0, 1) is named. For the exact check, 1 + 2.3e-16 rounds
    // to 1 + 2^-52, which is 2.22e-16 away.
    const Case cases[] = {
        {"upper entry only",
         2,
         {{0, 0}, {1, 0}, {0, 0}, {0, 0}},
         1e-10,
         "matrix entry (0,1)=Complex { re: 1.0, im: 0.0 } violates Hermiticity"},
        {"off by 1e-9",
         2,
         {{0, 0}, {1, 0}, {1 + 1e-9, 0}, {0, 0}},
         1e-10,
         "matrix entry (0,1)=Complex { re: -1.000000082740371e-9, im: 0.0 } violates Hermiticity"},
        {"off by 1e-11", 2, {{0, 0}, {1, 0}, {1 + 1e-11, 0}, {0, 0}}, 1e-10, ""},
        {"diagonal 2e-10 i",
         1,
         {{0, 2e-10}},
         1e-10,
         "matrix entry (0,0)=Complex { re: 0.0, im: 4e-10 } violates Hermiticity"},
        {"diagonal 4e-11 i", 1, {{5, 4e-11}}, 1e-10, ""},
        {"Pauli Y", 2, {{0, 0}, {0, -1}, {0, 1}, {0, 0}}, 0.0, ""},
        {"Y with equal signs",
         2,
         {{0, 0}, {0, 1}, {0, 1}, {0, 0}},
         1e-10,
         "matrix entry (0,1)=Complex { re: 0.0, im: 2.0 } violates Hermiticity"},
        {"exact check",
         2,
         {{0, 0}, {1, 0}, {1 + 1e-16 * 2.3, 0}, {0, 0}},
         0.0,
         "matrix entry (0,1)=Complex { re: -2.220446049250313e-16, im: 0.0 } violates Hermiticity"},
        {"NaN entry",
         2,
         {{1, 0}, {0, 0}, {0, 0}, {NAN, 0}},
         1e-10,
         "matrix entry (1,1)=Complex { re: NaN, im: 0.0 } violates Hermiticity"},
        {"NaN next to a finite part",
         2,
         {{1, 0}, {0, NAN}, {0, NAN}, {1, 0}},
         1e-10,
         "matrix entry (0,1)=Complex { re: 0.0, im: NaN } violates Hermiticity"},
        {"infinite entry",
         2,
         {{INFINITY, 0}, {0, 0}, {0, 0}, {1, 0}},
         1e-10,
         "matrix entry (0,0)=Complex { re: NaN, im: 0.0 } violates Hermiticity"},
        {"negative tolerance", 1, {{1, 0}}, -1.0, "invalid exact parameter tolerance"},
        {"NaN tolerance", 1, {{1, 0}}, NAN, "invalid exact parameter tolerance"},
        {"infinite tolerance", 1, {{1, 0}}, INFINITY, "invalid exact parameter tolerance"},
        {"tolerance checked first", 2, {{0, 0}, {1, 0}, {0, 0}, {0, 0}}, -0.5, "invalid exact parameter tolerance"},
    };
    for (const Case& c : cases) {
        const DenseMatrix m = matrix(c.dimension, c.data);
        auto checked = m.validate_hermitian(c.tolerance);
        if (c.failure.empty()) {
            EXPECT_TRUE(checked) << c.name << ": " << to_string(checked.error());
        } else {
            ASSERT_FALSE(checked) << c.name;
            EXPECT_EQ(to_string(checked.error()), c.failure) << c.name;
        }
    }
}

TEST(DenseMatrix, DotConjugatesTheLeftAndStopsAtTheShorterLength) {
    struct Case {
        std::vector<Complex> left, right;
        Complex expected;
    };
    // dot sums conj(left[k]) * right[k] over the shorter length: conj(1 + 2i)(2 + i) = 4 - 3i and
    // conj(3 - i) i = -1 + 3i sum to 3, conj(i) i = 1, and an empty side gives 0.
    const Case cases[] = {
        {{i}, {i}, {1, 0}},
        {{{1, 0}, {2, 0}}, {{3, 0}}, {3, 0}},
        {{{3, 0}}, {{1, 0}, {2, 0}}, {3, 0}},
        {{{0, 1}}, {{1, 0}}, {0, -1}},
        {{{1, 2}, {3, -1}}, {{2, 1}, {0, 1}}, {4 - 1, 1 - 4 + 3}},
        {{}, {{1, 0}}, {0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(dot(c.left, c.right), c.expected);
    // norm is the square root of the summed squared moduli, sqrt(9 + 16) = 5, and an empty vector
    // gives 0.
    EXPECT_EQ(norm(std::vector<Complex>{{3, 0}, {0, 4}}), 5.0);
    EXPECT_EQ(norm(std::vector<Complex>{}), 0.0);
}

}  // namespace
}  // namespace vendrel::exact
