// Creation and caching of the module's exception classes, and raising them with a message.
#include "python/errors.hpp"

#include "python/compat.hpp"

#include <cstdarg>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

namespace vendrel::python {
namespace {

// Created once per process and never released: re-imports of the module must hand out the very
// same class objects so that handlers written against an earlier import keep matching.
PyObject* g_vendrel_error = nullptr;
PyObject* g_input_error = nullptr;
PyObject* g_numerical_error = nullptr;
PyObject* g_internal_failure = nullptr;

std::string describe_pending_error() {
    PyObject* exception = compat::fetch_exception();
    if (exception == nullptr) return "no Python error was set";
    std::string text;
    if (PyObject* rendered = PyObject_Str(exception)) {
        Py_ssize_t size = 0;
        if (const char* utf8 = PyUnicode_AsUTF8AndSize(rendered, &size)) {
            text.assign(Py_TYPE(exception)->tp_name);
            text.append(": ");
            text.append(utf8, static_cast<size_t>(size));
        }
        Py_DECREF(rendered);
    }
    PyErr_Clear();
    Py_DECREF(exception);
    return text.empty() ? std::string("unprintable Python error") : text;
}

// A class made once per interpreter and kept in the interpreter's own dictionary under its qualified
// name, so that every extension module built on this binding (each with its own copy of these
// globals) raises the very same class objects; the slot caches it for this module.
template <class Make>
PyObject* shared_class(PyObject*& slot, const char* qualified_name, Make&& make) {
    if (slot != nullptr) return slot;
    PyObject* shared = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (shared == nullptr) return make();  // no dictionary: this module's own class, still cached
    PyObject* found = PyDict_GetItemString(shared, qualified_name);  // borrowed
    if (found != nullptr) {
        Py_INCREF(found);  // kept for the life of the process, as a made class is
        slot = found;
        return slot;
    }
    PyObject* made = make();
    if (made != nullptr && PyDict_SetItemString(shared, qualified_name, made) < 0) PyErr_Clear();
    return made;
}

PyObject* create_internal_failure_class() {
    return shared_class(g_internal_failure, "vendrel_quantum.InternalFailure", [] {
        g_internal_failure = PyErr_NewExceptionWithDoc(
            "vendrel_quantum.InternalFailure",
            "A broken internal invariant of vendrel_quantum; not a subclass of Exception.", PyExc_BaseException,
            nullptr);
        return g_internal_failure;
    });
}

// Creates a class on first use; a failure is reported as an internal failure whose text names it.
PyObject* create_class(PyObject*& slot, const char* qualified_name, PyObject* base) {
    return shared_class(slot, qualified_name, [&]() -> PyObject* {
        if (base == nullptr) return nullptr;
        PyObject* created = PyErr_NewException(qualified_name, base, nullptr);
        if (created == nullptr) {
            std::string message = "Failed to initialize new exception type. " + describe_pending_error();
            raise(Step::Invariant, message);
            return nullptr;
        }
        slot = created;
        return slot;
    });
}

// The Python classes failures become.
enum class PythonClass : std::uint8_t {
    InputError,
    NumericalError,
    TypeError,
    ValueError,
    MemoryError,
    InternalFailure,
};

struct StepRow {
    Step step;
    PythonClass python_class;
    std::string_view prefix;  // put before the failure's own message
};

// The one place that says which Python class each step's failures become.
constexpr StepRow kStepTable[] = {
    {Step::ArgumentBinding, PythonClass::TypeError, ""},
    {Step::ArgumentValue, PythonClass::ValueError, ""},
    {Step::ArgumentShapes, PythonClass::InputError, ""},
    {Step::Memory, PythonClass::MemoryError, ""},
    {Step::Lattice, PythonClass::InputError, ""},
    {Step::BasisListing, PythonClass::InputError, ""},
    {Step::ModelAssembly, PythonClass::InputError, ""},
    {Step::SimulationBasis, PythonClass::InputError, "invalid simulation basis: "},
    {Step::PhysicalAxis, PythonClass::InputError, "invalid physical axis: "},
    {Step::OperatorBasis, PythonClass::InputError, ""},
    {Step::Expansion, PythonClass::NumericalError, ""},
    {Step::Diagonalization, PythonClass::NumericalError, ""},
    {Step::StateCheck, PythonClass::InputError, ""},
    {Step::EnergyMoments, PythonClass::NumericalError, ""},
    {Step::Magnetization, PythonClass::NumericalError, ""},
    {Step::Correlation, PythonClass::InputError, ""},
    {Step::TdvpMode, PythonClass::InputError, ""},
    {Step::Samples, PythonClass::NumericalError, ""},
    {Step::TdvpEstimate, PythonClass::NumericalError, ""},
    {Step::QgtSolve, PythonClass::NumericalError, ""},
    {Step::Invariant, PythonClass::InternalFailure, ""},
};

constexpr bool table_in_step_order() {
    for (std::size_t i = 0; i < std::size(kStepTable); ++i) {
        if (static_cast<std::size_t>(kStepTable[i].step) != i) return false;
    }
    return std::size(kStepTable) == static_cast<std::size_t>(Step::Invariant) + 1;
}
static_assert(table_in_step_order(), "one row per step, in the order of the enumeration");

const StepRow& row_of(Step step) { return kStepTable[static_cast<std::size_t>(step)]; }

// Borrowed; nullptr with an exception pending when one of the module's classes cannot be created.
PyObject* class_object(PythonClass python_class) noexcept {
    switch (python_class) {
        case PythonClass::InputError:
            return input_error_class();
        case PythonClass::NumericalError:
            return numerical_error_class();
        case PythonClass::TypeError:
            return PyExc_TypeError;
        case PythonClass::ValueError:
            return PyExc_ValueError;
        case PythonClass::MemoryError:
            return PyExc_MemoryError;
        case PythonClass::InternalFailure:
            return internal_failure_class();
    }
    return internal_failure_class();
}

// Sets `cls` with the step's prefix followed by `text` (a new reference, or nullptr when making it failed).
PendingException raise_text(Step step, PyObject* text) noexcept {
    if (text == nullptr) return {};
    PyObject* cls = class_object(row_of(step).python_class);
    const std::string_view prefix = row_of(step).prefix;
    if (cls != nullptr && !prefix.empty()) {
        PyObject* head = PyUnicode_FromStringAndSize(prefix.data(), static_cast<Py_ssize_t>(prefix.size()));
        PyObject* whole = head == nullptr ? nullptr : PyUnicode_Concat(head, text);
        Py_XDECREF(head);
        Py_DECREF(text);
        if (whole == nullptr) return {};
        text = whole;
    }
    if (cls != nullptr) PyErr_SetObject(cls, text);  // otherwise creating the class failed; its error is pending
    Py_DECREF(text);
    return {};
}

}  // namespace

PyObject* vendrel_error_class() noexcept {
    return create_class(g_vendrel_error, "vendrel_quantum.VendrelError", PyExc_Exception);
}

PyObject* input_error_class() noexcept {
    return create_class(g_input_error, "vendrel_quantum.InputError", vendrel_error_class());
}

PyObject* numerical_error_class() noexcept {
    return create_class(g_numerical_error, "vendrel_quantum.NumericalError", vendrel_error_class());
}

PyObject* internal_failure_class() noexcept { return create_internal_failure_class(); }

PendingException raise(Step step, std::string_view message) noexcept {
    return raise_text(step, PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
}

PendingException raise_format(Step step, const char* format, ...) noexcept {
    va_list arguments;
    va_start(arguments, format);
    PyObject* text = PyUnicode_FromFormatV(format, arguments);
    va_end(arguments);
    return raise_text(step, text);
}

PendingException raise_not_an_instance(PyObject* object, PyTypeObject* target) noexcept {
    PyObject* target_name = PyType_GetQualName(target);
    if (target_name == nullptr) return {};
    if (object == Py_None) {
        raise_format(Step::ArgumentBinding, "'None' is not an instance of '%U'", target_name);
    } else if (PyObject* type_name = PyType_GetQualName(Py_TYPE(object))) {
        raise_format(Step::ArgumentBinding, "'%U' object is not an instance of '%U'", type_name, target_name);
        Py_DECREF(type_name);
    }
    Py_DECREF(target_name);
    return {};
}

}  // namespace vendrel::python
