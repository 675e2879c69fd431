// Messages of DenseModelError.
#include "core/dense_model_error.hpp"

#include "common/result.hpp"

namespace vendrel::core {

// Only a Shape gives its own text; every other step forwards to the to_string of the error it
// kept, so the message does not name the step.
std::string to_string(const DenseModelError& error) {
    using namespace dense_model_error;
    // The visit needs a lambda for each of the five alternatives.
    return std::visit(Overloaded{
                          [](const Shape& e) { return std::string(e.text); },
                          [](const Sites& e) { return to_string(e.error); },
                          [](const Couplings& e) { return to_string(e.error); },
                          [](const SimulationBasisText& e) { return to_string(e.error); },
                          [](const Model& e) { return to_string(e.error); },
                      },
                      error);
}

}  // namespace vendrel::core
