// Messages of EnergyMomentsError.
#include "exact/energy_moments_error.hpp"

#include "common/result.hpp"

namespace vendrel::exact {

std::string to_string(const EnergyMomentsError& error) {
    using namespace energy_moments_error;
    // std::visit needs a handler for every alternative, so adding one to EnergyMomentsError means
    // adding a lambda here. Each lambda returns std::string, giving every branch the same return
    // type. Apply's text is whatever the ExactError overload renders for the wrapped error.
    return std::visit(
        Overloaded{
            [](const StateLength&) { return std::string("state length does not match the exact basis"); },
            [](const DifferentDimensions&) { return std::string("observable vectors have different dimensions"); },
            [](const StateNorm&) { return std::string("state norm must be finite and nonzero"); },
            [](const Apply& e) { return to_string(e.error); },
            [](const NonFiniteExpectation&) { return std::string("observable expectation is non-finite"); },
            [](const InvalidVariance&) { return std::string("energy variance is invalid"); },
        },
        error);
}

}  // namespace vendrel::exact
