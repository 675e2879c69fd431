// DenseModelError: where building a model from a dense coupling matrix stopped, and its messages.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/basis_error.hpp"
#include "core/interaction_error.hpp"
#include "core/models.hpp"

namespace vendrel::core {

/// Where building a model from dense couplings stopped; each step keeps the error it met.
namespace dense_model_error {
/// The matrix or a per-site vector has the wrong shape; `text` is a static message.
struct Shape {
    std::string_view text;
};
/// The site count of the matrix (an empty matrix).
struct Sites {
    BasisError error;
};
/// The couplings themselves, their interactions or the interaction table.
struct Couplings {
    InteractionError error;
};
/// The simulation basis text.
struct SimulationBasisText {
    BasisError error;
};
/// The model builder's own refusal.
struct Model {
    ModelError error;
};
}  // namespace dense_model_error

using DenseModelError = std::variant<dense_model_error::Shape, dense_model_error::Sites, dense_model_error::Couplings,
                                     dense_model_error::SimulationBasisText, dense_model_error::Model>;

/// The message of the step's own error (a Shape is its text).
[[nodiscard]] std::string to_string(const DenseModelError& error);

}  // namespace vendrel::core
