// The small dense symmetric eigenproblem a Krylov method projects onto its basis, solved by cyclic Jacobi
// rotations in a fixed order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vendrel::krylov {

/// All eigenpairs of a real symmetric n-by-n matrix, n at most the capacity it was made for: the
/// thick-restart eigensolver's projected matrices and the time evolution's tridiagonal ones. Cyclic
/// Jacobi sweeps (pairs (p, q) in row order) whose rotations come from sqrt and division alone, both
/// correctly rounded everywhere, so the same matrix gives the same bits on every machine. A pair is
/// rotated while 100 |a(p, q)| still changes |a(p, p)| or |a(q, q)| when added to it, and set to zero
/// once it changes neither; the sweeps end when one rotates nothing.
class ProjectedEigensolver {
public:
    /// Sweeps after which the rotations give up; cyclic Jacobi converges quadratically and needs about
    /// ten for the sizes here.
    static constexpr std::uint32_t kMaxSweeps = 64;

    explicit ProjectedEigensolver(std::size_t capacity);

    /// Solves the leading n-by-n block of `matrix`, stored row by row with `stride` values per row
    /// (only the upper triangle is read). Afterwards value(i) is the i-th smallest eigenvalue (equal
    /// values in the order the sweeps left them) and vector(r, i) the r-th entry of its unit vector.
    /// False when an entry read is not finite or kMaxSweeps sweeps still rotate (the results are then
    /// the sweeps' last state).
    [[nodiscard]] bool solve(std::span<const double> matrix, std::size_t stride, std::size_t n);

    [[nodiscard]] std::size_t size() const noexcept { return n_; }
    [[nodiscard]] double value(std::size_t i) const noexcept { return values_[i]; }
    [[nodiscard]] double vector(std::size_t row, std::size_t i) const noexcept { return vectors_[row * n_ + i]; }
    /// The n eigenvalues, ascending.
    [[nodiscard]] std::span<const double> values() const noexcept { return {values_.data(), n_}; }
    /// The eigenvectors as the columns of an n-by-n row-major matrix Q: column i belongs to value(i).
    [[nodiscard]] std::span<const double> vectors() const noexcept { return {vectors_.data(), n_ * n_}; }

    /// The heap bytes a solver of this capacity holds.
    [[nodiscard]] static std::uint64_t heap_bytes(std::size_t capacity) noexcept;

private:
    std::size_t capacity_;
    std::size_t n_ = 0;
    std::vector<double> work_;       // the matrix being rotated, capacity by capacity
    std::vector<double> rotations_;  // the accumulated rotations, capacity by capacity, columns unsorted
    std::vector<double> values_;     // ascending
    std::vector<double> vectors_;    // n by n, columns in the order of values_
    std::vector<std::size_t> order_;
};

}  // namespace vendrel::krylov
