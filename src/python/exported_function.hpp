// The fast-call entry point shared by every exported function and the method definition built on it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "python/binding.hpp"
#include "python/entry_guard.hpp"
#include "python/text_signature.hpp"

namespace vendrel::python {

/// A function body: reads its bound arguments (BoundArguments::read) and returns a new reference, or
/// nullptr with an exception pending.
using FunctionBody = PyObject* (*)(BoundArguments& arguments);

/// Runs a body over converted arguments. The caller's array buffers count as being read from the
/// start until the body releases them (BoundArguments::release_arrays) or returns. A Ctrl-C seen
/// meanwhile stops the body before its handler runs; the handler then runs, and if it declines to
/// raise, the body starts over on fresh views of the arrays, since the handler may have changed them.
/// It starts over at most once: that time it copies the arrays first, and a Ctrl-C waits for the copies.
PyObject* run_body(BoundArguments& arguments, FunctionBody body);

/// Binds the call's arguments to `kSignature` and runs `kBody`; no C++ exception gets out.
template <const Signature& kSignature, FunctionBody kBody>
PyObject* fastcall_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return guarded([&]() -> PyObject* {
        auto bound = bind(kSignature, args, nargs, kwnames);
        if (!bound) return nullptr;
        return run_body(*bound, kBody);
    });
}

/// The method definition of an exported function: its name and the text signature line of its
/// docstring come from `kSignature`, the rest of the docstring is `kSummary`.
template <const Signature& kSignature, FunctionBody kBody, const char* kSummary>
PyMethodDef exported_function() {
    return {kFunctionName<kSignature>.data(),
            reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastcall_entry<kSignature, kBody>)),
            METH_FASTCALL | METH_KEYWORDS, kDocstring<kSignature, kSummary>.data()};
}

}  // namespace vendrel::python
