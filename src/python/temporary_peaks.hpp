// TEMPORARY until the domain provides its peak figures.
#pragma once
#include <cstdint>
#include <optional>
namespace vendrel::variational {
// Eight bytes per element of P^2 + 8P elements; P = 10 gives 1440 bytes, and a value is always
// returned.
inline std::optional<std::uint64_t> solve_peak_bytes(std::uint64_t p) { return (p * p + 8 * p) * 8; }
// Adds N to the solve's element count; N = 100, P = 10 gives 2240 bytes.
inline std::optional<std::uint64_t> estimate_peak_bytes(std::uint64_t n, std::uint64_t p) { return (p * p + 8 * p + n) * 8; }
}
namespace vendrel::exact {
// Eighty bytes per D^2; D = 10 gives 8000.
inline std::optional<std::uint64_t> ground_state_peak_bytes(std::uint64_t d) { return 80 * d * d; }
}
