// A module's frame: the ordered registration of its version, exception classes and functions.
#include "python/module_frame.hpp"

#include "python/errors.hpp"

namespace vendrel::python {
namespace {

// Appends the name to __all__ (creating the list on first use) and then sets the attribute.
// Steals `value`; a nullptr value means its creation failed and an exception is pending.
int register_name(PyObject* module, const char* name, PyObject* value) {
    if (value == nullptr) return -1;
    PyObject* all = PyObject_GetAttrString(module, "__all__");
    if (all == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
            Py_DECREF(value);
            return -1;
        }
        PyErr_Clear();
        all = PyList_New(0);
        if (all == nullptr || PyObject_SetAttrString(module, "__all__", all) < 0) {
            Py_XDECREF(all);
            Py_DECREF(value);
            return -1;
        }
    }
    PyObject* text = PyUnicode_FromString(name);
    const int appended = text == nullptr ? -1 : PyList_Append(all, text);
    Py_XDECREF(text);
    Py_DECREF(all);
    if (appended < 0) {
        Py_DECREF(value);
        return -1;
    }
    const int set = PyObject_SetAttrString(module, name, value);
    Py_DECREF(value);
    return set;
}

PyObject* new_reference(PyObject* borrowed) {
    Py_XINCREF(borrowed);
    return borrowed;
}

int register_function(PyObject* module, const char* module_name, PyMethodDef& definition) {
    PyObject* name = PyUnicode_FromString(module_name);
    if (name == nullptr) return -1;
    PyObject* function = PyCFunction_NewEx(&definition, module, name);
    Py_DECREF(name);
    return register_name(module, definition.ml_name, function);
}

}  // namespace

int exec_module(PyObject* module, const ModuleSpec& declared) noexcept {
    if (register_name(module, "__version__", PyUnicode_FromString(declared.version)) < 0) return -1;
    if (declared.lists_exception_classes) {
        if (register_name(module, "VendrelError", new_reference(vendrel_error_class())) < 0) return -1;
        if (register_name(module, "InputError", new_reference(input_error_class())) < 0) return -1;
        if (register_name(module, "NumericalError", new_reference(numerical_error_class())) < 0) return -1;
    }
    for (PyMethodDef* definition : declared.functions) {
        if (register_function(module, declared.name, *definition) < 0) return -1;
    }
    return 0;
}

}  // namespace vendrel::python
