// The interrupt check of a call and its caller-buffer span, kept per thread.
#include "python/interrupt_state.hpp"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <csignal>
#include <utility>

namespace vendrel::python {
namespace {

thread_local bool t_reading_caller_buffers = false;
thread_local CtrlCDuringReads t_ctrl_c_during_reads = CtrlCDuringReads::StopCall;
// A Ctrl-C that stopped the computation, its handler not run yet (CtrlCDuringReads::StopCall).
thread_local bool t_deferred_interrupt = false;
// A Ctrl-C seen while the reads went on (CtrlCDuringReads::AfterReads), to be tripped again after them.
thread_local bool t_held_interrupt = false;

// Trips SIGINT again as the interpreter's own handler would have; its handler runs at the next check.
void trip_held_interrupt() noexcept {
    if (std::exchange(t_held_interrupt, false)) PyErr_SetInterruptEx(SIGINT);
}

}  // namespace

bool python_signals_raised() noexcept {
    if (t_reading_caller_buffers) {
        // Looks at Ctrl-C's flag and clears it; runs nothing. Other signals wait for the next check
        // after the reads: promptly after copies, after the computation when it reads in place.
        if (PyOS_InterruptOccurred() == 0) return false;
        if (t_ctrl_c_during_reads == CtrlCDuringReads::AfterReads) {
            t_held_interrupt = true;
            return false;
        }
        t_deferred_interrupt = true;
        return true;
    }
    return PyErr_CheckSignals() < 0;
}

CallerBufferReads::CallerBufferReads(bool reading, CtrlCDuringReads ctrl_c) noexcept
    : enclosing_(t_reading_caller_buffers), enclosing_ctrl_c_(t_ctrl_c_during_reads) {
    t_reading_caller_buffers = reading;
    t_ctrl_c_during_reads = ctrl_c;
}

CallerBufferReads::~CallerBufferReads() {
    t_reading_caller_buffers = enclosing_;
    t_ctrl_c_during_reads = enclosing_ctrl_c_;
    trip_held_interrupt();
}

void end_caller_buffer_reads() noexcept {
    t_reading_caller_buffers = false;
    trip_held_interrupt();
}

bool reading_caller_buffers() noexcept { return t_reading_caller_buffers; }

bool take_deferred_interrupt() noexcept { return std::exchange(t_deferred_interrupt, false); }

bool run_deferred_interrupt() noexcept {
    // Trips SIGINT again as the interpreter's own handler would have, then runs its handler.
    PyErr_SetInterruptEx(SIGINT);
    return PyErr_CheckSignals() < 0;
}

}  // namespace vendrel::python
