// Asking the host whether to stop after a bounded amount of work, whatever the sizes of the loops.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/interrupt.hpp"

namespace vendrel {

/// Units of work between two checks: one unit is about one element read or one multiply-add, so a
/// check comes every fraction of a millisecond, and its cost (well under 0.1 us) stays invisible.
inline constexpr std::uint64_t kWorkBetweenPolls = std::uint64_t{1} << 18;

/// Counts the work a loop reports and asks the installed interrupt check each time another
/// kWorkBetweenPolls units have been done; throws Interrupted when it says stop.
class WorkPoll {
public:
    /// Reports `work` more units, at the end of a piece of work.
    void operator()(std::uint64_t work) {
        if (work < kWorkBetweenPolls - done_) {
            done_ += work;
            return;
        }
        done_ = 0;
        ask_();
    }

private:
    InterruptPoll ask_{1};
    std::uint64_t done_ = 0;
};

/// The number of rows, a multiple of `alignment`, whose work of `row_work` units each makes about
/// kWorkBetweenPolls; at least `alignment`.
[[nodiscard]] constexpr std::uint64_t rows_per_poll(std::uint64_t row_work, std::uint64_t alignment) noexcept {
    const std::uint64_t rows = kWorkBetweenPolls / (row_work == 0 ? 1 : row_work);
    return rows < alignment ? alignment : rows / alignment * alignment;
}

/// Makes `vector` hold `count` copies of `value`, as assign does (the same allocation, the old storage
/// freed once the new one exists), but written in pieces with the work of each reported to `poll`: a
/// vector of hundreds of megabytes takes a while to fill, its page faults included.
template <class T, class Allocator>
void assign_with_polls(std::vector<T, Allocator>& vector, std::size_t count, const T& value, WorkPoll& poll) {
    vector.clear();
    vector.reserve(count);
    while (vector.size() < count) {
        const std::size_t piece = std::min<std::size_t>(count - vector.size(), kWorkBetweenPolls);
        // Within the reserved capacity: nothing moves, nothing is allocated.
        vector.insert(vector.end(), piece, value);
        poll(piece * ((sizeof(T) + 7) / 8));
    }
}

/// A new vector of `count` copies of `value`, filled by assign_with_polls.
template <class T>
[[nodiscard]] std::vector<T> filled_with_polls(std::size_t count, const T& value, WorkPoll& poll) {
    std::vector<T> vector;
    assign_with_polls(vector, count, value, poll);
    return vector;
}

/// Sorts `items` stably, as std::stable_sort does, under the three-way `compare` (a value compared
/// with 0, as <=> returns), reporting `comparison_work` units per comparison and one per move to
/// `poll`. Runs of kSortRun items are sorted by std::stable_sort, whose setup (a buffer filled without
/// a comparison to report) then stays short, and merged pairwise, pass after pass, through a second
/// vector of the items' size. Any stable sort gives the same order. A throw leaves the items valid but
/// some of them moved from: for vectors the caller drops when it unwinds.
inline constexpr std::size_t kSortRun = std::size_t{1} << 12;

template <class T, class Compare>
void stable_sort_with_polls(std::vector<T>& items, Compare&& compare, std::uint64_t comparison_work, WorkPoll& poll) {
    const auto less = [&](const T& left, const T& right) {
        poll(comparison_work);
        return compare(left, right) < 0;
    };
    const std::size_t count = items.size();
    for (std::size_t first = 0; first < count; first += kSortRun) {
        const auto begin = items.begin() + static_cast<std::ptrdiff_t>(first);
        std::stable_sort(begin, begin + static_cast<std::ptrdiff_t>(std::min(kSortRun, count - first)), less);
    }
    if (count <= kSortRun) return;
    std::vector<T> merged;
    merged.reserve(count);
    for (std::size_t width = kSortRun; width < count; width *= 2) {
        merged.clear();
        for (std::size_t low = 0; low < count; low += 2 * width) {
            const std::size_t middle = std::min(low + width, count);
            const std::size_t high = std::min(low + 2 * width, count);
            std::size_t left = low;
            std::size_t right = middle;
            // The left run wins ties: equal items keep their order.
            while (left < middle && right < high) {
                merged.push_back(std::move(less(items[right], items[left]) ? items[right++] : items[left++]));
            }
            for (; left < middle; ++left) {
                merged.push_back(std::move(items[left]));
                poll(1);
            }
            for (; right < high; ++right) {
                merged.push_back(std::move(items[right]));
                poll(1);
            }
        }
        items.swap(merged);
    }
}

}  // namespace vendrel
