// Axis moments from the Z sums of a (rotated) state, and energy moments from one product.
#include "krylov/observables.hpp"

#include <cmath>

#include "krylov/axis_rotation.hpp"
#include "krylov/vector_sums.hpp"
#include "krylov/z_moments.hpp"

namespace vendrel::krylov {

namespace {

// The state must hold `width` entries per basis state, and width must be 1 or 2. If dimension
// times width overflows, it is reported as a length mismatch. The first non-finite entry is
// reported by its index.
Result<void, OperatorError> check_state(std::uint64_t dimension, std::span<const double> state, std::size_t width) {
    if (width != 1 && width != 2) return fail<OperatorError>(operator_error::StateWidth{width});
    const CheckedCount expected = CheckedCount(dimension) * width;
    if (expected.overflowed() || expected.value() != state.size()) {
        return fail<OperatorError>(operator_error::VectorLength{expected.value(), state.size()});
    }
    for (std::size_t index = 0; index < state.size(); ++index) {
        if (!std::isfinite(state[index])) return fail<OperatorError>(operator_error::NonFiniteState{index});
    }
    return {};
}

}  // namespace

Result<AxisMoments, OperatorError> axis_moments(const Sector& sector, std::span<const double> state, std::size_t width,
                                                core::PhysicalAxis axis) {
    if (auto checked = check_state(dimension(sector), state, width); !checked) return fail(std::move(checked.error()));
    const std::uint64_t n = sites(sector);
    // The full basis has 2^n rows, and a sector state is expanded to all of them.
    const std::uint64_t rows = std::uint64_t{1} << n;
    std::vector<double> full;
    const double* values = state.data();
    if (!std::holds_alternative<FullSector>(sector)) {
        full.resize(rows * width);
        if (auto expanded = expand_to_full(sector, state, full, width); !expanded) {
            return fail(std::move(expanded.error()));
        }
        values = full.data();
    }
    std::size_t sums_width = width;
    std::vector<double> rotated;
    if (axis != core::PhysicalAxis::Z) {
        // A rotation may change the width, so the Z sums use the rotated width.
        sums_width = rotated_width(axis, width);
        // The expanded copy serves as the rotated one for x (no phase, the same width).
        if (!full.empty() && axis == core::PhysicalAxis::X) {
            // For x the rotation is done in place on the expansion, so no second buffer is needed.
            // This is also why the peak-bytes count adds no rotated copy for x on a sector.
            walsh_hadamard(full.data(), n, width);
        } else {
            rotated.resize(rows * sums_width);
            rotate_into_z_frame(values, n, width, axis, rotated.data());
            // The expansion is released before z_sums runs, so only the rotated copy is held
            // during the sums.
            full = {};
            values = rotated.data();
        }
    }
    const ZSums sums = z_sums(values, n, sums_width);
    // Written as a negated comparison so that a NaN total is rejected along with zero.
    if (!(sums.total > 0.0)) return fail<OperatorError>(operator_error::ZeroNorm{});
    AxisMoments moments{std::vector<double>(n), std::vector<double>(n * n)};
    // Dividing by the total normalises the moments, so a state that is not unit length gives the
    // same result as its normalised form.
    for (std::uint64_t i = 0; i < n; ++i) moments.expectations[i] = sums.site[i] / sums.total;
    for (std::uint64_t k = 0; k < n * n; ++k) moments.correlations[k] = sums.pair[k] / sums.total;
    // The diagonal is set to exactly 1 because Z_i squared is the identity; this overrides any
    // rounding in the pair sums.
    for (std::uint64_t i = 0; i < n; ++i) moments.correlations[i * n + i] = 1.0;
    return moments;
}

Result<EnergyMoments, OperatorError> energy_moments(const SymmetricOperator& h, std::span<const double> state,
                                                    std::size_t width) {
    if (auto checked = check_state(h.dimension(), state, width); !checked) return fail(std::move(checked.error()));
    const double norm_squared = dot(state, state);
    if (!(norm_squared > 0.0)) return fail<OperatorError>(operator_error::ZeroNorm{});
    std::vector<double> applied(state.size());
    h.apply(state, applied, width);
    // One application gives both moments. The energy is s·Hs / s·s, and since H is symmetric, the
    // second moment is |Hs|^2 / |s|^2. For an eigenstate with E = 2, both moments give energy 2
    // and second moment 4, so the variance is 0.
    const double energy = dot(state, applied) / norm_squared;
    const double second = dot(applied, applied) / norm_squared;
    return EnergyMoments{energy, second - energy * energy};
}

CheckedCount axis_moments_peak_bytes(const Sector& sector, std::size_t width, core::PhysicalAxis axis) noexcept {
    const std::uint64_t n = sites(sector);
    const CheckedCount rows = CheckedCount(1) * (std::uint64_t{1} << n);
    const bool expands = !std::holds_alternative<FullSector>(sector);
    CheckedCount copies = 0;
    if (expands) copies = rows * width * 8;
    // Each double takes 8 bytes. y always rotates into a new buffer; x needs one only on the full
    // basis, where there is no expansion to reuse; z never rotates.
    if (axis == core::PhysicalAxis::Y || (axis == core::PhysicalAxis::X && !expands)) {
        // The expansion and the rotated copy are alive together while the copy is made.
        copies = copies + rows * rotated_width(axis, width) * 8;
    }
    // The remaining terms are the Z sums, the n-by-n correlations and the n expectations.
    return copies + z_sums_bytes(n) + CheckedCount(n) * n * 8 + CheckedCount(n) * 8;
}

CheckedCount energy_moments_peak_bytes(std::uint64_t dimension, std::size_t width) noexcept {
    // The only allocation is the applied vector, the same size as the state.
    return CheckedCount(dimension) * width * 8;
}

}  // namespace vendrel::krylov
