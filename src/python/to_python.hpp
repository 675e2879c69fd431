// Results built from C++ values: numbers, texts, arrays, tuples and dictionaries with keys in a fixed order.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/complex.hpp"
#include "common/large_page_allocator.hpp"
#include "python/numpy_intake.hpp"
#include "python/owned_ref.hpp"

namespace vendrel::python {

/// A row-major matrix to become a new (rows, columns) array.
template <MatrixElement T>
struct RowMajor {
    std::span<const T> values;
    std::size_t rows;
    std::size_t columns;
};

/// A Complex to become the pair of floats (re, im), where a result spells a complex value that way.
struct FloatPair {
    Complex value;
};

/// One entry of a result dictionary: its key and its value. An empty optional value leaves the key out.
template <class T>
struct Entry {
    const char* key;
    const T& value;
};
template <class T>
Entry(const char*, const T&) -> Entry<T>;

/// The Python object for one C++ value: a new reference, or nullptr with an exception pending.
/// double is float, std::uint64_t int, bool bool, std::string_view str, Complex complex, FloatPair a
/// tuple of two floats, a span or vector of float64 or complex128 a new 1-D array, RowMajor a new
/// 2-D array; an OwnedRef already built is handed on.
[[nodiscard]] inline PyObject* to_python(double value) noexcept { return PyFloat_FromDouble(value); }
[[nodiscard]] inline PyObject* to_python(std::uint64_t value) noexcept { return PyLong_FromUnsignedLongLong(value); }
[[nodiscard]] inline PyObject* to_python(bool value) noexcept { return PyBool_FromLong(value ? 1 : 0); }
[[nodiscard]] inline PyObject* to_python(std::string_view text) noexcept {
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}
[[nodiscard]] inline PyObject* to_python(Complex value) noexcept { return PyComplex_FromDoubles(value.re, value.im); }
[[nodiscard]] inline PyObject* to_python(FloatPair pair) noexcept {
    return Py_BuildValue("(dd)", pair.value.re, pair.value.im);
}
template <VectorElement T>
[[nodiscard]] PyObject* to_python(std::span<const T> values) noexcept {
    return vector_array<T>(values);
}
template <VectorElement T>
[[nodiscard]] PyObject* to_python(const std::vector<T>& values) noexcept {
    return vector_array<T>(std::span<const T>(values));
}
template <MatrixElement T>
[[nodiscard]] PyObject* to_python(const RowMajor<T>& matrix) noexcept {
    return matrix_array<T>(matrix.values, matrix.rows, matrix.columns);
}
[[nodiscard]] inline PyObject* to_python(OwnedRef& built) noexcept { return built.release(); }

/// A new tuple of the values, converted in order; nullptr with an exception pending when one of them
/// (or the tuple) cannot be made. No conversion runs once one has failed.
template <class... Values>
[[nodiscard]] PyObject* tuple_of(Values&&... values) noexcept {
    std::array<OwnedRef, sizeof...(Values)> items;
    std::size_t made = 0;
    const bool converted = ((items[made] = OwnedRef(to_python(std::forward<Values>(values))), items[made++]) && ...);
    if (!converted) return nullptr;
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(items.size()));
    if (tuple == nullptr) return nullptr;
    for (std::size_t i = 0; i < items.size(); ++i)
        PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), items[i].release());
    return tuple;
}

/// A new (rows, columns) array of T that `fill` writes in place, given its storage as one span; taken
/// zeroed when `zeroed`, its pages advised (before the first touch, whatever NumPy's allocator advised)
/// when there is `advice`. A fill that stops (an interrupt) frees the array. A new reference, or
/// nullptr with an exception pending.
template <MatrixElement T, class Fill>
[[nodiscard]] PyObject* filled_matrix(std::size_t rows, std::size_t columns, Fill&& fill, bool zeroed = false,
                                      std::optional<PageAdvice> advice = std::nullopt) {
    auto fresh = allocate_matrix<T>(rows, columns, zeroed);
    if (!fresh) return nullptr;
    OwnedRef array(fresh->array);  // released only when filled
    if (advice) advise_pages(fresh->data, rows * columns * sizeof(T), *advice);
    fill(std::span<T>(fresh->data, rows * columns));
    return array.release();
}

namespace detail {
template <class T>
[[nodiscard]] bool add_entry(PyObject* dict, const char* key, const T& value) noexcept {
    OwnedRef object(to_python(value));
    return object && PyDict_SetItemString(dict, key, object.get()) == 0;
}
template <class T>
[[nodiscard]] bool add_entry(PyObject* dict, const char* key, const std::optional<T>& value) noexcept {
    return !value || add_entry(dict, key, *value);
}
}  // namespace detail

/// A new dict holding the entries with their keys inserted in the order given; nullptr with an
/// exception pending when a value or the dict cannot be made. No conversion runs once one has failed.
template <class... Values>
[[nodiscard]] PyObject* dict_of(const Entry<Values>&... entries) noexcept {
    OwnedRef dict(PyDict_New());
    if (!dict) return nullptr;
    const bool added = (detail::add_entry(dict.get(), entries.key, entries.value) && ...);
    return added ? dict.release() : nullptr;
}

}  // namespace vendrel::python
