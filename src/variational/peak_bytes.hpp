// The most heap memory the QGT solve and the TDVP estimate hold at once, known before they run.
#pragma once

#include <cstdint>
#include <optional>

#include "common/checked_count.hpp"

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

}  // namespace vendrel::variational
