// Scaling a state to amplitudes near 1: the power of two it picks, what it leaves alone, and that the
// energy moments of a state of any scale are those of the same state near 1, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/hamiltonian.hpp"
#include "exact/energy_moments.hpp"
#include "exact/full_basis_operator.hpp"
#include "exact/state_scaling.hpp"

namespace vendrel::exact {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kSmallestSubnormal = std::numeric_limits<double>::denorm_min();

std::vector<std::uint64_t> bits(const std::vector<Complex>& state) {
    std::vector<std::uint64_t> out;
    for (const Complex& value : state) {
        out.push_back(std::bit_cast<std::uint64_t>(value.re));
        out.push_back(std::bit_cast<std::uint64_t>(value.im));
    }
    return out;
}

TEST(StateScaling, BringsTheLargestPartIntoHalfToOne) {
    struct Case {
        const char* what;
        std::vector<Complex> state;
        std::vector<Complex> expected;
    };
    const std::vector<Case> cases = {
        {"already in range", {{0.75, -0.5}, {0.0, 0.25}}, {{0.75, -0.5}, {0.0, 0.25}}},
        {"a unit amplitude", {{1.0, 0.0}, {0.0, 0.0}}, {{0.5, 0.0}, {0.0, 0.0}}},
        {"the largest part imaginary", {{3.0, -0.0}, {1.0, -12.0}}, {{0.1875, -0.0}, {0.0625, -0.75}}},
        {"tiny", {{0x1p-600, 0x1.8p-601}}, {{0.5, 0.375}}},
        {"the smallest subnormal", {{0.0, kSmallestSubnormal}}, {{0.0, 0.5}}},
        {"the largest double", {{-kLargest, 1.0}}, {{-0x1.fffffffffffffp-1, 0x1p-1024}}},
        // Parts far below the largest one become subnormal, and the very smallest vanish.
        {"a wide range",
         {{0x1p600, 0.0}, {0x1p-440, 0x1.0000000000001p-430}, {0x1p-500, 0.0}},
         {{0.5, 0.0}, {0x1p-1041, 0x1p-1031}, {0.0, 0.0}}},
        {"all zero: left for the norm check", {{0.0, -0.0}, {0.0, 0.0}}, {{0.0, -0.0}, {0.0, 0.0}}},
        {"a NaN: left for the product's check", {{1e-300, 0.0}, {kNaN, 0.0}}, {{1e-300, 0.0}, {kNaN, 0.0}}},
        {"an infinity: left as it is", {{kInf, 1e300}}, {{kInf, 1e300}}},
    };
    for (const Case& c : cases) {
        std::vector<Complex> state = c.state;
        scale_to_unit_amplitudes(state);
        EXPECT_EQ(bits(state), bits(c.expected)) << c.what;
    }
}

// The chain -Z0 Z1 - Z1 Z2 - 0.7 X0 - 0.3 X1 - 1.1 X2 + 0.2 Y0 Y2 on three sites.
FullBasisOperator chain() {
    const auto s = [](std::uint32_t i) { return core::SiteId::create(i); };
    const auto string = [](std::vector<core::PauliFactor> factors) { return *core::PauliString::create(factors); };
    std::vector<core::HamiltonianTerm> terms = {
        {{-1.0, 0.0}, string({{s(0), core::Pauli::Z}, {s(1), core::Pauli::Z}})},
        {{-1.0, 0.0}, string({{s(1), core::Pauli::Z}, {s(2), core::Pauli::Z}})},
        {{-0.7, 0.0}, string({{s(0), core::Pauli::X}})},
        {{-0.3, 0.0}, string({{s(1), core::Pauli::X}})},
        {{-1.1, 0.0}, string({{s(2), core::Pauli::X}})},
        {{0.2, 0.0}, string({{s(0), core::Pauli::Y}, {s(2), core::Pauli::Y}})},
    };
    auto h = core::Hamiltonian::create_hermitian(*core::SiteCount::create(3), Complex{0.0, 0.0}, std::move(terms));
    return *FullBasisOperator::compile(*h);
}

TEST(StateScaling, MomentsOfAnyScaleAreThoseOfTheStateNearOne) {
    FullBasisOperator op = chain();
    const std::vector<Complex> state = {{0.5, 0.25}, {-0.125, 0.75},  {0.375, 0.0},  {0.0, -0.5},
                                        {0.25, 0.5}, {-0.625, 0.125}, {0.0, 0.0625}, {0.875, -0.25}};
    const auto reference = energy_moments(op, state);
    ASSERT_TRUE(reference);
    for (const int k : {-1070, -1000, -520, -300, 0, 300, 520, 1000, 1023}) {
        std::vector<Complex> scaled;
        for (const Complex& value : state) scaled.push_back({std::ldexp(value.re, k), std::ldexp(value.im, k)});
        scale_to_unit_amplitudes(scaled);
        const auto moments = energy_moments(op, scaled);
        ASSERT_TRUE(moments) << k;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(moments->energy.re), std::bit_cast<std::uint64_t>(reference->energy.re))
            << k;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(moments->energy.im), std::bit_cast<std::uint64_t>(reference->energy.im))
            << k;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(moments->variance), std::bit_cast<std::uint64_t>(reference->variance))
            << k;
    }
}

// V = Re M2 - E^2 loses about eps * M2 to rounding, so the floor below which it is refused scales
// with max(1, Re M2): the values accepted with the old absolute floor of -1e-9 are reported as before,
// the rounding of a large-scale eigenstate is reported as 0, and a variance really below zero is
// still refused.
TEST(EnergyMoments, TheVarianceFloorScalesWithTheSecondMoment) {
    struct Case {
        double variance;
        double second_moment;
        double reported;  // NaN: refused
    };
    const double refused = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {0.25, 1.0, 0.25},
        {0.0, 0.0, 0.0},
        {-1e-9, 0.5, 0.0},
        {-1.1e-9, 0.5, refused},
        {-1e-9, 1.0, 0.0},
        {-1.1e-9, 1.0, refused},
        {-4e-3, 1e7, 0.0},
        {-1.1e-2, 1e7, refused},
        {-1.0, 4.0, refused},
        {-1e-3, 1e16, 0.0},
        {-1e8, 1e16, refused},
        {refused, 1.0, refused},
        {std::numeric_limits<double>::infinity(), 1.0, refused},
        {1e-12, refused, 1e-12},
    };
    for (const Case& c : cases) {
        const auto result = exact::reported_variance(c.variance, c.second_moment);
        if (std::isnan(c.reported)) {
            EXPECT_FALSE(result) << c.variance << " " << c.second_moment;
        } else {
            ASSERT_TRUE(result) << c.variance << " " << c.second_moment;
            EXPECT_EQ(*result, c.reported) << c.variance << " " << c.second_moment;
        }
    }
}

}  // namespace
}  // namespace vendrel::exact
