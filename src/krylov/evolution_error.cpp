// Messages of EvolutionError.
#include "krylov/evolution_error.hpp"

#include "common/result.hpp"
#include "core/render.hpp"
#include "krylov/time_evolution.hpp"

namespace vendrel::krylov {

// Every alternative of EvolutionError maps to one fixed English message, with counts and indices
// written by std::to_string and reals by plain_float.
std::string to_string(const EvolutionError& error) {
    using namespace evolution_error;
    using core::plain_float;
    using std::to_string;
    // Overloaded lets std::visit run the lambda for the alternative held, and every lambda must
    // return std::string. That is why bare literals are wrapped in std::string, since a literal
    // alone would yield const char*.
    return std::visit(
        Overloaded{
            [](const EmptyOperator&) { return std::string("the operator has dimension 0"); },
            [](const Length& e) {
                // `what` is a string_view, so it becomes a std::string before the first +. For
                // example, {"state", 8, 6} reads "state holds 6 reals, expected 8".
                return std::string(e.what) + " holds " + to_string(e.actual) + " reals, expected " +
                       to_string(e.expected);
            },
            [](const NonFiniteState& e) { return "state entry " + to_string(e.index) + " is not finite"; },
            [](const ZeroState&) { return std::string("a zero state cannot be normalised in imaginary time"); },
            [](const NonFiniteTime& e) { return "time " + to_string(e.index) + " is not finite"; },
            [](const NegativeTime& e) {
                return "time " + to_string(e.index) + " (" + plain_float(e.value) + ") is negative";
            },
            [](const DecreasingTime& e) {
                // The earlier time is named as index e.index - 1. For example, index 2, previous 1
                // and value 0.5 give "time 2 (0.5) is below time 1 (1)".
                return "time " + to_string(e.index) + " (" + plain_float(e.value) + ") is below time " +
                       to_string(e.index - 1) + " (" + plain_float(e.previous) + ")";
            },
            [](const InvalidTolerance& e) {
                return "step tolerance " + plain_float(e.value) + " is not a finite number above 0";
            },
            [](const InvalidKrylovDimension& e) {
                // The upper bound printed is kMaxKrylovDimension, which is why time_evolution.hpp
                // is included.
                return "Krylov dimension " + to_string(e.value) + " is outside [1, " + to_string(kMaxKrylovDimension) +
                       "]";
            },
            [](const MemoryLimit& e) {
                // Both byte counts are printed as whole integers.
                return "the state and the smallest Krylov basis need " + to_string(e.needed) +
                       " bytes, above the memory limit of " + to_string(e.limit);
            },
            [](const NonFiniteAction& e) {
                return "the operator's action is not finite at time " + plain_float(e.time);
            },
            [](const NoStep& e) {
                return "no step from time " + plain_float(e.time) + " keeps its error bound within the tolerance";
            },
        },
        error);
}

}  // namespace vendrel::krylov
