// The module's exception classes, the error conversion rule and the guard around every entry point.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <new>
#include <stdexcept>

#include "common/interrupt.hpp"
#include "python/memory_budget.hpp"
#include <string>
#include <string_view>

namespace vendrel::python {

/// The three exported classes and the internal-failure class, created on first request and cached
/// for the life of the process (re-imports reuse them). Borrowed references; nullptr with a pending
/// exception when creation fails.
PyObject* vendrel_error_class() noexcept;
PyObject* input_error_class() noexcept;
PyObject* numerical_error_class() noexcept;
/// Derives directly from BaseException, so `except Exception` does not swallow a broken invariant.
PyObject* internal_failure_class() noexcept;

/// Sets the pending exception to an instance constructed with the single message argument.
/// Always returns nullptr so callers can `return input_error(...)`.
PyObject* input_error(std::string_view message) noexcept;
PyObject* numerical_error(std::string_view message) noexcept;
PyObject* internal_failure(std::string_view message) noexcept;

/// The interrupt check installed during every call. Normally it handles pending signals (Ctrl-C
/// raises KeyboardInterrupt) without releasing the interpreter lock and is true when a handler
/// raised. While a caller's buffers are being read it runs no Python code at all: signal handlers
/// and the garbage collector (which the interpreter's signal check may run) could free or change
/// those buffers. It then only looks for Ctrl-C, and when it sees it, stops the computation with
/// the handler still to run (see take_deferred_interrupt).
bool python_signals_raised() noexcept;

/// Marks, for the current thread, the span in which a call reads its caller's array buffers; the
/// enclosing state comes back at the end (a handler that runs later may call into the module).
class CallerBufferReads {
public:
    /// Starts a span of reads when `reading` (the call has array arguments).
    explicit CallerBufferReads(bool reading) noexcept;
    CallerBufferReads(const CallerBufferReads&) = delete;
    CallerBufferReads& operator=(const CallerBufferReads&) = delete;
    ~CallerBufferReads();

private:
    bool enclosing_;
};

/// Ends the current span of buffer reads early: every buffer has been copied or used.
void end_caller_buffer_reads() noexcept;

/// Whether a caller's buffers are being read now; no Python object may be created meanwhile.
[[nodiscard]] bool reading_caller_buffers() noexcept;

/// True once after the interrupt check stopped a computation on a Ctrl-C whose handler has not
/// run yet.
[[nodiscard]] bool take_deferred_interrupt() noexcept;

/// Runs the Ctrl-C handler that was held back; true when it raised (KeyboardInterrupt), false
/// when it declined to stop the call.
[[nodiscard]] bool run_deferred_interrupt() noexcept;

/// Runs `body` (returning a new reference or nullptr with a pending exception) so that no C++
/// exception reaches the interpreter: std::bad_alloc and std::length_error become MemoryError, an
/// interrupted computation returns with the signal handler's exception, anything else is an
/// internal failure.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
    try {
        const InterruptCheckScope interrupts(&python_signals_raised);
        const CallMemoryRecord memory;
        try {
            return body();
        } catch (const std::bad_alloc&) {
            raise_allocation_failure();
            return nullptr;
        } catch (const std::length_error&) {
            // A container asked for more elements than it can ever hold: a size no memory could serve.
            raise_allocation_failure();
            return nullptr;
        }
    } catch (const Interrupted&) {
        return nullptr;  // the handler's exception (KeyboardInterrupt for Ctrl-C) is pending
    } catch (const std::exception& error) {
        return internal_failure(error.what());
    } catch (...) {
        return internal_failure("unknown C++ exception");
    }
}

}  // namespace vendrel::python
