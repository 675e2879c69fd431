// Dense matrices from row-major entries, matrix-vector products and the Hermiticity check.
#include "exact/dense_matrix.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "common/checked_count.hpp"
#include "common/work_poll.hpp"
#include "exact/modulus_bound.hpp"
#include "exact/vector_checks.hpp"

namespace vendrel::exact {

Result<DenseMatrix, ExactError> DenseMatrix::from_data(std::uint64_t dimension, std::vector<Complex> data) {
    // Squaring through CheckedCount leaves the count empty on overflow: dimension 2^32 squares to
    // 2^64, one past the largest 64-bit value.
    const auto entries = (CheckedCount(dimension) * dimension).get();
    if (!entries) return fail<ExactError>(exact_error::DimensionOverflow{});
    if (data.size() != *entries) return fail<ExactError>(exact_error::Shape{*entries, data.size()});
    return DenseMatrix(dimension, std::move(data));
}

std::optional<Complex> DenseMatrix::get(std::uint64_t row, std::uint64_t column) const {
    if (row >= dimension_ || column >= dimension_) return std::nullopt;
    // The index stays below dimension^2, which from_data proved fits, so it cannot wrap; with
    // dimension 3, entry (1, 2) is element 5.
    return data_[row * dimension_ + column];
}

Result<std::vector<Complex>, ExactError> DenseMatrix::apply(std::span<const Complex> vector) const {
    // The vector is checked before the product is allocated, so a bad input allocates nothing.
    if (auto checked = detail::check_product_vector(dimension_, vector); !checked) {
        return fail(std::move(checked.error()));
    }
    std::vector<Complex> product(dimension_);
    WorkPoll poll;
    for (std::uint64_t row = 0; row < dimension_; ++row) {
        const Complex* entries = data_.data() + row * dimension_;
        Complex sum{};
        for (std::uint64_t column = 0; column < dimension_; ++column) sum += entries[column] * vector[column];
        product[row] = sum;
        // Each row does one multiply and one add per column, so it reports 2 d units of work.
        poll(2 * dimension_);
    }
    return product;
}

Result<void, ExactError> DenseMatrix::validate_hermitian(double tolerance) const {
    if (!std::isfinite(tolerance) || tolerance < 0.0) {
        return fail<ExactError>(exact_error::InvalidParameter{"tolerance"});
    }
    WorkPoll poll;
    for (std::uint64_t row = 0; row < dimension_; ++row) {
        // The mirror walks a column, a cache line per element.
        poll(4 * dimension_);
        for (std::uint64_t column = 0; column < dimension_; ++column) {
            // On the diagonal an entry meets its own conjugate, giving twice its imaginary part: 1
            // + 0.3i yields 0.6i. Each off-diagonal pair is met from both sides, and the first in
            // row-major order is reported.
            const Complex difference = data_[row * dimension_ + column] - conj(data_[column * dimension_ + row]);
            // Decided exactly, the same on every machine and C library; a non-finite part fails.
            if (modulus_exceeds(difference, tolerance)) {
                return fail<ExactError>(exact_error::NonHermitian{row, column, difference});
            }
        }
    }
    return {};
}

Complex dot(std::span<const Complex> left, std::span<const Complex> right) {
    // Unequal lengths use only the shorter prefix; an empty span gives 0 + 0i.
    const std::size_t length = std::min(left.size(), right.size());
    Complex sum{};
    for (std::size_t index = 0; index < length; ++index) sum += conj(left[index]) * right[index];
    return sum;
}

// The self dot's real part is the sum of squared moduli; an empty vector has norm 0.
double norm(std::span<const Complex> vector) { return std::sqrt(dot(vector, vector).re); }

}  // namespace vendrel::exact
