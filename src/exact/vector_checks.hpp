// What a product with a matrix refuses of its vector, shared by the dense product and the full-basis one.
#pragma once

#include <cstdint>
#include <span>

#include "common/complex.hpp"
#include "common/result.hpp"
#include "common/work_poll.hpp"
#include "exact/exact_error.hpp"

namespace vendrel::exact::detail {

/// Shape (expected `dimension`) for a vector of another length, then NonFiniteValue ("vector") at its
/// first non-finite element.
[[nodiscard]] inline Result<void, ExactError> check_product_vector(std::uint64_t dimension,
                                                                   std::span<const Complex> vector) {
    if (vector.size() != dimension) return fail<ExactError>(exact_error::Shape{dimension, vector.size()});
    WorkPoll poll;
    for (std::uint64_t index = 0; index < vector.size(); ++index) {
        poll(1);
        if (!is_finite(vector[index])) {
            return fail<ExactError>(exact_error::NonFiniteValue{"vector", index, vector[index]});
        }
    }
    return {};
}

}  // namespace vendrel::exact::detail
