// Refusing, before anything is allocated or copied, requests whose memory the process cannot get.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "common/checked_count.hpp"
#include "common/result.hpp"
#include "python/pending_exception.hpp"

namespace vendrel::python {

/// Byte figures are counts that saturate instead of wrapping.
using ByteCount = CheckedCount;

/// Raises MemoryError "{bytes} bytes requested, more than the {available} bytes available" when
/// the call's peak `bytes` exceeds what the process can get: the smallest of the system's
/// MemAvailable, the headroom under RLIMIT_AS and RLIMIT_DATA, and the headroom under the memory
/// limit of the process's cgroup. Large allocations succeed lazily on Linux and fail (or wake the
/// OOM killer) only once gigabytes have been written; asking first makes an impossible request fail
/// at once. Every request is checked against the rlimits, however small; from 8 MiB on also against
/// MemAvailable and the cgroup (reading them would cost a small call more than its work, and they
/// make no small allocation fail). Every request is remembered for the message of a later
/// allocation failure (see raise_allocation_failure).
[[nodiscard]] Result<void, PendingException> ensure_memory_for(ByteCount bytes) noexcept;

/// Raises MemoryError for a request that cannot even be counted or addressed, naming its bytes.
PendingException raise_memory_error(ByteCount bytes) noexcept;

/// Raises MemoryError for an allocation that failed although the call's check passed (a small one
/// below the checked size, or memory taken by someone else meanwhile), naming the largest request
/// the call declared.
PendingException raise_allocation_failure() noexcept;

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

}  // namespace vendrel::python
