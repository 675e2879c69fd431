// Classical Jacobi rotations run block by block on a matrix whose coupled blocks are rotated apart.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/work_poll.hpp"
#include "exact/coupled_blocks.hpp"
#include "exact/tracked_rotations.hpp"

namespace vendrel::exact::detail {

/// The rotations of TrackedRotations on an n by n matrix, each coupled block on its own.
///
/// Why the bits stay those of one run on the whole matrix: an entry between two blocks is zero and a
/// rotation keeps it zero, so it never becomes a pivot, and a rotation (p, q) changes rows and columns
/// p and q only. The whole run's pivot is the first largest entry over all blocks; within one block,
/// the order of its entries is the row-major order of the whole matrix, so each block goes through
/// exactly the rotations it goes through in the whole run, in the same order: only the interleaving
/// with the other blocks differs. The whole run stops when every block is below the threshold, after
/// the sum of their rotations, and fails when that sum reaches its budget, as here. A vector element
/// outside its block starts at +0.0 and stays +0.0 (c > 0, so c 0 - s 0 and s 0 + c 0 are +0.0).
/// Smaller blocks mean shorter rows: k blocks of n / k cost about 1 / k^2 of the whole run.
class BlockRotations {
public:
    /// The most heap bytes the rotations of an n by n matrix hold, whatever its blocks.
    [[nodiscard]] static Bytes heap_bytes(std::uint64_t n) noexcept {
        // The blocks' own rotations add up to at most those of one block of n (their squares and sizes
        // sum to at most n^2 and n); each block adds its object, and more than one a gathered vector.
        return TrackedRotations::heap_bytes_of_parts(n) + CoupledBlocks::heap_bytes(n) +
               Bytes(n) * (sizeof(TrackedRotations) + sizeof(double));
    }

    /// The heap bytes the rotations of this matrix hold at their peak.
    template <class Entry>
    [[nodiscard]] static Bytes heap_bytes(std::uint64_t n, Entry&& entry) {
        WorkPoll poll;
        const CoupledBlocks blocks = CoupledBlocks::find(n, entry, poll);
        Bytes total = CoupledBlocks::heap_bytes(n) + Bytes(blocks.count()) * sizeof(TrackedRotations);
        for (std::uint64_t b = 0; b < blocks.count(); ++b)
            total = total + TrackedRotations::heap_bytes(blocks.members(b).size());
        if (blocks.count() > 1) total = total + Bytes(n) * sizeof(double);
        return total;
    }

    /// `entry(i, j)` gives a(i, j) of the starting matrix.
    template <class Entry>
    BlockRotations(std::uint64_t n, Entry&& entry) {
        WorkPoll poll;
        blocks_.emplace(CoupledBlocks::find(n, entry, poll));
        rotations_.reserve(blocks_->count());
        for (std::uint64_t b = 0; b < blocks_->count(); ++b) {
            const auto members = blocks_->members(b);
            rotations_.emplace_back(members.size(),
                                    [&](std::uint64_t r, std::uint64_t c) { return entry(members[r], members[c]); });
        }
        if (blocks_->count() > 1) gathered_.assign(n, 0.0);
    }

    /// The rotations made until every block's largest pivot fell below the threshold, or nothing when
    /// `budget` rotations did not get there.
    std::optional<std::uint64_t> run(std::uint64_t budget) {
        std::uint64_t made = 0;
        for (TrackedRotations& block : rotations_) {
            const auto rotations = block.run(budget - made);
            if (!rotations) return std::nullopt;
            made += *rotations;
        }
        return made;
    }

    [[nodiscard]] const CoupledBlocks& blocks() const { return *blocks_; }

    [[nodiscard]] double diagonal(std::uint64_t i) const {
        return rotations_[blocks_->block_of(i)].diagonal(blocks_->position_of(i));
    }

    /// Column i of the accumulated rotations, n contiguous elements, valid until the next call.
    [[nodiscard]] const double* vector(std::uint64_t i) {
        const std::uint64_t b = blocks_->block_of(i);
        const double* own = rotations_[b].vector(blocks_->position_of(i));
        if (blocks_->count() == 1) return own;
        std::fill(gathered_.begin(), gathered_.end(), 0.0);
        const auto members = blocks_->members(b);
        for (std::uint64_t k = 0; k < members.size(); ++k) gathered_[members[k]] = own[k];
        return gathered_.data();
    }

private:
    std::optional<CoupledBlocks> blocks_;
    std::vector<TrackedRotations> rotations_;
    std::vector<double> gathered_;
};

}  // namespace vendrel::exact::detail
