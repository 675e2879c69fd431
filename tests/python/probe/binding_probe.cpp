// Test-only extension `_vendrel_binding_probe`: the module's signatures, returning what the binding layer read.
#include "python/binding.hpp"
#include "python/entry_guard.hpp"
#include "python/errors.hpp"
#include "python/functions/signatures.hpp"
#include "python/numpy_intake.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vendrel::python {
namespace {

// The module's own parameter tables: the probe binds exactly what the module binds.
using namespace signatures;

using FastCall = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) noexcept;

// Returns a new reference to a Python int. On failure it returns nullptr with an exception set,
// which tuple_of treats as a stop.
PyObject* size_object(std::uint64_t value) { return PyLong_FromUnsignedLongLong(value); }

// An absent value becomes a new reference to None. This lets a test tell an omitted optional
// parameter from one that was supplied.
PyObject* optional_size_object(std::optional<std::uint64_t> value) {
    return value ? size_object(*value) : Py_NewRef(Py_None);
}

PyObject* text_object(std::string_view text) {
    // With the "strict" error handler, text that is not valid UTF-8 raises UnicodeDecodeError and
    // yields nullptr instead of a str.
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
}

PyObject* optional_text_object(std::optional<std::string_view> text) {
    return text ? text_object(*text) : Py_NewRef(Py_None);
}

PyObject* optional_pair_object(std::optional<SizePair> pair) {
    if (!pair) return Py_NewRef(Py_None);
    // "(KK)" reads two unsigned long long arguments. The casts make the variadic arguments match
    // that format exactly, whatever SizePair's member types are.
    return Py_BuildValue("(KK)", static_cast<unsigned long long>(pair->first),
                         static_cast<unsigned long long>(pair->second));
}

// Copies through the owned-copy helpers into a new array, so a test sees exactly what a real
// function would compute from.
template <ArgumentElement T>
PyObject* copied(const StridedVector<T>& view) {
    const std::vector<T> values = view.to_vector();
    return vector_array<T>(values);
}

template <ArgumentElement T>
PyObject* copied(const StridedMatrix<T>& view) {
    // The copy is flattened row by row, and the result takes its shape from the view's own rows()
    // and columns().
    const std::vector<T> values = view.to_row_major();
    return matrix_array<T>(values, view.rows(), view.columns());
}

PyObject* element_object(double value) { return PyFloat_FromDouble(value); }
// Overloads are picked by element type: a Complex becomes a Python complex built from its re and
// im parts.
PyObject* element_object(Complex value) { return PyComplex_FromDoubles(value.re, value.im); }

// Element-by-element reads into a list, independent of the bulk copy helpers.
template <ArgumentElement T>
PyObject* element_list(const StridedVector<T>& view) {
    // The list is created at full size, and PyList_SET_ITEM steals each item's reference. If an
    // item fails, a single Py_DECREF of the list releases the items already stored; unfilled slots
    // are still NULL, which list deallocation skips.
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(view.size()));
    if (list == nullptr) return nullptr;
    for (std::size_t i = 0; i < view.size(); ++i) {
        PyObject* item = element_object(view[i]);
        if (item == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

template <ArgumentElement T>
PyObject* element_list(const StridedMatrix<T>& view) {
    PyObject* rows = PyList_New(static_cast<Py_ssize_t>(view.rows()));
    if (rows == nullptr) return nullptr;
    for (std::size_t r = 0; r < view.rows(); ++r) {
        PyObject* row = PyList_New(static_cast<Py_ssize_t>(view.columns()));
        if (row == nullptr) {
            Py_DECREF(rows);
            return nullptr;
        }
        // Each row is stored into `rows` before its items are filled. Because of that, a failure
        // anywhere needs only one Py_DECREF of `rows`, which also frees the partly filled row.
        PyList_SET_ITEM(rows, static_cast<Py_ssize_t>(r), row);
        for (std::size_t c = 0; c < view.columns(); ++c) {
            PyObject* item = element_object(view(r, c));
            if (item == nullptr) {
                Py_DECREF(rows);
                return nullptr;
            }
            PyList_SET_ITEM(row, static_cast<Py_ssize_t>(c), item);
        }
    }
    return rows;
}

// Builds a tuple from makers that each return a new reference, called in order; the first one
// that fails (nullptr, exception pending) stops the construction.
template <class... Makers>
PyObject* tuple_of(Makers&&... makers) {
    PyObject* tuple = PyTuple_New(sizeof...(Makers));
    if (tuple == nullptr) return nullptr;
    Py_ssize_t index = 0;
    // The fold over && short-circuits, so makers after the first failure are never called. `index`
    // advances only on success, so the items fill slots 0, 1, … in call order. With no makers the
    // empty fold is true and an empty tuple is returned.
    const bool complete = ([&] {
        PyObject* item = makers();
        if (item == nullptr) return false;
        PyTuple_SET_ITEM(tuple, index++, item);
        return true;
    }() && ...);
    if (!complete) {
        // Stored items are released with the tuple. Unfilled slots are NULL, which tuple
        // deallocation skips.
        Py_DECREF(tuple);
        return nullptr;
    }
    return tuple;
}

PyObject* row_major_site_ids(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return guarded([&]() -> PyObject* {
        auto bound = bind(kRowMajorSiteIds, args, nargs, kwnames);
        if (!bound) return nullptr;
        // The names must follow the signature's parameter order. The comment above `misread` notes
        // that out-of-order names passed to read<> do not compile.
        auto values = bound->read<kRowMajorSiteIds, "lx", "ly">();
        if (!values) return nullptr;
        const auto [lx, ly] = *values;
        return tuple_of([&] { return size_object(lx); }, [&] { return size_object(ly); });
    });
}

PyObject* resolve_ising_interactions(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return guarded([&]() -> PyObject* {
        auto bound = bind(kResolveIsingInteractions, args, nargs, kwnames);
        if (!bound) return nullptr;
        auto values = bound->read<kResolveIsingInteractions, "couplings">();
        if (!values) return nullptr;
        // The read result is tuple-like even for one parameter, hence std::get<0>. The couplings
        // come back as a fresh array, not as the caller's object.
        return copied(std::get<0>(*values));
    });
}

PyObject* basis_states(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return guarded([&]() -> PyObject* {
        auto bound = bind(kBasisStates, args, nargs, kwnames);
        if (!bound) return nullptr;
        auto values = bound->read<kBasisStates, "site_count", "weight">();
        if (!values) return nullptr;
        const auto [site_count, weight] = *values;
        // `weight` is optional, so an omitted weight comes back as None rather than a number.
        return tuple_of([&] { return size_object(site_count); }, [&] { return optional_size_object(weight); });
    });
}

PyObject* tfim_matrix(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return guarded([&]() -> PyObject* {
        auto bound = bind(kTfimMatrix, args, nargs, kwnames);
        if (!bound) return nullptr;
        auto values = bound->read<kTfimMatrix, "couplings", "fields", "basis">();
        if (!values) return nullptr;
        const auto& [couplings, fields, basis] = *values;
        return tuple_of([&] { return copied(couplings); }, [&] { return copied(fields); },
                        [&] { return optional_text_object(basis); });
    });
}

PyObject* tfim_observables(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return guarded([&]() -> PyObject* {
        auto bound = bind(kTfimObservables, args, nargs, kwnames);
        if (!bound) return nullptr;
        // `axis` is read as plain text, whereas `basis` and `correlation` are optional and turn
        // into None when absent.
        auto values = bound->read<kTfimObservables, "couplings", "fields", "state", "basis", "axis", "correlation">();
        if (!values) return nullptr;
        const auto& [couplings, fields, state, basis, axis, correlation] = *values;
        return tuple_of([&] { return copied(couplings); }, [&] { return copied(fields); },
                        [&] { return copied(state); }, [&] { return optional_text_object(basis); },
                        [&] { return text_object(axis); }, [&] { return optional_pair_object(correlation); });
    });
}

PyObject* rydberg_matrix(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return guarded([&]() -> PyObject* {
        auto bound = bind(kRydbergMatrix, args, nargs, kwnames);
        if (!bound) return nullptr;
        auto values = bound->read<kRydbergMatrix, "couplings", "omega", "detuning">();
        if (!values) return nullptr;
        const auto& [couplings, omega, detuning] = *values;
        return tuple_of([&] { return copied(couplings); }, [&] { return copied(omega); },
                        [&] { return copied(detuning); });
    });
}

PyObject* tdvp_estimate(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return guarded([&]() -> PyObject* {
        auto bound = bind(kTdvpEstimate, args, nargs, kwnames);
        if (!bound) return nullptr;
        auto values = bound->read<kTdvpEstimate, "weights", "local_energies", "derivatives", "mode">();
        if (!values) return nullptr;
        const auto& [weights, local_energies, derivatives, mode] = *values;
        return tuple_of([&] { return copied(weights); }, [&] { return copied(local_energies); },
                        [&] { return copied(derivatives); }, [&] { return text_object(mode); });
    });
}

PyObject* tdvp_solve(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return guarded([&]() -> PyObject* {
        auto bound = bind(kTdvpSolve, args, nargs, kwnames);
        if (!bound) return nullptr;
        auto values = bound->read<kTdvpSolve, "qgt", "rhs", "shift", "tolerance", "max_iterations">();
        if (!values) return nullptr;
        const auto& [qgt, rhs, shift, tolerance, max_iterations] = *values;
        // `shift` and `tolerance` come back as Python floats and `max_iterations` as an int. A
        // test can therefore check both the conversion and any default the signature supplies.
        return tuple_of([&] { return copied(qgt); }, [&] { return copied(rhs); },
                        [&] { return PyFloat_FromDouble(shift); }, [&] { return PyFloat_FromDouble(tolerance); },
                        [&] { return size_object(max_iterations); });
    });
}

// One required parameter of each of the four array kinds. This exercises every element accessor
// through a single call.
constexpr Parameter kReadElementsParameters[] = {
    {"real_matrix", Kind::RealMatrix, required()},
    {"real_vector", Kind::RealVector, required()},
    {"complex_matrix", Kind::ComplexMatrix, required()},
    {"complex_vector", Kind::ComplexVector, required()},
};
constexpr Signature kReadElements{"read_elements()", kReadElementsParameters};

// One parameter of each array kind, read element by element into nested lists.
PyObject* read_elements(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return guarded([&]() -> PyObject* {
        auto bound = bind(kReadElements, args, nargs, kwnames);
        if (!bound) return nullptr;
        auto values = bound->read<kReadElements, "real_matrix", "real_vector", "complex_matrix", "complex_vector">();
        if (!values) return nullptr;
        const auto& [real_matrix, real_vector, complex_matrix, complex_vector] = *values;
        return tuple_of([&] { return element_list(real_matrix); }, [&] { return element_list(real_vector); },
                        [&] { return element_list(complex_matrix); }, [&] { return element_list(complex_vector); });
    });
}

// Element k of every result is k (uint8: k mod 256; complex128: k - k i).
template <class T>
T sample(std::size_t k) {
    // For example, with uint8_t, k = 300 gives 44. With Complex, k = 3 gives 3 - 3i.
    if constexpr (std::same_as<T, Complex>) {
        return Complex{static_cast<double>(k), -static_cast<double>(k)};
    } else {
        return static_cast<T>(k);
    }
}

template <MatrixElement T>
PyObject* sample_matrix(std::size_t rows, std::size_t columns, bool in_place) {
    // The in-place route writes straight into the buffer that allocate_matrix hands back and
    // returns its array. The copy route fills a std::vector that matrix_array copies. Both use the
    // same `sample` values, so a test can compare the two routes element for element.
    if (in_place) {
        auto fresh = allocate_matrix<T>(rows, columns);
        if (!fresh) return nullptr;
        const std::size_t count = rows == 0 ? 0 : rows * columns;
        for (std::size_t k = 0; k < count; ++k) fresh->data[k] = sample<T>(k);
        return fresh->array;
    }
    std::vector<T> values(rows * columns);
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = sample<T>(k);
    return matrix_array<T>(values, rows, columns);
}

template <VectorElement T>
PyObject* sample_vector(std::size_t length, bool in_place) {
    if (in_place) {
        auto fresh = allocate_vector<T>(length);
        if (!fresh) return nullptr;
        // `data` is indexed with the same k as the copy route below. Each route is therefore
        // expected to put sample(k) at element k.
        for (std::size_t k = 0; k < length; ++k) fresh->data[k] = sample<T>(k);
        return fresh->array;
    }
    std::vector<T> values(length);
    for (std::size_t k = 0; k < length; ++k) values[k] = sample<T>(k);
    return vector_array<T>(values);
}

PyObject* unknown_choice(std::string_view what, std::string_view value) {
    // For example, unknown_choice("dtype", "int16") raises with the message "unknown dtype int16"
    // under Step::ArgumentValue.
    const std::string message = "unknown " + std::string(what) + " " + std::string(value);
    return raise(Step::ArgumentValue, message);
}

constexpr Parameter kMakeMatrixParameters[] = {
    {"dtype", Kind::Text, required()},
    {"rows", Kind::UnsignedSize, required()},
    {"columns", Kind::UnsignedSize, required()},
    {"route", Kind::Text, text_default("copy")},
};
constexpr Signature kMakeMatrix{"make_matrix()", kMakeMatrixParameters};

// A result matrix built either by copying a row-major buffer ("copy") or in place ("in_place").
PyObject* make_matrix(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return guarded([&]() -> PyObject* {
        auto bound = bind(kMakeMatrix, args, nargs, kwnames);
        if (!bound) return nullptr;
        auto values = bound->read<kMakeMatrix, "dtype", "rows", "columns", "route">();
        if (!values) return nullptr;
        const auto [dtype, rows, columns, route] = *values;
        // The route is checked before the dtype, so a bad route is reported even when the dtype is
        // also unknown.
        if (route != "copy" && route != "in_place") return unknown_choice("route", route);
        const bool in_place = route == "in_place";
        // Matrices accept four dtypes. make_vector below accepts only float64 and complex128, so
        // uint32 or uint8 there ends in unknown_choice.
        if (dtype == "uint32") return sample_matrix<std::uint32_t>(rows, columns, in_place);
        if (dtype == "uint8") return sample_matrix<std::uint8_t>(rows, columns, in_place);
        if (dtype == "float64") return sample_matrix<double>(rows, columns, in_place);
        if (dtype == "complex128") return sample_matrix<Complex>(rows, columns, in_place);
        return unknown_choice("dtype", dtype);
    });
}

constexpr Parameter kMakeVectorParameters[] = {
    {"dtype", Kind::Text, required()},
    {"length", Kind::UnsignedSize, required()},
    {"route", Kind::Text, text_default("copy")},
};
constexpr Signature kMakeVector{"make_vector()", kMakeVectorParameters};

PyObject* make_vector(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return guarded([&]() -> PyObject* {
        auto bound = bind(kMakeVector, args, nargs, kwnames);
        if (!bound) return nullptr;
        auto values = bound->read<kMakeVector, "dtype", "length", "route">();
        if (!values) return nullptr;
        const auto [dtype, length, route] = *values;
        if (route != "copy" && route != "in_place") return unknown_choice("route", route);
        const bool in_place = route == "in_place";
        if (dtype == "float64") return sample_vector<double>(length, in_place);
        if (dtype == "complex128") return sample_vector<Complex>(length, in_place);
        return unknown_choice("dtype", dtype);
    });
}

constexpr Parameter kMisreadParameters[] = {
    {"count", Kind::UnsignedSize, required()},
    {"label", Kind::Text, text_default("x")},
};
constexpr Signature kMisread{"misread()", kMisreadParameters};

// Reads its parameters in the wrong order, one at a time (read<> would not compile): the binding
// layer must report a programming error, not hand back a value for the wrong parameter.
PyObject* misread(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return guarded([&]() -> PyObject* {
        auto bound = bind(kMisread, args, nargs, kwnames);
        if (!bound) return nullptr;
        // "label" is requested first even though "count" precedes it in kMisread. The probe passes
        // on whatever `next` returns; an empty result returns nullptr.
        auto label = bound->next<Kind::Text>("label");
        if (!label) return nullptr;
        return text_object(*label);
    });
}

constexpr Signature kNoParameters{"no_parameters()"};

PyObject* no_parameters(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return guarded([&]() -> PyObject* {
        // bind still runs with an empty parameter table, so the call goes through the same
        // argument handling as every other probe function.
        auto bound = bind(kNoParameters, args, nargs, kwnames);
        if (!bound) return nullptr;
        return Py_NewRef(Py_None);
    });
}

PyCFunction as_method(FastCall function) {
    // The detour through the generic function type void(*)() converts one function-pointer type to
    // another without the direct cast. The METH_FASTCALL | METH_KEYWORDS flags tell CPython to
    // call it with the FastCall signature.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// The all-null entry ends the table, and PyModule_AddFunctions stops reading there.
PyMethodDef g_methods[] = {
    {"row_major_site_ids", as_method(row_major_site_ids), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"resolve_ising_interactions", as_method(resolve_ising_interactions), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"basis_states", as_method(basis_states), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"tfim_matrix", as_method(tfim_matrix), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"tfim_observables", as_method(tfim_observables), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"rydberg_matrix", as_method(rydberg_matrix), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"tdvp_estimate", as_method(tdvp_estimate), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"tdvp_solve", as_method(tdvp_solve), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"read_elements", as_method(read_elements), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"make_matrix", as_method(make_matrix), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"make_vector", as_method(make_vector), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"misread", as_method(misread), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"no_parameters", as_method(no_parameters), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Returns 0 on success or -1 with an exception set, which fails the import.
int exec_probe(PyObject* module) noexcept { return PyModule_AddFunctions(module, g_methods); }

// Multi-phase initialisation: CPython runs exec_probe on the newly created module. The {0,
// nullptr} entry ends the slot list.
PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_probe)},
    {0, nullptr},
};

// The size of 0 means no per-module state. The methods field is null because the functions are
// added by the exec slot instead.
PyModuleDef g_definition = {
    PyModuleDef_HEAD_INIT,
    "_vendrel_binding_probe",
    "Test-only functions that return what the vendrel_quantum binding layer reads.",
    0,
    nullptr,
    g_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace vendrel::python

// The init function's name must be PyInit_ followed by the module name, hence the double
// underscore. PyModuleDef_Init returns the definition for multi-phase initialisation rather than a
// finished module.
PyMODINIT_FUNC PyInit__vendrel_binding_probe() { return PyModuleDef_Init(&vendrel::python::g_definition); }
