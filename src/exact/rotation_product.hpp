// The product of the plane rotations of a Jacobi run, accumulated in batches cache block by cache block.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/checked_count.hpp"
#include "common/large_page_allocator.hpp"
#include "common/work_poll.hpp"
#include "exact/eigensolver_kernels.hpp"

namespace vendrel::exact::detail {

/// V = J_1 J_2 ... J_m for plane rotations J_t in the (p_t, q_t) plane, from V = I: each rotation turns
/// columns p and q, v_p = c v_p - s v_q and v_q = s v_p + c v_q element by element.
///
/// Row k of V meets every rotation on its own, so the rotations are logged and applied a batch at a
/// time to kLaneWidth rows at once, rows that fit in the cache, instead of each rotation streaming two
/// whole columns through memory: every element still goes through the same operations in the same
/// order, so the bits are those of the column by column product.
class RotationProduct {
public:
    /// Rotations logged before they are applied: a log that stays in the cache beside a row block.
    static constexpr std::uint64_t kBatch = 8192;

    /// The heap bytes of the product of n by n rotations: the row blocks, the log and one column.
    [[nodiscard]] static CheckedCount heap_bytes(std::uint64_t n) noexcept {
        return CheckedCount(padded(n)) * n * sizeof(double) +
               CheckedCount(batch(n)) * sizeof(eigensolver_kernels::PlaneStep) + CheckedCount(n) * sizeof(double);
    }

    /// At least the sum of heap_bytes(m) over sizes m that add up to n.
    [[nodiscard]] static CheckedCount heap_bytes_of_parts(std::uint64_t n) noexcept {
        // padded(m) m <= m^2 + (kLaneWidth - 1) m, and a batch is at most kStepsPerRow m.
        return (CheckedCount(n) * n + CheckedCount(n) * (kLaneWidth - 1)) * sizeof(double) +
               CheckedCount(n) * kStepsPerRow * sizeof(eigensolver_kernels::PlaneStep) +
               CheckedCount(n) * sizeof(double);
    }

    explicit RotationProduct(std::uint64_t n) : n_(n), column_(n) {
        WorkPoll poll;
        assign_with_polls(blocks_, padded(n) * n, 0.0, poll);
        log_.resize(batch(n));
        for (std::uint64_t i = 0; i < n; ++i) blocks_[element(i, i)] = 1.0;
    }

    /// Multiplies by the rotation (p, q, c, s) on the right.
    void rotate(std::uint64_t p, std::uint64_t q, double c, double s) {
        log_[logged_++] = eigensolver_kernels::PlaneStep{p, q, c, s};
        if (logged_ == log_.size()) apply();
    }

    /// Column i of V, n contiguous elements, valid until the next call.
    [[nodiscard]] const double* column(std::uint64_t i) {
        if (logged_ != 0) apply();
        for (std::uint64_t k = 0; k < n_; ++k) column_[k] = blocks_[element(k, i)];
        return column_.data();
    }

private:
    static constexpr std::uint64_t kLaneWidth = eigensolver_kernels::kRowBlock;
    static std::uint64_t padded(std::uint64_t n) { return (n + kLaneWidth - 1) / kLaneWidth * kLaneWidth; }
    // A small matrix gets a log in proportion, which keeps it well below the product itself.
    static constexpr std::uint64_t kStepsPerRow = 8;
    static std::uint64_t batch(std::uint64_t n) { return std::min<std::uint64_t>(kBatch, kStepsPerRow * n); }

    // Row k, column i: row block k / kLaneWidth holds, column after column, kLaneWidth rows side by side.
    [[nodiscard]] std::uint64_t element(std::uint64_t k, std::uint64_t i) const {
        return ((k / kLaneWidth) * n_ + i) * kLaneWidth + k % kLaneWidth;
    }

    void apply() {
        WorkPoll poll;
        const std::uint64_t block_count = padded(n_) / kLaneWidth;
        for (std::uint64_t b = 0; b < block_count; ++b) {
            eigensolver_kernels::apply_rotations(blocks_.data() + b * n_ * kLaneWidth, log_.data(), logged_);
            poll(logged_ * kLaneWidth);
        }
        logged_ = 0;
    }

    std::uint64_t n_;
    std::vector<double, LargePageAllocator<double>> blocks_;
    std::vector<eigensolver_kernels::PlaneStep> log_;
    std::uint64_t logged_ = 0;
    std::vector<double> column_;
};

}  // namespace vendrel::exact::detail
