// The guard around every entry point: no C++ exception reaches the interpreter.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <new>
#include <stdexcept>

#include "common/interrupt.hpp"
#include "python/errors.hpp"
#include "python/interrupt_state.hpp"
#include "python/memory_budget.hpp"

namespace vendrel::python {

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
        return raise(Step::Invariant, error.what());
    } catch (...) {
        return raise(Step::Invariant, "unknown C++ exception");
    }
}

}  // namespace vendrel::python
