// The interrupt check of a call and the span in which it reads its caller's buffers, per thread.
#pragma once

namespace vendrel::python {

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

}  // namespace vendrel::python
