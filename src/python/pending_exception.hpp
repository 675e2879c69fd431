// PendingException: the error side of every interpreter-facing operation in the binding layer.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace vendrel::python {

/// The error side of every interpreter-facing operation: a Python exception has been set and the
/// entry point must return nullptr to the interpreter.
struct PendingException {
    /// What an entry point returns with the exception pending, so that it can `return raise(...);`.
    constexpr operator PyObject*() const noexcept { return nullptr; }  // NOLINT: implicit by design
};

}  // namespace vendrel::python
