// Cyclic Jacobi on the projected matrix: rotation from sqrt and division, eigenpairs sorted ascending.
#include "krylov/projected_eigensolver.hpp"

#include <cmath>

namespace vendrel::krylov {

ProjectedEigensolver::ProjectedEigensolver(std::size_t capacity)
    : capacity_(capacity),
      work_(capacity * capacity),
      vectors_(capacity * capacity),
      values_(capacity),
      order_(capacity) {}

std::uint64_t ProjectedEigensolver::heap_bytes(std::size_t capacity) noexcept {
    const std::uint64_t c = capacity;
    return 2 * c * c * sizeof(double) + c * sizeof(double) + c * sizeof(std::size_t);
}

namespace {

// The tangent t of the rotation that zeroes a(p, q): the root of t^2 + 2 tau t - 1 = 0 of smaller
// magnitude, tau = (a(q, q) - a(p, p)) / (2 a(p, q)); for huge tau, 1 / (2 tau), where tau^2 would
// overflow.
double rotation_tangent(double app, double aqq, double apq) {
    const double tau = (aqq - app) / (2.0 * apq);
    const double magnitude = std::fabs(tau);
    const double t = magnitude > 1e150 ? 0.5 / magnitude : 1.0 / (magnitude + std::sqrt(1.0 + tau * tau));
    return tau < 0.0 ? -t : t;
}

}  // namespace

void ProjectedEigensolver::solve(std::span<const double> matrix, std::size_t stride, std::size_t n) {
    n_ = n;
    const std::size_t c = capacity_;
    double* a = work_.data();
    double* v = vectors_.data();
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t s = 0; s < n; ++s) {
            a[r * c + s] = r <= s ? matrix[r * stride + s] : matrix[s * stride + r];
            v[r * c + s] = r == s ? 1.0 : 0.0;
        }
    }
    for (std::uint32_t sweep = 0; sweep < kMaxSweeps; ++sweep) {
        bool rotated = false;
        for (std::size_t p = 0; p + 1 < n; ++p) {
            for (std::size_t q = p + 1; q < n; ++q) {
                const double apq = a[p * c + q];
                if (apq == 0.0) continue;
                const double app = a[p * c + p];
                const double aqq = a[q * c + q];
                const double g = 100.0 * std::fabs(apq);
                if (std::fabs(app) + g == std::fabs(app) && std::fabs(aqq) + g == std::fabs(aqq)) {
                    a[p * c + q] = 0.0;
                    a[q * c + p] = 0.0;
                    continue;
                }
                rotated = true;
                const double t = rotation_tangent(app, aqq, apq);
                const double cs = 1.0 / std::sqrt(1.0 + t * t);
                const double sn = t * cs;
                for (std::size_t r = 0; r < n; ++r) {
                    if (r == p || r == q) continue;
                    const double arp = a[r * c + p];
                    const double arq = a[r * c + q];
                    const double new_rp = cs * arp - sn * arq;
                    const double new_rq = sn * arp + cs * arq;
                    a[r * c + p] = new_rp;
                    a[p * c + r] = new_rp;
                    a[r * c + q] = new_rq;
                    a[q * c + r] = new_rq;
                }
                a[p * c + p] = app - t * apq;
                a[q * c + q] = aqq + t * apq;
                a[p * c + q] = 0.0;
                a[q * c + p] = 0.0;
                for (std::size_t r = 0; r < n; ++r) {
                    const double vrp = v[r * c + p];
                    const double vrq = v[r * c + q];
                    v[r * c + p] = cs * vrp - sn * vrq;
                    v[r * c + q] = sn * vrp + cs * vrq;
                }
            }
        }
        if (!rotated) break;
    }
    // Insertion sort of the indices by value: stable, so equal values keep the sweeps' order.
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t index = i;
        const double value = a[i * c + i];
        std::size_t j = i;
        while (j > 0 && value < values_[j - 1]) {
            values_[j] = values_[j - 1];
            order_[j] = order_[j - 1];
            --j;
        }
        values_[j] = value;
        order_[j] = index;
    }
}

}  // namespace vendrel::krylov
