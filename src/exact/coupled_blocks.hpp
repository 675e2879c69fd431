// The blocks of a square matrix that no non-zero entry couples, found from its pattern.
#pragma once

#include <cstdint>
#include <numeric>
#include <span>
#include <vector>

#include "common/checked_count.hpp"
#include "common/work_poll.hpp"

namespace vendrel::exact::detail {

/// The indices 0..n-1 of a square matrix grouped into blocks: i and j share a block when a chain of
/// entries that are not zero (NaN included), each read in either direction, links them. Blocks are
/// numbered by their smallest index, and each lists its indices in increasing order.
class CoupledBlocks {
public:
    /// `entry(r, c)` gives a(r, c); every entry is read once, row by row.
    template <class Entry>
    [[nodiscard]] static CoupledBlocks find(std::uint64_t n, Entry&& entry, WorkPoll& poll) {
        CoupledBlocks blocks;
        // Union-find whose roots are the smallest index of their set, so that blocks come out in the
        // order of their smallest index.
        std::vector<std::uint64_t>& parent = blocks.block_of_;
        parent.resize(n);
        std::iota(parent.begin(), parent.end(), std::uint64_t{0});
        const auto root = [&parent](std::uint64_t i) {
            while (parent[i] != i) i = parent[i] = parent[parent[i]];
            return i;
        };
        for (std::uint64_t r = 0; r < n; ++r) {
            for (std::uint64_t c = 0; c < n; ++c) {
                if (c == r || entry(r, c) == 0.0) continue;
                const std::uint64_t a = root(r), b = root(c);
                if (a < b) parent[b] = a;
                if (b < a) parent[a] = b;
            }
            poll(n);
        }
        // A parent is never above its child, so one pass in increasing order points every index at its
        // root, and a second one, meeting each root before the rest of its block, numbers the blocks.
        for (std::uint64_t i = 0; i < n; ++i) parent[i] = parent[parent[i]];
        std::uint64_t count = 0;
        for (std::uint64_t i = 0; i < n; ++i) parent[i] = parent[i] == i ? count++ : parent[parent[i]];
        blocks.starts_.assign(count + 1, 0);
        for (std::uint64_t i = 0; i < n; ++i) ++blocks.starts_[parent[i] + 1];
        std::partial_sum(blocks.starts_.begin(), blocks.starts_.end(), blocks.starts_.begin());
        blocks.members_.resize(n);
        blocks.position_.resize(n);
        std::vector<std::uint64_t> filled(blocks.starts_.begin(), blocks.starts_.end() - 1);
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint64_t slot = filled[parent[i]]++;
            blocks.members_[slot] = i;
            blocks.position_[i] = slot - blocks.starts_[parent[i]];
        }
        return blocks;
    }

    /// The most heap bytes find() holds at once for an n by n matrix, and those the result keeps.
    [[nodiscard]] static CheckedCount heap_bytes(std::uint64_t n) noexcept {
        // block_of_, members_, position_, starts_ and the fill cursors (at most n + 1 and n words).
        return (CheckedCount(n) * 5 + 1) * sizeof(std::uint64_t);
    }

    [[nodiscard]] std::uint64_t count() const { return starts_.size() - 1; }
    /// The indices of block b, increasing.
    [[nodiscard]] std::span<const std::uint64_t> members(std::uint64_t b) const {
        return std::span<const std::uint64_t>(members_).subspan(starts_[b], starts_[b + 1] - starts_[b]);
    }
    [[nodiscard]] std::uint64_t block_of(std::uint64_t i) const { return block_of_[i]; }
    /// Where index i sits among its block's members.
    [[nodiscard]] std::uint64_t position_of(std::uint64_t i) const { return position_[i]; }

private:
    CoupledBlocks() = default;
    std::vector<std::uint64_t> block_of_;
    std::vector<std::uint64_t> position_;
    std::vector<std::uint64_t> members_;
    std::vector<std::uint64_t> starts_;
};

}  // namespace vendrel::exact::detail
