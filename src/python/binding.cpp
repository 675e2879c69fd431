// Argument binding, the binding TypeErrors and the scalar, text and pair conversions.
#include "python/binding.hpp"

#include "python/compat.hpp"
#include "python/errors.hpp"
#include "python/interrupt_state.hpp"

#include <cstring>
#include <new>
#include <string>

namespace vendrel::python {
namespace {

// Sentinel that parameter_index returns when a keyword names no parameter; as the all-ones size_t
// it can never equal a real slot index, which stays below kMaxParameters.
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// Makes the verb agree with the count of positional arguments, so the message reads "1 was given"
// but "3 were given".
const char* verb_for(Py_ssize_t given) noexcept { return given == 1 ? "was" : "were"; }

// A linear search in declaration order; a keyword that is not a str yields kNotFound, so bind
// reports it as an unexpected keyword rather than raising a different error.
std::size_t parameter_index(const Signature& signature, PyObject* keyword) noexcept {
    if (!PyUnicode_Check(keyword)) return kNotFound;
    const auto parameters = signature.parameters();
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        // Compares code points against the ASCII name; never raises and allocates nothing.
        if (PyUnicode_CompareWithASCIIString(keyword, parameters[i].name) == 0) return i;
    }
    return kNotFound;
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'".
std::string quoted_list(const Signature& signature, const std::array<PyObject*, kMaxParameters>& objects) {
    // The first pass counts the missing required parameters so that the second pass can tell when
    // it reaches the last one and put "and" before it.
    const auto parameters = signature.parameters();
    std::size_t missing_total = 0;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (objects[i] == nullptr && parameters[i].default_value.tag == Default::Tag::Required) ++missing_total;
    }
    std::string names;
    std::size_t listed = 0;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (objects[i] != nullptr || parameters[i].default_value.tag != Default::Tag::Required) continue;
        // With three missing (a, b, c) the separators come out as "," then " ", then "," then "
        // and ", giving "'a', 'b', and 'c'"; with two there is no comma, giving "'a' and 'b'".
        if (listed > 0) {
            if (missing_total > 2) names += ",";
            names += listed + 1 == missing_total ? " and " : " ";
        }
        names += '\'';
        names += parameters[i].name;
        names += '\'';
        ++listed;
    }
    return names;
}

// quoted_list builds a std::string that can throw, so bad_alloc is caught here and turned into a
// MemoryError to keep the function noexcept; the returned token only marks that an exception is
// pending in the interpreter.
PendingException raise_missing(const Signature& signature, const std::array<PyObject*, kMaxParameters>& objects,
                               std::size_t missing) noexcept {
    try {
        const std::string names = quoted_list(signature, objects);
        raise_format(Step::ArgumentBinding, "%s missing %zu required positional %s: %s", signature.full_name(), missing,
                     missing == 1 ? "argument" : "arguments", names.c_str());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    return {};
}

// Adds "while processing '{name}'" to the pending exception. A failure to add the note is
// dropped so that the original exception is what the caller sees.
void add_processing_note(const char* name) noexcept {
    // When no exception is fetched, nothing is done; otherwise the exception fetched here is
    // restored at the end whether or not the note could be added.
    PyObject* exception = compat::fetch_exception();
    if (exception == nullptr) return;
    if (PyObject* note = PyUnicode_FromFormat("while processing '%s'", name)) {
        // The format "(O)" passes the note as the single argument of add_note; a failed call is
        // cleared so that it cannot replace the exception being annotated.
        if (PyObject* outcome = PyObject_CallMethod(exception, "add_note", "(O)", note)) {
            Py_DECREF(outcome);
        } else {
            PyErr_Clear();
        }
        Py_DECREF(note);
    } else {
        PyErr_Clear();
    }
    compat::restore_exception(exception);
}

template <class T>
Result<T, PendingException> noted(Result<T, PendingException> converted, const char* name) noexcept {
    // Only a failed conversion gets the note; a successful result passes through unchanged.
    if (!converted) add_processing_note(name);
    return converted;
}

Result<std::uint64_t, PendingException> to_unsigned_size(PyObject* object) noexcept {
    // The interpreter's own integer protocol and messages: TypeError for non-integers,
    // OverflowError for negative values and values above 2**64 - 1. bool is an int, so True is 1.
    PyObject* index = PyNumber_Index(object);
    if (index == nullptr) return fail(PendingException{});
    const unsigned long long value = PyLong_AsUnsignedLongLong(index);
    Py_DECREF(index);
    // The all-ones value 2**64 - 1 is itself a valid result, so only a pending error tells a real
    // failure apart from an argument of exactly that size.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) return fail(PendingException{});
    static_assert(sizeof(unsigned long long) == sizeof(std::uint64_t));
    return static_cast<std::uint64_t>(value);
}

Result<double, PendingException> to_float(PyObject* object) noexcept {
    const double value = PyFloat_AsDouble(object);
    // As above, -1.0 is an ordinary float value; only the pending error marks a failure.
    if (value == -1.0 && PyErr_Occurred() != nullptr) return fail(PendingException{});
    return value;
}

Result<std::string_view, PendingException> to_text(PyObject* object) noexcept {
    if (!PyUnicode_Check(object)) return fail(raise_not_an_instance(object, &PyUnicode_Type));
    Py_ssize_t size = 0;
    // Lone surrogates cannot be encoded: the interpreter's UnicodeEncodeError stays pending.
    const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
    if (utf8 == nullptr) return fail(PendingException{});
    return std::string_view(utf8, static_cast<std::size_t>(size));
}

Result<SizePair, PendingException> to_size_pair(PyObject* object) noexcept {
    // PyTuple_Check also accepts tuple subclasses. The elements are converted in order, and a
    // failure of the first returns at once, so the second is never converted.
    if (!PyTuple_Check(object)) return fail(raise_not_an_instance(object, &PyTuple_Type));
    const Py_ssize_t length = PyTuple_GET_SIZE(object);
    if (length != 2) {
        return fail(
            raise_format(Step::ArgumentValue, "expected tuple of length 2, but got tuple of length %zd", length));
    }
    auto first = to_unsigned_size(PyTuple_GET_ITEM(object, 0));
    if (!first) return fail(first.error());
    auto second = to_unsigned_size(PyTuple_GET_ITEM(object, 1));
    if (!second) return fail(second.error());
    return SizePair{*first, *second};
}

// Raised as an internal invariant failure: reaching this means a parameter had neither an argument
// nor a default its kind accepts, which bind's missing-argument check is meant to rule out.
PendingException raise_unfilled(const Parameter& parameter) noexcept {
    try {
        raise(Step::Invariant, std::string("required parameter '") + parameter.name + "' was read unfilled");
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    return {};
}

}  // namespace

Result<BoundArguments, PendingException> bind(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                                              PyObject* kwnames) noexcept {
    BoundArguments bound(signature);
    const auto parameters = signature.parameters();
    const auto maximum = static_cast<Py_ssize_t>(parameters.size());
    // PyVectorcall_NARGS strips the flag bit that the vectorcall protocol may set in nargs,
    // leaving just the positional count.
    const Py_ssize_t positional = PyVectorcall_NARGS(nargs);

    if (positional > maximum) {
        // If every parameter is required the message gives a single count; otherwise it gives a
        // range, e.g. 2 required of 4 with 5 given reads "takes from 2 to 4 positional arguments
        // but 5 were given".
        if (signature.required_count() == parameters.size()) {
            raise_format(Step::ArgumentBinding, "%s takes %zd positional arguments but %zd %s given",
                         signature.full_name(), maximum, positional, verb_for(positional));
        } else {
            raise_format(Step::ArgumentBinding, "%s takes from %zu to %zd positional arguments but %zd %s given",
                         signature.full_name(), signature.required_count(), maximum, positional, verb_for(positional));
        }
        return fail(PendingException{});
    }
    for (Py_ssize_t i = 0; i < positional; ++i) bound.objects_[static_cast<std::size_t>(i)] = args[i];

    if (kwnames != nullptr) {
        const Py_ssize_t keywords = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < keywords; ++k) {
            PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
            const std::size_t index = parameter_index(signature, keyword);
            if (index == kNotFound) {
                raise_format(Step::ArgumentBinding, "%s got an unexpected keyword argument '%S'", signature.full_name(),
                             keyword);
                return fail(PendingException{});
            }
            // The slot is already taken either by a positional argument or by an earlier keyword
            // of the same name.
            if (bound.objects_[index] != nullptr) {
                raise_format(Step::ArgumentBinding, "%s got multiple values for argument '%s'", signature.full_name(),
                             parameters[index].name);
                return fail(PendingException{});
            }
            // In the fast-call layout the keyword values follow the positional ones, so the value
            // of keyword k sits at args[positional + k].
            bound.objects_[index] = args[positional + k];
        }
    }

    // Counted only after positional and keyword arguments have both been placed; any required slot
    // still empty is missing.
    std::size_t missing = 0;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (bound.objects_[i] == nullptr && parameters[i].default_value.tag == Default::Tag::Required) ++missing;
    }
    if (missing != 0) return fail(raise_missing(signature, bound.objects_, missing));
    // Conversion starts only once every binding TypeError has been ruled out, so those errors take
    // precedence over conversion errors.
    if (!bound.convert_all()) return fail(PendingException{});
    return bound;
}

namespace {

// The value an unfilled parameter takes; a required one cannot be unfilled after binding.
template <class Value>
Result<Value, PendingException> default_value(const Parameter& parameter) noexcept {
    // Each kind yields a value only for the tags it accepts; any other combination, including
    // Required and every array kind, falls through to the invariant failure.
    const Default& fallback = parameter.default_value;
    switch (parameter.kind) {
        case Kind::UnsignedSize:
            if (fallback.tag == Default::Tag::Size) return Value(fallback.size);
            break;
        case Kind::OptionalUnsignedSize:
            if (fallback.tag == Default::Tag::Size) return Value(std::optional<std::uint64_t>(fallback.size));
            if (fallback.tag == Default::Tag::None) return Value(std::optional<std::uint64_t>());
            break;
        case Kind::Float:
            if (fallback.tag == Default::Tag::Float) return Value(fallback.real);
            break;
        case Kind::Text:
            if (fallback.tag == Default::Tag::Text) return Value(std::string_view(fallback.text));
            break;
        case Kind::OptionalText:
            if (fallback.tag == Default::Tag::Text) return Value(std::optional<std::string_view>(fallback.text));
            if (fallback.tag == Default::Tag::None) return Value(std::optional<std::string_view>());
            break;
        case Kind::OptionalSizePair:
            if (fallback.tag == Default::Tag::None) return Value(std::optional<SizePair>());
            break;
        case Kind::RealVector:
        case Kind::RealMatrix:
        case Kind::ComplexVector:
        case Kind::ComplexMatrix:
            break;
    }
    return fail(raise_unfilled(parameter));
}

template <class T>
Result<std::optional<T>, PendingException> optional_of(PyObject* object,
                                                       Result<T, PendingException> (*convert)(PyObject*)) noexcept {
    // None becomes an empty optional without calling the converter; anything else must pass the
    // converter, whose exception is kept on failure.
    if (object == Py_None) return std::optional<T>();
    auto value = convert(object);
    if (!value) return fail(value.error());
    return std::optional<T>(*value);
}

// The conversion of one given argument. Arrays are viewed here too; the views are taken again once
// every argument is converted, since a later conversion may change the array.
template <class Value>
Result<Value, PendingException> convert(Kind kind, PyObject* object) noexcept {
    // Lifts each converter's specific result into the variant Value, or forwards its pending
    // exception.
    const auto wrap = [](auto converted) -> Result<Value, PendingException> {
        if (!converted) return fail(converted.error());
        return Value(*converted);
    };
    switch (kind) {
        case Kind::UnsignedSize:
            return wrap(to_unsigned_size(object));
        case Kind::OptionalUnsignedSize:
            return wrap(optional_of<std::uint64_t>(object, &to_unsigned_size));
        case Kind::Float:
            return wrap(to_float(object));
        case Kind::Text:
            return wrap(to_text(object));
        case Kind::OptionalText:
            return wrap(optional_of<std::string_view>(object, &to_text));
        case Kind::OptionalSizePair:
            return wrap(optional_of<SizePair>(object, &to_size_pair));
        case Kind::RealVector:
            return wrap(real_vector_view(object));
        case Kind::RealMatrix:
            return wrap(real_matrix_view(object));
        case Kind::ComplexVector:
            return wrap(complex_vector_view(object));
        case Kind::ComplexMatrix:
            return wrap(complex_matrix_view(object));
    }
    // Reached only for a value outside the enumerators; the message then names the parameter '?'.
    return fail(raise_unfilled(Parameter{"?", kind, required()}));
}

bool is_array(Kind kind) noexcept {
    return kind == Kind::RealVector || kind == Kind::RealMatrix || kind == Kind::ComplexVector ||
           kind == Kind::ComplexMatrix;
}

}  // namespace

// Unfilled slots take their defaults; given ones are converted and noted. Arrays are type-checked
// here in their turn, but their views are discarded by view_arrays once every other conversion,
// which may run caller code, has finished.
Result<void, PendingException> BoundArguments::convert_all() noexcept {
    const auto parameters = signature_->parameters();
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const Parameter& parameter = parameters[i];
        auto value = objects_[i] == nullptr ? default_value<Value>(parameter)
                                            : noted(convert<Value>(parameter.kind, objects_[i]), parameter.name);
        if (!value) return fail(value.error());
        values_[i] = std::move(*value);
    }
    return view_arrays();
}

// Only arrays that were given are viewed again, since array kinds never have a default; the fresh
// view overwrites the one taken during convert_all.
Result<void, PendingException> BoundArguments::view_arrays() noexcept {
    const auto parameters = signature_->parameters();
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (!is_array(parameters[i].kind) || objects_[i] == nullptr) continue;
        auto value = noted(convert<Value>(parameters[i].kind, objects_[i]), parameters[i].name);
        if (!value) return fail(value.error());
        values_[i] = std::move(*value);
    }
    return {};
}

// Rewinds the reader to the first parameter, allows array reads again and records the restart that
// must_copy_arrays reports, then takes new views because Python code may have changed the arrays
// in the meantime.
Result<void, PendingException> BoundArguments::reread() noexcept {
    next_ = 0;
    arrays_released_ = false;
    started_over_ = true;
    return view_arrays();
}

bool BoundArguments::has_arrays() const noexcept {
    const auto parameters = signature_->parameters();
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (is_array(parameters[i].kind) && objects_[i] != nullptr) return true;
    }
    return false;
}

void BoundArguments::release_arrays() noexcept {
    // Once set, take refuses any further read of an array-kind parameter.
    arrays_released_ = true;
    end_caller_buffer_reads();
}

// For a signature (couplings, basis), asking for "basis" first fails because next_ still points at
// couplings; asking for couplings as the wrong kind fails in the same way.
Result<const BoundArguments::Value*, PendingException> BoundArguments::take(const char* name, Kind kind) noexcept {
    const auto parameters = signature_->parameters();
    const bool expected = next_ < parameters.size() && std::strcmp(parameters[next_].name, name) == 0 &&
                          parameters[next_].kind == kind;
    const bool released = is_array(kind) && arrays_released_;
    if (!expected || released) {
        try {
            // The message separates a correct read that comes after release_arrays from a read out
            // of order or of the wrong kind.
            raise(Step::Invariant,
                  std::string(signature_->full_name()) + " read parameter '" + name +
                      (expected ? "' after releasing the arrays" : "' out of declaration order or as the wrong kind"));
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
        }
        return fail(PendingException{});
    }
    // next_ advances only on success; the pointer refers into values_ and stays valid as long as
    // this object lives.
    return &values_[next_++];
}

}  // namespace vendrel::python
