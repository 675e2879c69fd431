// The module's exception classes, the error conversion rule and the guard around every entry point.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string_view>

#include "common/interrupt.hpp"
#include "core/basis_error.hpp"
#include "core/dense_model_error.hpp"
#include "core/geometry.hpp"
#include "exact/energy_moments_error.hpp"
#include "exact/exact_error.hpp"
#include "python/memory_budget.hpp"
#include "python/numpy_intake.hpp"
#include "variational/tdvp_error.hpp"

namespace vendrel::variational {
struct UnknownTdvpMode;
}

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

/// Each error family of the domain, raised as its step maps it. Where a family's step is not the
/// caller's to say, the error itself tells it (see errors.cpp).
PendingException raise(Step step, const core::BasisError& error) noexcept;
PendingException raise(Step step, const core::GeometryError& error) noexcept;
/// ModelAssembly; SimulationBasis when the basis text was refused.
PendingException raise(const core::DenseModelError& error) noexcept;
PendingException raise(Step step, const exact::ExactError& error) noexcept;
/// The refusals of FullBasisOperator::compile: OperatorBasis for its basis, Expansion otherwise.
PendingException raise_operator_error(const exact::ExactError& error) noexcept;
/// StateCheck for the state's length and norm, EnergyMoments otherwise.
PendingException raise(const exact::EnergyMomentsError& error) noexcept;
PendingException raise(Step step, const variational::TDVPError& error) noexcept;
/// TdvpMode.
PendingException raise(const variational::UnknownTdvpMode& error) noexcept;

/// The interrupt check installed during every call. Normally it handles pending signals (Ctrl-C
/// raises KeyboardInterrupt) without releasing the interpreter lock and is true when a handler
/// raised. While a caller's buffers are being read it runs no Python code at all: signal handlers
/// and the garbage collector (which the interpreter's signal check may run) could free or change
/// those buffers. It then only looks for Ctrl-C, and what it does on seeing it is the span's
/// CtrlCDuringReads.
bool python_signals_raised() noexcept;

/// What a Ctrl-C seen while a caller's buffers are read does.
enum class CtrlCDuringReads : std::uint8_t {
    /// Stops the computation with the handler still to run (see take_deferred_interrupt): the first
    /// attempt of a call, which may compute in place from the buffers for as long as it takes.
    StopCall,
    /// Lets the reads go on to their end; the handler runs at the first check after them. For an
    /// attempt that only copies the buffers, so that it ends however often Ctrl-C comes.
    AfterReads,
};

/// Marks, for the current thread, the span in which a call reads its caller's array buffers; the
/// enclosing state comes back at the end (a handler that runs later may call into the module).
class CallerBufferReads {
public:
    /// Starts a span of reads when `reading` (the call has array arguments).
    CallerBufferReads(bool reading, CtrlCDuringReads ctrl_c) noexcept;
    CallerBufferReads(const CallerBufferReads&) = delete;
    CallerBufferReads& operator=(const CallerBufferReads&) = delete;
    /// A Ctrl-C held back by an AfterReads span that ends here is passed on to the interpreter.
    ~CallerBufferReads();

private:
    bool enclosing_;
    CtrlCDuringReads enclosing_ctrl_c_;
};

/// Ends the current span of buffer reads early: every buffer has been copied or used. A Ctrl-C held
/// back meanwhile (CtrlCDuringReads::AfterReads) is tripped again, for the next check to handle.
void end_caller_buffer_reads() noexcept;

/// Whether a caller's buffers are being read now; no Python object may be created meanwhile.
[[nodiscard]] bool reading_caller_buffers() noexcept;

/// True once after the interrupt check stopped a computation on a Ctrl-C whose handler has not
/// run yet.
[[nodiscard]] bool take_deferred_interrupt() noexcept;

/// Runs the Ctrl-C handler that was held back; true when it raised (KeyboardInterrupt), false
/// when it declined to stop the call.
[[nodiscard]] bool run_deferred_interrupt() noexcept;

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
