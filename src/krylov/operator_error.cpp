// Messages of OperatorError.
#include "krylov/operator_error.hpp"

#include "common/result.hpp"

namespace vendrel::krylov {

// Each alternative of the variant gets its own lambda, combined by Overloaded, and a Model error
// is passed on to core::to_string so the builder's message is not reworded.
std::string to_string(const OperatorError& error) {
    using namespace operator_error;
    // std::visit needs every lambda to return the same type, so every branch builds a std::string,
    // and the literal-only ZeroNorm branch wraps its text in one.
    return std::visit(
        Overloaded{
            [](const Model& e) { return core::to_string(e.error); },
            [](const SiteLimit& e) {
                return "matrix-free operators act on at most " + std::to_string(e.limit) + " sites, received " +
                       std::to_string(e.sites);
            },
            [](const SectorSites& e) {
                return "sector of " + std::to_string(e.sector) + " sites for a Hamiltonian of " +
                       std::to_string(e.hamiltonian) + " sites";
            },
            [](const WeightOutOfRange& e) {
                return "Hamming weight " + std::to_string(e.weight) + " exceeds the " + std::to_string(e.sites) +
                       "-site system";
            },
            [](const SectorNotConserved& e) {
                // family and symmetry are string_views, which cannot be joined to a literal with
                // +, so each is copied into a std::string first.
                return "model " + std::string(e.family) + " does not conserve the " + std::string(e.symmetry);
            },
            [](const UnsupportedTerm& e) { return "unsupported Hamiltonian term: " + std::string(e.reason); },
            [](const VectorLength& e) {
                return "vector needs " + std::to_string(e.expected) + " values, received " + std::to_string(e.actual);
            },
            [](const StateWidth& e) {
                return "state width must be 1 (real) or 2 (complex), received " + std::to_string(e.width);
            },
            [](const ZeroNorm&) { return std::string("state has zero norm"); },
            [](const NonFiniteState& e) {
                // The index counts values, not rows: in a width-2 state index 7 is the imaginary
                // part of row 3.
                return "state value at index " + std::to_string(e.index) + " is non-finite";
            },
        },
        error);
}

}  // namespace vendrel::krylov
