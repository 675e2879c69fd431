// A state turned into the frame where a Pauli axis reads as Z: an in-place Walsh-Hadamard transform.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/identifiers.hpp"

namespace vendrel::krylov {

/// The Hadamard gate on every site, without its factors 1/sqrt(2) (so the state grows by 2^(n/2)), in
/// place on 2^sites rows of `width` values: for site b = 0, 1, ..., n - 1, every pair of rows (s, s + 2^b)
/// with bit b of s clear becomes (a + c, a - c). The sites below 12 are done block by block in cache and
/// the higher ones two at a time; every value goes through the same additions as site after site would
/// give it, so the bits are those of the plain transform. Polls for interrupts.
void walsh_hadamard(double* values, std::uint64_t sites, std::size_t width);

/// The width of the rotated state: 2 for the y axis (it turns real states complex), else `width`.
[[nodiscard]] constexpr std::size_t rotated_width(core::PhysicalAxis axis, std::size_t width) noexcept {
    return axis == core::PhysicalAxis::Y ? 2 : width;
}

/// Writes U psi into `rotated` (2^sites rows of rotated_width values) so that <psi|A_i|psi> and
/// <psi|A_i A_j|psi> are the Z moments of U psi divided by 2^sites: for x, U is the unnormalised
/// Hadamard of every site; for y, the same after the phase (-i)^(number of One sites) (the inverse of
/// S on every site, exact); for z, a copy.
void rotate_into_z_frame(const double* state, std::uint64_t sites, std::size_t width, core::PhysicalAxis axis,
                         double* rotated);

}  // namespace vendrel::krylov
