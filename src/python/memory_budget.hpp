// Refusing, before anything is allocated or copied, requests whose memory the process cannot get.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "common/result.hpp"
#include "python/numpy_intake.hpp"

namespace vendrel::python {

/// A byte count built from caller-controlled sizes: sums and products saturate at "more than
/// 2^64 - 1" instead of wrapping, so an impossible request can never pass as a small one.
class ByteCount {
public:
    constexpr ByteCount() noexcept = default;
    constexpr ByteCount(std::uint64_t bytes) noexcept : bytes_(bytes) {}  // NOLINT: implicit from a plain count
    /// A count from a computation that reports overflow as nothing.
    static constexpr ByteCount from(std::optional<std::uint64_t> bytes) noexcept {
        return bytes ? ByteCount(*bytes) : beyond_range();
    }
    /// More bytes than 64 bits can count.
    static constexpr ByteCount beyond_range() noexcept {
        ByteCount count;
        count.beyond_ = true;
        return count;
    }

    [[nodiscard]] constexpr bool beyond() const noexcept { return beyond_; }
    /// The count; meaningful only when not beyond().
    [[nodiscard]] constexpr std::uint64_t bytes() const noexcept { return bytes_; }

    friend constexpr ByteCount operator+(ByteCount left, ByteCount right) noexcept {
        std::uint64_t sum = 0;
        if (left.beyond_ || right.beyond_ || __builtin_add_overflow(left.bytes_, right.bytes_, &sum)) {
            return beyond_range();
        }
        return ByteCount(sum);
    }
    friend constexpr ByteCount operator*(ByteCount left, std::uint64_t factor) noexcept {
        std::uint64_t product = 0;
        if (left.beyond_ || __builtin_mul_overflow(left.bytes_, factor, &product)) return beyond_range();
        return ByteCount(product);
    }
    friend constexpr ByteCount operator*(std::uint64_t factor, ByteCount right) noexcept { return right * factor; }

private:
    std::uint64_t bytes_ = 0;
    bool beyond_ = false;
};

/// The bytes of `count` elements of T.
template <class T>
[[nodiscard]] constexpr ByteCount bytes_of(std::uint64_t count) noexcept {
    return ByteCount(sizeof(T)) * count;
}

/// Raises MemoryError "{bytes} bytes requested, more than the {available} bytes available" when
/// the call's peak `bytes` exceeds what the process can get: the smallest of the system's
/// MemAvailable, the headroom under RLIMIT_AS and RLIMIT_DATA, and the headroom under the memory
/// limit of the process's cgroup. Large allocations succeed lazily on Linux and fail (or wake the
/// OOM killer) only once gigabytes have been written; asking first makes an impossible request fail
/// at once. Small requests skip the reading of the limits. Every request is remembered for the
/// message of a later allocation failure (see requested_bytes_this_call).
[[nodiscard]] Result<void, PendingException> ensure_memory_for(ByteCount bytes) noexcept;

/// Raises MemoryError for a request that cannot even be counted or addressed, naming its bytes.
PendingException raise_memory_error(ByteCount bytes) noexcept;

/// Raises MemoryError for an allocation that failed although the call's check passed (a small one
/// below the checked size, or memory taken by someone else meanwhile), naming the largest request
/// the call declared.
PendingException raise_allocation_failure() noexcept;

/// The largest peak this call has declared through ensure_memory_for, or nothing yet; the binding
/// resets it at the start of each call and names it when an allocation fails anyway.
[[nodiscard]] std::optional<ByteCount> requested_bytes_this_call() noexcept;

/// Starts a call's record of requests and restores the enclosing call's record when it ends (a
/// signal handler may call into the module while another call waits).
class CallMemoryRecord {
public:
    CallMemoryRecord() noexcept;
    CallMemoryRecord(const CallMemoryRecord&) = delete;
    CallMemoryRecord& operator=(const CallMemoryRecord&) = delete;
    ~CallMemoryRecord();

private:
    std::optional<ByteCount> enclosing_;
};

/// The memory limits the check reads, each in bytes; nothing where no limit applies. Exposed so the
/// tests can see which limit was binding.
struct MemoryLimits {
    std::optional<std::uint64_t> system_available;
    std::optional<std::uint64_t> address_space_headroom;
    std::optional<std::uint64_t> data_segment_headroom;
    std::optional<std::uint64_t> cgroup_headroom;

    /// The smallest of the limits; the largest count when none applies.
    [[nodiscard]] std::uint64_t smallest() const noexcept;
};

/// Reads the limits of the calling process now.
[[nodiscard]] MemoryLimits read_memory_limits() noexcept;

}  // namespace vendrel::python
