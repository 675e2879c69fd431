// The interrupt check of a call and its caller-buffer span, kept per thread.
#include "python/interrupt_state.hpp"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <csignal>
#include <utility>

namespace vendrel::python {
namespace {

thread_local bool t_reading_caller_buffers = false;
thread_local bool t_deferred_interrupt = false;

}  // namespace

bool python_signals_raised() noexcept {
    if (t_reading_caller_buffers) {
        // Looks at Ctrl-C's flag and clears it; runs nothing. Other signals wait for the next check
        // after the reads, which comes promptly: reads are copies or the computation that uses them.
        if (PyOS_InterruptOccurred() == 0) return false;
        t_deferred_interrupt = true;
        return true;
    }
    return PyErr_CheckSignals() < 0;
}

CallerBufferReads::CallerBufferReads(bool reading) noexcept : enclosing_(t_reading_caller_buffers) {
    t_reading_caller_buffers = reading;
}

CallerBufferReads::~CallerBufferReads() { t_reading_caller_buffers = enclosing_; }

void end_caller_buffer_reads() noexcept { t_reading_caller_buffers = false; }

bool reading_caller_buffers() noexcept { return t_reading_caller_buffers; }

bool take_deferred_interrupt() noexcept { return std::exchange(t_deferred_interrupt, false); }

bool run_deferred_interrupt() noexcept {
    // Trips SIGINT again as the interpreter's own handler would have, then runs its handler.
    PyErr_SetInterruptEx(SIGINT);
    return PyErr_CheckSignals() < 0;
}

}  // namespace vendrel::python
