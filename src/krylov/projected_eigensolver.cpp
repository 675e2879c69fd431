// Cyclic Jacobi on a small symmetric matrix: rotations from sqrt and division applied as corrections,
// eigenpairs sorted ascending.
#include "krylov/projected_eigensolver.hpp"

#include <cmath>

namespace vendrel::krylov {

ProjectedEigensolver::ProjectedEigensolver(std::size_t capacity)
    : capacity_(capacity),
      work_(capacity * capacity),
      rotations_(capacity * capacity),
      values_(capacity),
      vectors_(capacity * capacity),
      order_(capacity) {}

std::uint64_t ProjectedEigensolver::heap_bytes(std::size_t capacity) noexcept {
    const std::uint64_t c = capacity;
    return 3 * c * c * sizeof(double) + c * sizeof(double) + c * sizeof(std::size_t);
}

namespace {

// Whether |apq| is below the rounding of both diagonal entries it couples, 100 |apq| being the margin.
bool negligible(double app, double aqq, double apq) noexcept {
    const double margin = 100.0 * std::fabs(apq);
    return std::fabs(app) + margin == std::fabs(app) && std::fabs(aqq) + margin == std::fabs(aqq);
}

// The tangent t of the rotation that zeroes a(p, q): the root of t^2 + 2 theta t - 1 = 0 of smaller
// magnitude, theta = (a(q, q) - a(p, p)) / (2 a(p, q)); 1 / (2 theta) where theta^2 would overflow.
double rotation_tangent(double app, double aqq, double apq) noexcept {
    const double theta = (aqq - app) / (2.0 * apq);
    if (std::fabs(theta) > 1e150) return 1.0 / (2.0 * theta);
    const double t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
    return theta < 0.0 ? -t : t;
}

}  // namespace

bool ProjectedEigensolver::solve(std::span<const double> matrix, std::size_t stride, std::size_t n) {
    n_ = n;
    const std::size_t c = capacity_;
    double* a = work_.data();
    double* v = rotations_.data();
    bool finite = true;
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t s = 0; s < n; ++s) {
            a[r * c + s] = r <= s ? matrix[r * stride + s] : matrix[s * stride + r];
            v[r * c + s] = r == s ? 1.0 : 0.0;
            finite = finite && std::isfinite(a[r * c + s]);
        }
    }
    bool converged = finite;
    for (std::uint32_t sweep = 0; finite && sweep < kMaxSweeps; ++sweep) {
        bool rotated = false;
        for (std::size_t p = 0; p + 1 < n; ++p) {
            for (std::size_t q = p + 1; q < n; ++q) {
                const double apq = a[p * c + q];
                if (apq == 0.0) continue;
                const double app = a[p * c + p];
                const double aqq = a[q * c + q];
                if (negligible(app, aqq, apq)) {
                    a[p * c + q] = 0.0;
                    a[q * c + p] = 0.0;
                    continue;
                }
                rotated = true;
                const double t = rotation_tangent(app, aqq, apq);
                const double cs = 1.0 / std::sqrt(1.0 + t * t);
                const double sn = t * cs;
                // Each update written as a correction to the old value, with tau = s / (1 + c) and
                // 1 - c = s tau, keeps the rotated columns orthogonal to a few roundings per sweep.
                const double tau = sn / (1.0 + cs);
                a[p * c + p] = app - t * apq;
                a[q * c + q] = aqq + t * apq;
                a[p * c + q] = 0.0;
                a[q * c + p] = 0.0;
                for (std::size_t r = 0; r < n; ++r) {
                    if (r != p && r != q) {
                        const double arp = a[r * c + p];
                        const double arq = a[r * c + q];
                        const double new_rp = arp - sn * (arq + arp * tau);
                        const double new_rq = arq + sn * (arp - arq * tau);
                        a[r * c + p] = new_rp;
                        a[p * c + r] = new_rp;
                        a[r * c + q] = new_rq;
                        a[q * c + r] = new_rq;
                    }
                    const double vrp = v[r * c + p];
                    const double vrq = v[r * c + q];
                    v[r * c + p] = vrp - sn * (vrq + vrp * tau);
                    v[r * c + q] = vrq + sn * (vrp - vrq * tau);
                }
            }
        }
        converged = !rotated;
        if (converged) break;
    }
    // Insertion sort of the indices by value: stable, so equal values keep the sweeps' order.
    for (std::size_t i = 0; i < n; ++i) {
        const double value = a[i * c + i];
        std::size_t j = i;
        while (j > 0 && value < values_[j - 1]) {
            values_[j] = values_[j - 1];
            order_[j] = order_[j - 1];
            --j;
        }
        values_[j] = value;
        order_[j] = i;
    }
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t i = 0; i < n; ++i) vectors_[r * n + i] = v[r * c + order_[i]];
    }
    return converged;
}

}  // namespace vendrel::krylov
