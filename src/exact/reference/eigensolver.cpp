// The Jacobi eigensolver transcribed rotation by rotation, with a full pivot scan per rotation: the pivot
// search and the rotation it builds on, and the solve.
#include "exact/reference/eigensolver.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/work_poll.hpp"
#include "exact/eigensolver_thresholds.hpp"
#include "exact/embedding_eigenpairs.hpp"
#include "exact/rotation_angle.hpp"

namespace vendrel::exact::reference {

using detail::kDiagonalThreshold;
using detail::kHermitianTolerance;

Pivot max_off_diagonal(std::span<const double> a, std::uint64_t n) {
    const std::uint64_t last = n == 0 ? 0 : n - 1;
    Pivot best{0, std::min<std::uint64_t>(1, last), 0.0};
    WorkPoll poll;
    for (std::uint64_t row = 0; row < n; ++row) {
        for (std::uint64_t column = row + 1; column < n; ++column) {
            const double magnitude = std::abs(a[row * n + column]);
            // Strictly greater: the first maximum stays, and a NaN compares false.
            if (magnitude > best.magnitude) best = Pivot{row, column, magnitude};
        }
        poll(n - row);
    }
    return best;
}

void jacobi_rotate(std::span<double> a, std::span<double> vectors, std::uint64_t n, std::uint64_t p, std::uint64_t q) {
    const double app = a[p * n + p];
    const double aqq = a[q * n + q];
    const double apq = a[p * n + q];
    const auto [c, s] = plane_rotation(app, aqq, apq);

    for (std::uint64_t k = 0; k < n; ++k) {
        const double akp = a[k * n + p];
        const double akq = a[k * n + q];
        a[k * n + p] = c * akp - s * akq;
        a[k * n + q] = s * akp + c * akq;
    }
    for (std::uint64_t k = 0; k < n; ++k) {
        const double apk = a[p * n + k];
        const double aqk = a[q * n + k];
        a[p * n + k] = c * apk - s * aqk;
        a[q * n + k] = s * apk + c * aqk;
    }
    double* column_p = vectors.data() + p * n;
    double* column_q = vectors.data() + q * n;
    for (std::uint64_t k = 0; k < n; ++k) {
        const double old_p = column_p[k];
        const double old_q = column_q[k];
        column_p[k] = c * old_p - s * old_q;
        column_q[k] = s * old_p + c * old_q;
    }
}

Result<Eigensystem, ExactError> diagonalize_hermitian(const DenseMatrix& matrix) {
    auto hermitian = matrix.validate_hermitian(kHermitianTolerance);
    if (!hermitian) return fail(std::move(hermitian.error()));

    const std::uint64_t n = matrix.dimension();
    // Checked before the working storage is allocated, so that an absurd size fails as an error.
    const auto size = embedding_size(n);
    if (!size) return fail(std::move(size.error()));
    const std::uint64_t rn = size->real_n;

    // Re H on both diagonal blocks, -Im H upper right, Im H lower left.
    std::vector<double> a(size->real_dimension, 0.0);
    for (std::uint64_t r = 0; r < n; ++r) {
        for (std::uint64_t c = 0; c < n; ++c) {
            const Complex entry = matrix.data()[r * n + c];
            a[r * rn + c] = entry.re;
            a[r * rn + (c + n)] = -entry.im;
            a[(r + n) * rn + c] = entry.im;
            a[(r + n) * rn + (c + n)] = entry.re;
        }
    }
    // Column i of `vectors` lives at vectors[i * rn .. i * rn + rn).
    std::vector<double> vectors(size->real_dimension, 0.0);
    for (std::uint64_t i = 0; i < rn; ++i) vectors[i * rn + i] = 1.0;

    std::uint64_t rotations = 0;
    for (std::uint64_t iteration = 0; iteration < size->max_iterations; ++iteration) {
        const Pivot pivot = max_off_diagonal(a, rn);
        if (pivot.magnitude < kDiagonalThreshold) {
            rotations = iteration;
            break;
        }
        jacobi_rotate(a, vectors, rn, pivot.p, pivot.q);
        if (iteration + 1 == size->max_iterations) {
            return fail<ExactError>(exact_error::NonConvergent{size->max_iterations});
        }
    }

    return detail::eigensystem_from_embedding(
        matrix, [&](std::uint64_t i) { return a[i * rn + i]; },
        [&](std::uint64_t i) { return vectors.data() + i * rn; }, rotations);
}

}  // namespace vendrel::exact::reference
