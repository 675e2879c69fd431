// OperatorError: why a matrix-free operator, its sector or an observable of a state was refused, and its messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/dense_model_error.hpp"

namespace vendrel::krylov {

namespace operator_error {
/// Building the model from its couplings and parameters failed (shapes, couplings, basis, builder).
struct Model {
    core::DenseModelError error;
};
/// More sites than a state index of 64 bits can address with room for the kernels' arithmetic.
struct SiteLimit {
    std::uint64_t sites;
    std::uint64_t limit;
};
/// A sector of another number of sites than the Hamiltonian's.
struct SectorSites {
    std::uint64_t hamiltonian;
    std::uint64_t sector;
};
/// A fixed-weight sector whose weight exceeds the site count.
struct WeightOutOfRange {
    std::uint64_t weight;
    std::uint64_t sites;
};
/// The model does not commute with the symmetry that defines the sector ("Hamming weight", "parity").
struct SectorNotConserved {
    std::string_view family;
    std::string_view symmetry;
};
/// The Hamiltonian has a term the real matrix-free kernels cannot represent (a complex matrix entry,
/// or one flip reached by terms of different sign sites); the model builders never produce one.
struct UnsupportedTerm {
    std::string_view reason;
};
/// A vector whose length is not the dimension times the width.
struct VectorLength {
    std::uint64_t expected;
    std::uint64_t actual;
};
/// A width other than 1 (a real state) or 2 (a complex state, interleaved).
struct StateWidth {
    std::uint64_t width;
};
/// A state of norm zero has no expectation values.
struct ZeroNorm {};
/// A state with a NaN or infinite element, at the first such index (in values, not rows).
struct NonFiniteState {
    std::uint64_t index;
};
}  // namespace operator_error

using OperatorError = std::variant<
    operator_error::Model, operator_error::SiteLimit, operator_error::SectorSites, operator_error::WeightOutOfRange,
    operator_error::SectorNotConserved, operator_error::UnsupportedTerm, operator_error::VectorLength,
    operator_error::StateWidth, operator_error::ZeroNorm, operator_error::NonFiniteState>;

/// The message of the error (a Model error renders as the step's own message).
[[nodiscard]] std::string to_string(const OperatorError& error);

}  // namespace vendrel::krylov
