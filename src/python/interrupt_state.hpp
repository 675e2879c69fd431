// The interrupt check of a call and the span in which it reads its caller's buffers, per thread.
#pragma once

#include <cstdint>

namespace vendrel::python {

/// The interrupt check installed during every call. Normally it handles pending signals (Ctrl-C
/// raises KeyboardInterrupt) without releasing the interpreter lock and is true when a handler
/// raised. While a caller's buffers are being read it runs no Python code at all: signal handlers
/// and the garbage collector (which the interpreter's signal check may run) could free or change
/// those buffers. It then only looks for Ctrl-C, and what it does on seeing it is the span's
/// CtrlCDuringReads.
bool python_signals_raised() noexcept;

/// What a Ctrl-C seen while a caller's buffers are read does.
enum class CtrlCDuringReads : std::uint8_t {
    /// Stops the computation with the handler still to run (see take_deferred_interrupt): the first
    /// attempt of a call, which may compute in place from the buffers for as long as it takes.
    StopCall,
    /// Lets the reads go on to their end; the handler runs at the first check after them. For an
    /// attempt that only copies the buffers, so that it ends however often Ctrl-C comes.
    AfterReads,
};

/// Marks, for the current thread, the span in which a call reads its caller's array buffers; the
/// enclosing state comes back at the end (a handler that runs later may call into the module).
class CallerBufferReads {
public:
    /// Starts a span of reads when `reading` (the call has array arguments).
    CallerBufferReads(bool reading, CtrlCDuringReads ctrl_c) noexcept;
    CallerBufferReads(const CallerBufferReads&) = delete;
    CallerBufferReads& operator=(const CallerBufferReads&) = delete;
    /// A Ctrl-C held back by an AfterReads span that ends here is passed on to the interpreter.
    ~CallerBufferReads();

private:
    bool enclosing_;
    CtrlCDuringReads enclosing_ctrl_c_;
};

/// Ends the current span of buffer reads early: every buffer has been copied or used. A Ctrl-C held
/// back meanwhile (CtrlCDuringReads::AfterReads) is tripped again, for the next check to handle.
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
