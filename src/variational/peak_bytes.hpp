// The most heap memory the QGT solve and the TDVP estimate hold at once, known before they run.
#pragma once

#include <cstdint>
#include <optional>

#include "common/checked_count.hpp"
#include "common/complex.hpp"

namespace vendrel::variational {

/// The largest number of heap bytes alive at once while a P by P QGT is built by
/// `DenseQgt::create(P, data)` from a row-major copy and then solved by `solve(rhs, ...)`: the P^2
/// copy itself, the solve's work vectors, each product's result and, for a small P, the packed copy
/// of S. The right-hand side passed in is the caller's and is not counted. Computed for the
/// instruction-set table in force; nothing when the count overflows 64 bits.
[[nodiscard]] std::optional<std::uint64_t> solve_peak_bytes(std::uint64_t parameters) noexcept;

/// The largest number of heap bytes alive at once while `estimate_tdvp` runs on N samples of P
/// parameters, its result included (the QGT, right-hand side and forces), the caller's weights,
/// energies and derivatives excluded: the probabilities, the derivative means, the chunk of centred
/// samples, the padded QGT accumulator and the statistics' vectors. Computed for the instruction-set
/// table in force; nothing when the count overflows 64 bits.
[[nodiscard]] std::optional<std::uint64_t> estimate_peak_bytes(std::uint64_t samples,
                                                               std::uint64_t parameters) noexcept;

/// What a call of the solve holds at its peak: solve_peak_bytes and the returned direction.
[[nodiscard]] inline CheckedCount solve_call_bytes(std::uint64_t parameters) noexcept {
    return CheckedCount::from(solve_peak_bytes(parameters)) + bytes_of<double>(parameters);
}

/// The memory of a call of the estimate on N samples of P parameters, known from the shapes alone.
struct EstimatePlan {
    std::uint64_t samples;
    std::uint64_t parameters;

    /// N P, the derivatives' count, as normalise_samples takes it: 0 when it overflows 64 bits.
    [[nodiscard]] std::uint64_t derivative_count() const noexcept {
        const CheckedCount count = CheckedCount(samples) * parameters;
        return count.overflowed() ? 0 : count.value();
    }
    /// The copies of the weights and the energies.
    [[nodiscard]] CheckedCount sample_copies() const noexcept {
        return bytes_of<double>(samples) + bytes_of<Complex>(samples);
    }
    /// What checking the samples holds: their copies and the normalised weights and energies beside them.
    [[nodiscard]] CheckedCount sample_check_bytes() const noexcept { return sample_copies() * 2; }
    /// The whole call: estimate_peak_bytes, the samples' copies, the derivatives' copy unless they are
    /// read in place, and the results (the QGT and the right-hand side).
    [[nodiscard]] CheckedCount call_bytes(bool derivatives_in_place) const noexcept {
        const CheckedCount derivative_copy = derivatives_in_place ? CheckedCount(0)
                                                                  : bytes_of<Complex>(samples) * parameters;
        const CheckedCount results = bytes_of<double>(parameters) * parameters + bytes_of<double>(parameters);
        return CheckedCount::from(estimate_peak_bytes(samples, parameters)) + sample_copies() + derivative_copy +
               results;
    }
};

}  // namespace vendrel::variational
