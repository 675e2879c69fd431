// The heap bytes the test executable holds, counted by the allocation functions that
// peak_bytes_test.cpp installs for the whole executable.
#pragma once

#include <cstddef>

namespace vendrel::testing {

/// Bytes allocated with operator new and not yet freed, in this process.
[[nodiscard]] std::size_t heap_bytes_alive() noexcept;

}  // namespace vendrel::testing
