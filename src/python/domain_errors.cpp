// Rendering the domain's errors and raising them through the step table.
#include "python/domain_errors.hpp"

#include <new>
#include <string>

#include "common/result.hpp"

namespace vendrel::python {
namespace {

// Renders a domain error and raises it; a message that cannot be built is a MemoryError.
template <class Render>
PendingException raise_rendered(Step step, Render&& render) noexcept {
    // The render and the raise sit inside one try because building the std::string can throw
    // std::bad_alloc, and escaping this noexcept function would call std::terminate.
    try {
        const std::string message = render();
        return raise(step, message);
    } catch (const std::bad_alloc&) {
        // MemoryError is set directly rather than through the step table, since no message exists
        // to hand to it.
        PyErr_NoMemory();
        // The same value-initialized result raise returns; what failed is recorded by the
        // exception now pending in the interpreter.
        return {};
    }
}

}  // namespace

PendingException raise(Step step, const core::BasisError& error) noexcept {
    // The caller names the step because BasisError is met in more than one: BasisListing and
    // PhysicalAxis.
    return raise_rendered(step, [&] { return core::to_string(error); });
}

PendingException raise(const core::GeometryError& error) noexcept {
    return raise_rendered(Step::Lattice, [&] { return core::to_string(error); });
}

PendingException raise(const core::DenseModelError& error) noexcept {
    using namespace core::dense_model_error;
    // Only SimulationBasisText maps to SimulationBasis, whose row adds the prefix "invalid
    // simulation basis: "; every other alternative becomes ModelAssembly. With no generic lambda,
    // an alternative added to the variant without its own lambda here fails to compile.
    const Step step = std::visit(Overloaded{
                                     [](const Shape&) { return Step::ModelAssembly; },
                                     [](const Sites&) { return Step::ModelAssembly; },
                                     [](const Couplings&) { return Step::ModelAssembly; },
                                     [](const SimulationBasisText&) { return Step::SimulationBasis; },
                                     [](const Model&) { return Step::ModelAssembly; },
                                 },
                                 error);
    return raise_rendered(step, [&] { return core::to_string(error); });
}

PendingException raise(Step step, const exact::ExactError& error) noexcept {
    return raise_rendered(step, [&] { return exact::to_string(error); });
}

PendingException raise_operator_error(const exact::ExactError& error) noexcept {
    // Building the basis is refused as input; expanding over it fails as numerics.
    const Step step = std::holds_alternative<exact::exact_error::Basis>(error) ? Step::OperatorBasis : Step::Expansion;
    // Handing on to the Step overload keeps rendering and the MemoryError fallback in one place.
    return raise(step, error);
}

PendingException raise(const exact::EnergyMomentsError& error) noexcept {
    using namespace exact::energy_moments_error;
    // The state's length, dimensions and norm are the caller's input (StateCheck, InputError);
    // applying the operator and the values it yields are numerics (EnergyMoments, NumericalError).
    const Step step = std::visit(Overloaded{
                                     [](const StateLength&) { return Step::StateCheck; },
                                     [](const DifferentDimensions&) { return Step::StateCheck; },
                                     [](const StateNorm&) { return Step::StateCheck; },
                                     [](const Apply&) { return Step::EnergyMoments; },
                                     [](const NonFiniteExpectation&) { return Step::EnergyMoments; },
                                     [](const InvalidVariance&) { return Step::EnergyMoments; },
                                 },
                                 error);
    return raise_rendered(step, [&] { return exact::to_string(error); });
}

PendingException raise(Step step, const variational::TDVPError& error) noexcept {
    // The caller chooses the step, as TDVPError is met in several steps, usually through raise_as.
    return raise_rendered(step, [&] { return variational::to_string(error); });
}

PendingException raise(const variational::UnknownTDVPMode& error) noexcept {
    // An unknown mode name is always input, so TdvpMode is fixed here.
    return raise_rendered(Step::TdvpMode, [&] { return variational::to_string(error); });
}

}  // namespace vendrel::python
