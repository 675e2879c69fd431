// A module's frame: its name, docstring, version, exception classes and the table of its functions, made a module.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>

namespace vendrel::python {

/// What tells one extension module from another built on the same binding: everything else (argument
/// binding, NumPy intake, the error map, the exception classes) is shared.
struct ModuleSpec {
    const char* name;
    const char* docstring;
    const char* version;
    /// Whether the module lists VendrelError, InputError and NumericalError among its contents. The
    /// classes are the same objects in every module of the process either way.
    bool lists_exception_classes;
    /// The exported functions, in registration order (made by exported_function<...>()).
    std::span<PyMethodDef* const> functions;
};

/// The exec step of a module: `__version__`, the exception classes when listed, then every function,
/// each added to `__all__` as it is set. 0, or -1 with an exception pending.
int exec_module(PyObject* module, const ModuleSpec& declared) noexcept;

/// The multi-phase definition of the module `kSpec` describes: `PyInit_<name>` returns
/// `PyModuleDef_Init(&module_definition<kSpec>)`.
template <const ModuleSpec& kSpec>
inline PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(+[](PyObject* module) noexcept { return exec_module(module, kSpec); })},
    {0, nullptr},
};

template <const ModuleSpec& kSpec>
inline PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    kSpec.name,
    kSpec.docstring,
    0,        // no per-module state
    nullptr,  // no static method table: the exec step adds every entry
    module_slots<kSpec>,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace vendrel::python
