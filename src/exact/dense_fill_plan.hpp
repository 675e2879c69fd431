// Where a dense matrix that FullBasisOperator::fill_dense writes should live: its bytes, zeroed or not, its pages.
#pragma once

#include <cstdint>

#include "common/complex.hpp"
#include "common/large_page_allocator.hpp"

namespace vendrel::exact {

/// The storage of a d by d complex matrix filled by `FullBasisOperator::fill_dense(storage, zeroed)`.
struct DenseFillPlan {
    std::uint64_t dimension;
    /// 16 d^2; the operator's compile step has refused every d whose square overflows.
    std::uint64_t bytes;
    /// Whether to take the storage zeroed from the allocator (and tell fill_dense so).
    bool zeroed;
    /// The pages to advise for the storage before its first touch.
    PageAdvice advice;

    [[nodiscard]] static constexpr DenseFillPlan for_dimension(std::uint64_t dimension) noexcept {
        // A block beyond the C library's largest mmap threshold (32 MiB) comes zeroed from calloc as fresh
        // pages, which the system clears as the fill first touches them: no pass of ours. A smaller one may
        // reuse freed memory, which calloc clears in a pass of its own; the fill clears such rows itself
        // instead, each while it is in cache.
        const std::uint64_t bytes = dimension * dimension * sizeof(Complex);
        const bool fresh_pages = bytes > (std::uint64_t{32} << 20);
        // Fresh pages are written sparsely (a row's few entries fall in a few of its pages: at 13 sites, 6
        // of the 32 of a TFIM chain's row), so they stay 4 KiB pages and the rest is never committed; as
        // 2 MiB pages every byte would be cleared at the first write.
        return {dimension, bytes, fresh_pages, fresh_pages ? PageAdvice::Small : PageAdvice::Large};
    }
};

}  // namespace vendrel::exact
