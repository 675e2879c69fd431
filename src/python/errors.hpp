// The module's exception classes and the one table of which class and message prefix each step's failures get.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <string_view>

#include "python/pending_exception.hpp"

namespace vendrel::python {

/// The three exported classes and the internal-failure class, created on first request and cached
/// for the life of the process (re-imports reuse them). Borrowed references; nullptr with a pending
/// exception when creation fails.
PyObject* vendrel_error_class() noexcept;
PyObject* input_error_class() noexcept;
PyObject* numerical_error_class() noexcept;
/// Derives directly from BaseException, so `except Exception` does not swallow a broken invariant.
PyObject* internal_failure_class() noexcept;

/// The step of a call that failed, or the invariant that broke. The table in errors.cpp says, once for
/// every step, which Python class its failures become and what their messages start with.
enum class Step : std::uint8_t {
    ArgumentBinding,  ///< arguments against parameters, and each argument's type
    ArgumentValue,    ///< an argument of the right type whose value cannot be used (a pair's length)
    ArgumentShapes,   ///< argument arrays whose shapes do not fit each other
    Memory,           ///< a request for more memory than the process can get
    Lattice,          ///< core: the lattice's geometry
    BasisListing,     ///< core: the basis to list
    ModelAssembly,    ///< core: couplings, interactions and the model built from them
    SimulationBasis,  ///< core: the simulation basis's text
    PhysicalAxis,     ///< core: the observable axis's text
    OperatorBasis,    ///< exact: the full basis an operator acts on
    Expansion,        ///< exact: the operator's entries and its dense matrix
    Diagonalization,  ///< exact: the spectrum and its ground state
    StateCheck,       ///< exact: the state an observable is taken of
    EnergyMoments,    ///< exact: the energy and its variance
    Magnetization,    ///< exact: the magnetization
    Correlation,      ///< exact: the correlation's sites and its value
    TdvpMode,         ///< variational: the mode's name
    Samples,          ///< variational: the samples' weights and energies
    TdvpEstimate,     ///< variational: the statistics of the samples
    QgtSolve,         ///< variational: the QGT and its solve
    Invariant,        ///< a broken internal invariant
};

/// Sets the exception `step` maps to, constructed with its message prefix and `message`.
PendingException raise(Step step, std::string_view message) noexcept;
/// The same with a message made as PyUnicode_FromFormat makes it.
PendingException raise_format(Step step, const char* format, ...) noexcept;

/// Sets TypeError "'{type}' object is not an instance of '{target}'" ({type} and {target} being
/// type __qualname__s), or "'None' is not an instance of '{target}'" when `object` is None.
PendingException raise_not_an_instance(PyObject* object, PyTypeObject* target) noexcept;

}  // namespace vendrel::python
