// The heap bytes the test executable holds, counted by the allocation functions that
// peak_bytes_test.cpp installs for the whole executable.
#pragma once

#include <cstddef>

namespace vendrel::testing {

/// Bytes allocated with operator new and not yet freed, in this process.
[[nodiscard]] std::size_t heap_bytes_alive() noexcept;

/// Starts a new peak at the bytes alive now.
void reset_heap_peak() noexcept;

/// The most bytes alive at once since the last reset_heap_peak.
[[nodiscard]] std::size_t heap_bytes_peak() noexcept;

}  // namespace vendrel::testing
