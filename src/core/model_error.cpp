// Messages of ModelError.
#include "core/model_error.hpp"

#include "common/result.hpp"
#include "core/render.hpp"

namespace vendrel::core {

// Maps each alternative to its fixed message. Operator defers to OperatorError's own to_string.
// FieldLength with expected 4 and actual 3 gives "model needs 4 site parameters, received 3".
// NonFiniteParameter renders the value with compact_float, which writes NaN, inf or -inf.
// InvalidInput returns its stored text as it is.
std::string to_string(const ModelError& error) {
    using namespace model_error;
    return std::visit(
        Overloaded{
            [](const Operator& e) { return to_string(e.error); },
            [](const FieldLength& e) {
                return "model needs " + std::to_string(e.expected) + " site parameters, received " +
                       std::to_string(e.actual);
            },
            [](const UnsupportedBasis& e) {
                return "model " + std::string(e.model) + " does not support simulation basis " +
                       std::string(as_str(e.basis));
            },
            [](const UnexpectedChannel& e) {
                return "model " + std::string(e.model) + " cannot consume interaction channel " + to_string(e.channel);
            },
            [](const NonFiniteParameter& e) {
                return "model parameter " + std::string(e.name) + "=" + compact_float(e.value) + " is non-finite";
            },
            [](const InvalidInput& e) { return e.text; },
        },
        error);
}

}  // namespace vendrel::core
