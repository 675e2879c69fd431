// Large arrays on the pages that suit them: an allocator of 2 MiB pages, and advice for arrays made elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "common/checked_count.hpp"

namespace vendrel {

/// Arrays from this many bytes on are worth 2 MiB pages (NumPy draws the same line for its own).
inline constexpr std::size_t kLargeArrayBytes = std::size_t{4} << 20;

/// The pages to ask the system for, for an array allocated elsewhere and not touched yet.
enum class PageAdvice : std::uint8_t {
    /// 2 MiB pages (transparent huge pages): for an array that is written whole. Its first touch
    /// then faults in 2 MiB at a time, a few hundred faults for a gigabyte.
    Large,
    /// 4 KiB pages: for fresh zeroed memory of which only some pages are written. A page never
    /// written is never committed, where a 2 MiB page commits and clears all of itself at its first
    /// write; clearing gigabytes of 2 MiB pages that the machine has not used yet can take seconds.
    Small,
};

/// Gives `advice` for the whole pages of [data, data + bytes), an array of at least kLargeArrayBytes
/// (smaller ones are left alone). Advice only: nothing happens where the system has no such choice,
/// or off Linux.
inline void advise_pages(void* data, std::size_t bytes, PageAdvice advice) noexcept {
#if defined(__linux__)
    if (bytes < kLargeArrayBytes) return;
    const long page_size = sysconf(_SC_PAGESIZE);
    if (page_size <= 0) return;
    const auto page = static_cast<std::uintptr_t>(page_size);
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t end = (begin + bytes) / page * page;
    if (end <= first) return;
    madvise(reinterpret_cast<void*>(first), end - first, advice == PageAdvice::Large ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
    static_cast<void>(data);
    static_cast<void>(bytes);
    static_cast<void>(advice);
#endif
}

/// Arrays of at least kLargeArrayBytes are mapped on their own, aligned to 2 MiB and marked for
/// transparent huge pages; smaller ones come from operator new. A loop that reads one element per
/// row of a matrix of many megabytes meets a new 4 KiB page at almost every read, and the page-table
/// walks of those misses cost as much as the reads themselves; one 2 MiB page covers hundreds of rows.
/// The mapping holds exactly the array's bytes rounded up to whole pages: the slack taken to align it
/// is given back at once.
template <class T>
class LargePageAllocator {
public:
    using value_type = T;

    LargePageAllocator() noexcept = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

    [[nodiscard]] T* allocate(std::size_t count) {
        const auto checked_bytes = bytes_of<T>(count).template narrow<std::size_t>();
        if (!checked_bytes) throw std::bad_array_new_length();
        const std::size_t bytes = *checked_bytes;
#if defined(__linux__)
        if (bytes >= kLargeArrayBytes) return static_cast<T*>(map_aligned(bytes));
#endif
        return static_cast<T*>(::operator new(bytes));
    }

    void deallocate(T* pointer, std::size_t count) noexcept {
        const std::size_t bytes = count * sizeof(T);
#if defined(__linux__)
        if (bytes >= kLargeArrayBytes) {
            munmap(pointer, whole_pages(bytes));
            return;
        }
#endif
        ::operator delete(pointer);
    }

    template <class U>
    bool operator==(const LargePageAllocator<U>&) const noexcept {
        return true;
    }

private:
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    static constexpr std::size_t kPage = 4096;
    static std::size_t whole_pages(std::size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

#if defined(__linux__)
    static void* map_aligned(std::size_t bytes) {
        const std::size_t length = whole_pages(bytes);
        void* mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
        if (aligned > start) munmap(mapped, aligned - start);
        const std::size_t tail = start + length + kHugePage - (aligned + length);
        if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
        // Advice only: without transparent huge pages the mapping works with small pages.
        madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
        return reinterpret_cast<void*>(aligned);
    }
#endif
};

}  // namespace vendrel
