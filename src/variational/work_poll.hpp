// Asking the host whether to stop after a bounded amount of work, whatever the sizes of the loops.
#pragma once

#include <cstdint>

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

}  // namespace vendrel::variational
