// Cyclic Jacobi rotations on a small symmetric tridiagonal matrix.
#include "krylov/tridiagonal_eigensystem.hpp"

#include <cmath>

namespace vendrel::krylov {

namespace {

// Whether |apq| is below the rounding of both diagonal entries it couples, 100 |apq| being the margin.
bool negligible(double app, double aqq, double apq) noexcept {
    const double margin = 100.0 * std::fabs(apq);
    return std::fabs(app) + margin == std::fabs(app) && std::fabs(aqq) + margin == std::fabs(aqq);
}

// The rotation's tangent t, with c = 1 / sqrt(1 + t^2) and s = t c, that zeroes a(p, q): the smaller root
// of t^2 + 2 theta t - 1 = 0, theta = (aqq - app) / (2 apq); 1 / (2 theta) where theta^2 would overflow.
double rotation_tangent(double app, double aqq, double apq) noexcept {
    const double theta = (aqq - app) / (2.0 * apq);
    if (std::fabs(theta) > 1e150) return 1.0 / (2.0 * theta);
    const double t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
    return theta < 0.0 ? -t : t;
}

}  // namespace

bool tridiagonal_eigensystem(std::span<const double> diagonal, std::span<const double> off_diagonal,
                             std::span<double> values, std::span<double> vectors, std::span<double> matrix) noexcept {
    const std::size_t m = values.size();
    const auto a = [&](std::size_t row, std::size_t column) -> double& { return matrix[row * m + column]; };
    const auto q = [&](std::size_t row, std::size_t column) -> double& { return vectors[row * m + column]; };
    for (std::size_t row = 0; row < m; ++row) {
        for (std::size_t column = 0; column < m; ++column) {
            a(row, column) = 0.0;
            q(row, column) = row == column ? 1.0 : 0.0;
        }
    }
    for (std::size_t row = 0; row < m; ++row) {
        if (!std::isfinite(diagonal[row])) return false;
        a(row, row) = diagonal[row];
        if (row + 1 < m) {
            if (!std::isfinite(off_diagonal[row])) return false;
            a(row, row + 1) = off_diagonal[row];
            a(row + 1, row) = off_diagonal[row];
        }
    }
    bool converged = false;
    for (std::size_t sweep = 0; sweep < kJacobiSweeps && !converged; ++sweep) {
        converged = true;
        for (std::size_t p = 0; p + 1 < m; ++p) {
            for (std::size_t r = p + 1; r < m; ++r) {
                const double apq = a(p, r);
                if (apq == 0.0) continue;
                const double app = a(p, p);
                const double aqq = a(r, r);
                if (negligible(app, aqq, apq)) {
                    a(p, r) = 0.0;
                    a(r, p) = 0.0;
                    continue;
                }
                converged = false;
                const double t = rotation_tangent(app, aqq, apq);
                const double c = 1.0 / std::sqrt(1.0 + t * t);
                const double s = t * c;
                // Each update written as a correction to the old value, with tau = s / (1 + c) and
                // 1 - c = s tau, keeps the rotated columns orthogonal to a few roundings per sweep.
                const double tau = s / (1.0 + c);
                a(p, p) = app - t * apq;
                a(r, r) = aqq + t * apq;
                a(p, r) = 0.0;
                a(r, p) = 0.0;
                for (std::size_t k = 0; k < m; ++k) {
                    if (k != p && k != r) {
                        const double akp = a(k, p);
                        const double akq = a(k, r);
                        const double new_p = akp - s * (akq + akp * tau);
                        const double new_q = akq + s * (akp - akq * tau);
                        a(k, p) = new_p;
                        a(p, k) = new_p;
                        a(k, r) = new_q;
                        a(r, k) = new_q;
                    }
                    const double vkp = q(k, p);
                    const double vkq = q(k, r);
                    q(k, p) = vkp - s * (vkq + vkp * tau);
                    q(k, r) = vkq + s * (vkp - vkq * tau);
                }
            }
        }
    }
    for (std::size_t k = 0; k < m; ++k) values[k] = a(k, k);
    return converged;
}

}  // namespace vendrel::krylov
