// The checks around one product with the QGT, shared by the fast products and the plain one.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "variational/qgt.hpp"
#include "variational/tdvp_error.hpp"

namespace vendrel::variational::detail {

/// One product S v of a P by P QGT (P = `parameters`) with its checks: Shape for a vector of another
/// length, NonFinite "QGT vector" for a non-finite element, then `compute(out)` writes the P elements
/// into a buffer of `length` >= P doubles, of which the first P are kept, and NonFinite "QGT matvec"
/// for a non-finite result.
template <class Compute>
[[nodiscard]] MatvecResult checked_product(std::uint64_t parameters, std::span<const double> vector, std::size_t length,
                                           Compute&& compute) {
    const auto finite = [](double value) { return std::isfinite(value); };
    if (vector.size() != parameters) {
        return fail(TDVPError{tdvp_error::Shape{parameters, vector.size()}});
    }
    if (!std::ranges::all_of(vector, finite)) {
        return fail(TDVPError{tdvp_error::NonFinite{"QGT vector"}});
    }
    std::vector<double> product(length);
    compute(product.data());
    product.resize(parameters);
    if (!std::ranges::all_of(product, finite)) {
        return fail(TDVPError{tdvp_error::NonFinite{"QGT matvec"}});
    }
    return product;
}

}  // namespace vendrel::variational::detail
