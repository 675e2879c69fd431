// EvolutionError: the failures of the Krylov time evolution, and their messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace vendrel::krylov {

namespace evolution_error {
/// An operator of dimension 0.
struct EmptyOperator {
    friend bool operator==(const EmptyOperator&, const EmptyOperator&) = default;
};
/// A state or output whose length (in reals) is not the one the operator's dimension requires.
struct Length {
    std::string_view what;  ///< "state" or "output", a static text
    std::uint64_t expected;
    std::uint64_t actual;
    friend bool operator==(const Length&, const Length&) = default;
};
/// The first non-finite real of the state, at its index among the interleaved reals.
struct NonFiniteState {
    std::uint64_t index;
    friend bool operator==(const NonFiniteState&, const NonFiniteState&) = default;
};
/// A zero state asked to evolve in imaginary time, where it cannot be normalised.
struct ZeroState {
    friend bool operator==(const ZeroState&, const ZeroState&) = default;
};
/// Time `index` is NaN or infinite.
struct NonFiniteTime {
    std::uint64_t index;
    friend bool operator==(const NonFiniteTime&, const NonFiniteTime&) = default;
};
/// Time `index` is below zero.
struct NegativeTime {
    std::uint64_t index;
    double value;
    friend bool operator==(const NegativeTime&, const NegativeTime&) = default;
};
/// Time `index` is below the time before it.
struct DecreasingTime {
    std::uint64_t index;
    double previous;
    double value;
    friend bool operator==(const DecreasingTime&, const DecreasingTime&) = default;
};
/// A step tolerance that is not a finite number above zero.
struct InvalidTolerance {
    double value;
    friend bool operator==(const InvalidTolerance&, const InvalidTolerance&) = default;
};
/// A largest Krylov dimension outside [1, kMaxKrylovDimension] (time_evolution.hpp).
struct InvalidKrylovDimension {
    std::uint64_t value;
    friend bool operator==(const InvalidKrylovDimension&, const InvalidKrylovDimension&) = default;
};
/// The memory limit cannot hold the state and the smallest Krylov basis (`needed` bytes).
struct MemoryLimit {
    std::uint64_t limit;
    std::uint64_t needed;
    friend bool operator==(const MemoryLimit&, const MemoryLimit&) = default;
};
/// The operator's action on the Krylov basis built at `time` held a non-finite value.
struct NonFiniteAction {
    double time;
    friend bool operator==(const NonFiniteAction&, const NonFiniteAction&) = default;
};
/// At `time`, no step of positive length kept the error bound within the tolerance (or the projected
/// eigenproblem did not converge).
struct NoStep {
    double time;
    friend bool operator==(const NoStep&, const NoStep&) = default;
};
}  // namespace evolution_error

using EvolutionError = std::variant<
    evolution_error::EmptyOperator, evolution_error::Length, evolution_error::NonFiniteState,
    evolution_error::ZeroState, evolution_error::NonFiniteTime, evolution_error::NegativeTime,
    evolution_error::DecreasingTime, evolution_error::InvalidTolerance, evolution_error::InvalidKrylovDimension,
    evolution_error::MemoryLimit, evolution_error::NonFiniteAction, evolution_error::NoStep>;

/// The fixed English message, e.g. "time 2 (0.5) is below time 1 (1)".
[[nodiscard]] std::string to_string(const EvolutionError& error);

}  // namespace vendrel::krylov
