// Asking the host whether to stop after a bounded amount of work, whatever the sizes of the loops.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/interrupt.hpp"

namespace vendrel::variational {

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
template <class T>
void assign_with_polls(std::vector<T>& vector, std::size_t count, const T& value, WorkPoll& poll) {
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

}  // namespace vendrel::variational
