// Bringing the amplitudes of a state whose norm does not matter near 1, by an exact power of two.
#pragma once

#include <span>

#include "common/complex.hpp"

namespace vendrel::exact {

/// Multiplies `state` by the power of two that brings its largest real or imaginary part into
/// [0.5, 1). Every expectation of a state divides by its squared norm, so no expectation changes;
/// but amplitudes far from 1 make the squared norm and the products with a Hamiltonian fall into
/// subnormal numbers (below about 1e-154) or overflow (above about 1e154). Multiplying by a power of
/// two is exact while the numbers stay normal, so a state whose squares and products were normal
/// numbers gives the same bits, and a state times any power of two gives the bits of the state.
/// A state that is all zero or has a non-finite part is left as it is: the checks that follow
/// refuse it, with its own values.
void scale_to_unit_amplitudes(std::span<Complex> state);

}  // namespace vendrel::exact
