// Time evolution of a state under a real symmetric operator, exp(-i H t) psi or normalised exp(-H tau)
// psi at a list of times, by Lanczos steps whose error bound the step length keeps within a tolerance.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "krylov/evolution_error.hpp"
#include "krylov/projected_exponential.hpp"
#include "krylov/symmetric_operator.hpp"

namespace vendrel::krylov {

/// The largest Krylov dimension an evolution accepts.
inline constexpr std::size_t kMaxKrylovDimension = 64;

/// The default memory limit of the state and the Krylov basis: 1 GiB, sixteen vectors of 22 sites.
inline constexpr std::uint64_t kDefaultEvolutionMemory = std::uint64_t{1} << 30;

struct EvolutionOptions {
    TimeKind kind = TimeKind::Real;
    /// The largest error bound a step may add, relative to the state's norm (ProjectedExponential).
    double tolerance = 1e-12;
    /// The largest Krylov dimension m, in [1, kMaxKrylovDimension]; the one used is also at most the
    /// operator's dimension and what memory_limit allows.
    std::size_t max_krylov_dimension = 30;
    /// Bytes for the m + 1 vectors of the state and the Krylov basis (16 bytes per complex entry).
    std::uint64_t memory_limit = kDefaultEvolutionMemory;
};

/// What a requested time cost and how far it may be off.
struct TimeReport {
    /// The sum of the error bounds of the steps that led to this time, relative to the state's norm: a
    /// bound in real time (a unitary evolution does not amplify an earlier step's error), an estimate in
    /// imaginary time.
    double error_bound = 0.0;
    /// Lanczos steps (Krylov bases built) up to this time, and operator applications (each to one
    /// complex vector) among them.
    std::uint64_t steps = 0;
    std::uint64_t applications = 0;
};

struct EvolutionReport {
    /// The largest Krylov dimension the steps used (see krylov_dimension).
    std::size_t krylov_dimension = 0;
    /// One report per requested time, in order.
    std::vector<TimeReport> times;
};

/// A non-owning view of a callable taking (time index, state), the state a (d, 2) interleaved block
/// valid only during the call. Bound to a callable that outlives the call it is passed to.
class StateObserver {
public:
    // clang-format off
    template <class F>
        requires std::invocable<F&, std::size_t, std::span<const double>> &&
                 (!std::is_same_v<std::remove_cvref_t<F>, StateObserver>)
    StateObserver(F&& observer) noexcept  // NOLINT: implicit, as a callable argument is passed
        : object_(const_cast<void*>(static_cast<const void*>(&observer))),
          call_([](void* object, std::size_t index, std::span<const double> state) {
              (*static_cast<std::remove_reference_t<F>*>(object))(index, state);
          }) {}
    // clang-format on
    void operator()(std::size_t index, std::span<const double> state) const { call_(object_, index, state); }

private:
    void* object_;
    void (*call_)(void*, std::size_t, std::span<const double>);
};

/// The Krylov dimension an evolution of an operator of `dimension` rows uses: the smallest of the
/// options' largest, the dimension, and the largest m whose m + 1 vectors fit the memory limit.
/// InvalidKrylovDimension, InvalidTolerance, EmptyOperator, or MemoryLimit when the limit cannot hold
/// a basis of min(2, dimension, largest) vectors besides the state.
[[nodiscard]] Result<std::size_t, EvolutionError> krylov_dimension(std::uint64_t dimension,
                                                                   const EvolutionOptions& options);

/// The heap bytes an evolution allocates, all at once before its first step and alive to its end, for
/// an operator of `dimension` rows and `time_count` times: the state and Krylov basis, the projected
/// problem's few m by m arrays and the report. The caller's state, times and output are not counted.
/// Nothing when krylov_dimension refuses the options or the count overflows 64 bits.
[[nodiscard]] std::optional<std::uint64_t> evolution_peak_bytes(std::uint64_t dimension,
                                                                const EvolutionOptions& options,
                                                                std::uint64_t time_count);

/// Times are finite, at least 0 and non-decreasing (repeats allowed, each answered); the first
/// offender as NonFiniteTime, NegativeTime or DecreasingTime.
[[nodiscard]] Result<void, EvolutionError> validate_times(std::span<const double> times);

/// Evolves `state` (d complex entries as 2 d interleaved reals) under `hamiltonian` from time 0 and
/// calls `observer(k, state_k)` once for each time k, in order: exp(-i H t_k) state in real time, the
/// normalised exp(-H t_k) state in imaginary time. At time 0 the real-time state is the input's bits
/// and the imaginary-time one the input divided by its norm.
///
/// Each step builds a Krylov basis from the current state (full reorthogonalisation, so that the basis
/// stays orthonormal to rounding), takes the longest length up to the last time whose error bound is
/// within options.tolerance, answers every time within that length from the same basis, and moves the
/// state to the step's end. In exact arithmetic a real-time step keeps the norm and the energy <H>
/// exactly (exp(-i T h) is unitary and c^H T c is T's first diagonal entry); in floating point the norm
/// drifts by about one rounding per step. Every result bit depends on the inputs alone: fixed summation orders,
/// SLEEF's deterministic exp and sincos, and the projected problem by cyclic Jacobi.
/// Errors: the options' (krylov_dimension); Length of the state; NonFiniteState; the times'
/// (validate_times); ZeroState in imaginary time; NonFiniteAction; NoStep. Throws Interrupted when the
/// installed interrupt check says stop (polled between vector passes), and what the observer throws.
[[nodiscard]] Result<EvolutionReport, EvolutionError> evolve(const SymmetricOperator& hamiltonian,
                                                             std::span<const double> state,
                                                             std::span<const double> times,
                                                             const EvolutionOptions& options, StateObserver observer);

/// evolve writing the state at time k into states[k * 2d, (k + 1) * 2d): a (len(times), d) complex
/// array. Length of the output besides evolve's errors.
[[nodiscard]] Result<EvolutionReport, EvolutionError> evolve_states(const SymmetricOperator& hamiltonian,
                                                                    std::span<const double> state,
                                                                    std::span<const double> times,
                                                                    const EvolutionOptions& options,
                                                                    std::span<double> states);

}  // namespace vendrel::krylov
