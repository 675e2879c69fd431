// ModelError: the failures of the model builders, and their messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/identifiers.hpp"
#include "core/interaction_channel.hpp"
#include "core/operator_error.hpp"

namespace vendrel::core {

namespace model_error {
struct Operator {
    OperatorError error;
};
struct FieldLength {
    std::uint64_t expected;
    std::uint64_t actual;
};
struct UnsupportedBasis {
    std::string_view model;
    SimulationBasis basis;
};
struct UnexpectedChannel {
    std::string_view model;
    InteractionChannel channel;
};
struct NonFiniteParameter {
    std::string_view name;
    double value;
};
struct InvalidInput {
    std::string text;
};
}  // namespace model_error

using ModelError =
    std::variant<model_error::Operator, model_error::FieldLength, model_error::UnsupportedBasis,
                 model_error::UnexpectedChannel, model_error::NonFiniteParameter, model_error::InvalidInput>;

/// The fixed English message; a wrapped OperatorError keeps its own text.
[[nodiscard]] std::string to_string(const ModelError& error);

}  // namespace vendrel::core
