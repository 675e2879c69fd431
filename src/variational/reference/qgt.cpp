// The plain QGT product (one row, one column at a time) and the shifted solve built on it.
#include "variational/reference/qgt.hpp"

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
    const auto product = [&qgt](std::span<const double> vector) { return matvec(qgt, vector); };
    return solve_shifted(product, qgt.parameters(), rhs, lambda, tolerance, max_iterations);
}

}  // namespace vendrel::variational::reference
