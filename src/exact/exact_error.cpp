// Messages of ExactError.
#include "exact/exact_error.hpp"

#include <cmath>

#include "common/result.hpp"
#include "core/render.hpp"

namespace vendrel::exact {

std::string to_string(const ExactError& error) {
    using namespace exact_error;
    // Literal-only branches wrap their text in std::string so every lambda returns the same type,
    // as std::visit requires. Basis and Operator defer to core::to_string, so wrapped errors read
    // exactly as their own messages.
    return std::visit(
        Overloaded{
            [](const Basis& e) { return core::to_string(e.error); },
            [](const Operator& e) { return core::to_string(e.error); },
            [](const DimensionOverflow&) { return std::string("exact dimension overflowed"); },
            [](const Shape& e) {
                // Shape{4, 3} renders as "expected length 4, received 3".
                return "expected length " + std::to_string(e.expected) + ", received " + std::to_string(e.actual);
            },
            [](const NonHermitian& e) {
                // No blank after the comma between row and column.
                return "matrix entry (" + std::to_string(e.row) + "," + std::to_string(e.column) +
                       ")=" + core::complex_text(e.value) + " violates Hermiticity";
            },
            [](const NonFiniteEntry& e) {
                // Written as the Hermiticity message writes an entry. Finite terms that overflow give an
                // infinity, never a NaN: a running sum that reached one stays there.
                const bool infinite = !std::isnan(e.value.re) && !std::isnan(e.value.im);
                // A value with an infinite real part and a finite imaginary part gets the "is
                // infinite" wording. A NaN in either part gets "is non-finite" instead.
                return "matrix entry (" + std::to_string(e.row) + "," + std::to_string(e.column) +
                       ")=" + core::complex_text(e.value) +
                       (infinite ? " is infinite: its terms sum beyond the largest double" : " is non-finite");
            },
            [](const StateOutsideBasis& e) {
                // Only the state's site count, from len(), appears in the message, not the state
                // itself.
                return "Hamiltonian action leaves supplied exact basis (" + std::to_string(e.state.len()) + " sites)";
            },
            [](const NonFiniteValue& e) {
                // With context "vector" and index 2, this reads "non-finite vector scalar at index
                // 2: " followed by the value as complex_text writes it.
                return "non-finite " + std::string(e.context) + " scalar at index " + std::to_string(e.index) + ": " +
                       core::complex_text(e.value);
            },
            [](const NonConvergent& e) {
                // The count is the rotations the eigensolver performed before giving up.
                return "Hermitian eigensolver did not converge in " + std::to_string(e.iterations) + " iterations";
            },
            [](const InvalidParameter& e) { return "invalid exact parameter " + std::string(e.name); },
        },
        error);
}

}  // namespace vendrel::exact
