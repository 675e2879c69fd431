// Energy moments of a state from two products with the Hamiltonian, and the variance tolerance.
#include "exact/energy_moments.hpp"
#include "common/assign_or_return.hpp"

#include <algorithm>
#include <cmath>

namespace vendrel::exact {
namespace {

// (left, right) / (left, left).
Result<Complex, EnergyMomentsError> normalized_inner(std::span<const Complex> left, std::span<const Complex> right) {
    using namespace energy_moments_error;
    if (left.size() != right.size()) return fail<EnergyMomentsError>(DifferentDimensions{});
    double norm = 0.0;
    for (const Complex& value : left) norm = norm + norm_squared(value);
    if (!std::isfinite(norm) || norm == 0.0) return fail<EnergyMomentsError>(StateNorm{});
    Complex sum{0.0, 0.0};
    for (std::size_t i = 0; i < left.size(); ++i) sum += conj(left[i]) * right[i];
    const Complex value = divide(sum, norm);
    if (!is_finite(value)) return fail<EnergyMomentsError>(NonFiniteExpectation{});
    return value;
}

}  // namespace

Result<void, EnergyMomentsError> check_state_length(const FullBasisOperator& hamiltonian, std::uint64_t length) {
    if (hamiltonian.dimension() != length) return fail<EnergyMomentsError>(energy_moments_error::StateLength{});
    return {};
}

CheckedCount energy_moments_call_bytes(std::uint64_t length) noexcept {
    // Measured at four vectors of the state's size at 22 sites, declared with one to spare.
    return bytes_of<Complex>(length) * 5;
}

Result<EnergyMoments, EnergyMomentsError> energy_moments(FullBasisOperator& hamiltonian,
                                                         std::span<const Complex> state) {
    using namespace energy_moments_error;
    auto applied = hamiltonian.apply(state);
    if (!applied) return fail<EnergyMomentsError>(Apply{std::move(applied.error())});
    auto squared = hamiltonian.apply(*applied);
    if (!squared) return fail<EnergyMomentsError>(Apply{std::move(squared.error())});
    VENDREL_ASSIGN_OR_RETURN(const Complex energy, normalized_inner(state, *applied), fail);
    VENDREL_ASSIGN_OR_RETURN(const Complex second_moment, normalized_inner(state, *squared), fail);
    // Re(M2 - E^2) with E^2 the complex square of E.
    VENDREL_ASSIGN_OR_RETURN(const double variance,
                             reported_variance((second_moment - energy * energy).re, second_moment.re), fail);
    return EnergyMoments{energy, variance};
}

Result<double, EnergyMomentsError> reported_variance(double variance, double second_moment) {
    // A NaN M2 leaves the floor at 1; V is then NaN too, and refused.
    const double floor = -kVarianceTolerance * std::max(1.0, second_moment);
    if (!std::isfinite(variance) || variance < floor) {
        return fail<EnergyMomentsError>(energy_moments_error::InvalidVariance{});
    }
    return variance > 0.0 ? variance : 0.0;
}

}  // namespace vendrel::exact
