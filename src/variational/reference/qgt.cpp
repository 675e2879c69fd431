// The plain QGT product (one row, one column at a time) and the shifted solve built on it.
#include "variational/reference/qgt.hpp"

#include <algorithm>
#include <cmath>

#include "variational/qgt_product_checks.hpp"

namespace vendrel::variational::reference {

Result<std::vector<double>, TDVPError> matvec(const DenseQgt& qgt, std::span<const double> vector) {
    const std::uint64_t parameters = qgt.parameters();
    const std::span<const double> data = qgt.as_slice();
    return detail::checked_product(parameters, vector, parameters, [&](double* product) {
        for (std::uint64_t row = 0; row < parameters; ++row) {
            const double* elements = data.data() + row * parameters;
            double sum = -0.0;
            for (std::uint64_t column = 0; column < parameters; ++column) {
                sum = sum + elements[column] * vector[column];
            }
            product[row] = sum;
        }
    });
}

Result<CGResult, TDVPError> solve(const DenseQgt& qgt, std::span<const double> rhs, double lambda, double tolerance,
                                  std::uint64_t max_iterations) {
    // S and lambda times 2^e when the larger of lambda and max |S| is below 2^-256 (not zero) or from
    // 2^256 on, e bringing it into [0.5, 1); the direction times 2^e at the end.
    double largest = 0.0;
    for (const double value : qgt.as_slice()) largest = std::max(largest, std::fabs(value));
    const double scale = std::max(largest, lambda);
    int exponent = 0;
    if (std::isfinite(lambda) && lambda >= 0.0 && scale != 0.0 && (scale < 0x1p-256 || scale >= 0x1p256)) {
        static_cast<void>(std::frexp(scale, &exponent));
        exponent = -exponent;
    }
    if (exponent == 0) {
        const auto product = [&qgt](std::span<const double> vector) { return matvec(qgt, vector); };
        return solve_shifted(product, qgt.parameters(), rhs, lambda, tolerance, max_iterations);
    }
    std::vector<double> data(qgt.as_slice().begin(), qgt.as_slice().end());
    for (double& value : data) value = std::ldexp(value, exponent);
    auto scaled = DenseQgt::create(qgt.parameters(), std::move(data));
    if (!scaled) return fail(scaled.error());
    const auto product = [&scaled](std::span<const double> vector) { return matvec(*scaled, vector); };
    return detail::solve_shifted_scaled(product, qgt.parameters(), rhs, std::ldexp(lambda, exponent), tolerance,
                                        max_iterations, exponent);
}

}  // namespace vendrel::variational::reference
