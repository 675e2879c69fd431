// The exact modulus comparison of the Hermiticity check: a floating-point screen that settles every
// value clearly inside or outside the bound, and integer arithmetic on the exact squares for the rest.
#include "exact/modulus_bound.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace vendrel::exact {
namespace {

// 2^-500 and 2^500: between them, squares and their sums neither overflow nor leave the normal range.
constexpr double kScreenLow = 0x1p-500;
constexpr double kScreenHigh = 0x1p500;
// In that range a*a + b*b is within 2^-51 (relative) of a^2 + b^2 and t*t within 2^-53 of t^2, and the
// products with these factors within 2^-53 of theirs: outside (1 - 2^-40, 1 + 2^-40) times t*t the
// screen's answer is the exact one.
constexpr double kAbove = 1.0 + 0x1p-40;
constexpr double kBelow = 1.0 - 0x1p-40;

using Wide = unsigned __int128;

// A finite double x >= 0 as mantissa * 2^exponent, the mantissa below 2^53 (subnormals included).
struct Scaled {
    std::uint64_t mantissa;
    int exponent;
};

Scaled split(double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const auto biased = static_cast<int>(bits >> 52);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0) return {fraction, -1074};
    return {fraction | (std::uint64_t{1} << 52), biased - 1075};
}

// Fixed-point numbers with the unit 2^-2148, the smallest square of a double's bit: a square m^2 * 2^(2e)
// has 2e from -2148 to 1942 and m^2 below 2^106, so the sum of two needs at most 4197 bits.
constexpr int kUnitExponent = -2148;
using Fixed = std::array<std::uint64_t, 66>;

void add_square(Fixed& sum, double x) {
    const Scaled s = split(x);
    if (s.mantissa == 0) return;
    const Wide square = Wide{s.mantissa} * s.mantissa;
    const auto offset = static_cast<unsigned>(2 * s.exponent - kUnitExponent);
    const unsigned word = offset / 64, bit = offset % 64;
    const auto low = static_cast<std::uint64_t>(square);
    const auto high = static_cast<std::uint64_t>(square >> 64);
    const std::uint64_t parts[3] = {low << bit, bit == 0 ? high : (low >> (64 - bit)) | (high << bit),
                                    bit == 0 ? 0 : high >> (64 - bit)};
    std::uint64_t carry = 0;
    for (std::size_t index = word; index < sum.size() && (index < word + 3 || carry != 0); ++index) {
        const Wide total = Wide{sum[index]} + (index < word + 3 ? parts[index - word] : 0) + carry;
        sum[index] = static_cast<std::uint64_t>(total);
        carry = static_cast<std::uint64_t>(total >> 64);
    }
}

bool exceeds_exactly(double a, double b, double bound) {
    Fixed left{}, right{};
    add_square(left, a);
    add_square(left, b);
    add_square(right, bound);
    return std::lexicographical_compare(right.rbegin(), right.rend(), left.rbegin(), left.rend());
}

}  // namespace

bool modulus_exceeds(Complex value, double bound) {
    if (!std::isfinite(value.re) || !std::isfinite(value.im)) return true;
    const double a = std::fabs(value.re), b = std::fabs(value.im);
    if (a == 0.0 && b == 0.0) return false;
    if (bound == 0.0) return true;
    const double larger = std::max(a, b);
    if (larger >= kScreenLow && larger <= kScreenHigh && bound >= kScreenLow && bound <= kScreenHigh) {
        // A square below 2^-1000 that underflows moves the sum by less than 2^-75 of the larger square.
        const double squares = a * a + b * b;
        const double limit = bound * bound;
        if (squares > limit * kAbove) return true;
        if (squares < limit * kBelow) return false;
    }
    return exceeds_exactly(a, b, bound);
}

}  // namespace vendrel::exact
