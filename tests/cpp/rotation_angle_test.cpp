// The rotation angle's atan2, sin and cos against extended precision, and the rotation zeroing its pivot.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "exact/rotation_angle.hpp"

namespace vendrel::exact {
namespace {

namespace pm = portable_math;

// SLEEF states 1.0 ULP for its u10 functions; the long double reference may itself be off by a few of
// its own ULPs (2^-11 of a double's each).
constexpr double kStatedUlps = 1.0 + 1.0 / 256.0;
// This build's atan2 was measured at up to 1.014 ULP right next to the diagonals |y| = |x| (about one
// argument in ten million) and up to 1.6 ULP where the result nears the subnormal range (below 2^-1000,
// where the quotient y / x has lost bits). Both allowances stay far below what a 3.5-ULP function, a
// swapped argument or a wrong quadrant would show.
constexpr double kAtan2Ulps = 1.0 + 1.0 / 32.0;
constexpr double kAtan2UlpsNearUnderflow = 2.0;

// |got - exact| in units of the spacing of doubles at |exact| (2^-1074 at the bottom of the range).
double ulps_off(double got, long double exact) {
    if (std::isnan(got) || std::isinf(got)) return std::numeric_limits<double>::infinity();
    if (exact == 0.0L) return got == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
    const int exponent = std::max(std::ilogb(exact), std::numeric_limits<double>::min_exponent - 1);
    const long double spacing = std::ldexp(1.0L, exponent - (std::numeric_limits<double>::digits - 1));
    return static_cast<double>(std::fabs(static_cast<long double>(got) - exact) / spacing);
}

// The largest error seen and the arguments that gave it.
struct WorstCase {
    double ulps = 0.0;
    double first = 0.0, second = 0.0;
    void see(double error, double a, double b = 0.0) {
        if (error > ulps) {
            ulps = error;
            first = a;
            second = b;
        }
    }
    [[nodiscard]] std::string where() const {
        char text[96];
        std::snprintf(text, sizeof text, "(%.17g, %.17g)", first, second);
        return text;
    }
};

// Any finite double: sign, exponent (subnormals included) and mantissa drawn at random.
double any_finite(std::mt19937_64& rng) {
    for (;;) {
        const double x = std::bit_cast<double>(rng());
        if (std::isfinite(x)) return x;
    }
}

// +-10^u with u uniform in [low, high]: magnitudes spread evenly over decades.
double log_uniform(std::mt19937_64& rng, double low, double high) {
    const double magnitude = std::pow(10.0, std::uniform_real_distribution<double>(low, high)(rng));
    return (rng() & 1) != 0 ? -magnitude : magnitude;
}

bool long_double_is_wider() { return std::numeric_limits<long double>::digits >= 64; }

struct PairRange {
    const char* name;
    std::function<std::pair<double, double>(std::mt19937_64&)> draw;
};

TEST(RotationAngle, Atan2StaysWithinAboutOneUlpOfExtendedPrecision) {
    if (!long_double_is_wider()) GTEST_SKIP() << "long double is no wider than double here";
    const std::vector<PairRange> ranges = {
        // The solver's y = 2 apq and x = aqq - app: the pivot is at least 1e-13, the diagonal
        // difference anything from exactly zero (equal diagonals) to the matrix's scale.
        {"pivots of the solver",
         [](std::mt19937_64& rng) {
             const double apq = log_uniform(rng, -13.0, 4.0);
             const double difference = rng() % 8 == 0 ? 0.0 : log_uniform(rng, -16.0, 4.0);
             return std::pair{2.0 * apq, difference};
         }},
        {"any finite pair",
         [](std::mt19937_64& rng) {
             return std::pair{any_finite(rng), any_finite(rng)};
         }},
        // Near the diagonals |y| = |x|, where the quadrant's two formulas meet.
        {"nearly equal magnitudes",
         [](std::mt19937_64& rng) {
             const double x = log_uniform(rng, -10.0, 10.0);
             const double y = x * (1.0 + log_uniform(rng, -16.0, -1.0));
             return std::pair{(rng() & 1) != 0 ? -y : y, x};
         }},
        // Results down among the subnormals, and arguments up against overflow.
        {"extreme ratios",
         [](std::mt19937_64& rng) {
             const double small = log_uniform(rng, -320.0, -280.0), large = log_uniform(rng, 0.0, 300.0);
             return (rng() & 1) != 0 ? std::pair{small, large} : std::pair{large, small};
         }},
    };
    std::mt19937_64 rng(20240611);
    for (const PairRange& range : ranges) {
        WorstCase worst, worst_near_underflow;
        for (int draw = 0; draw < 200000; ++draw) {
            const auto [y, x] = range.draw(rng);
            const long double exact = std::atan2(static_cast<long double>(y), static_cast<long double>(x));
            const double error = ulps_off(pm::atan2(y, x), exact);
            if (std::fabs(exact) >= 0x1p-1000L) {
                worst.see(error, y, x);
            } else {
                worst_near_underflow.see(error, y, x);
            }
        }
        EXPECT_LE(worst.ulps, kAtan2Ulps) << range.name << ": atan2" << worst.where();
        EXPECT_LE(worst_near_underflow.ulps, kAtan2UlpsNearUnderflow)
            << range.name << ": atan2" << worst_near_underflow.where();
    }
}

TEST(RotationAngle, Atan2SignsZerosAndAxesAreExact) {
    const double pi = std::numbers::pi, zero = 0.0;
    struct Case {
        double y, x, expected;
    };
    // The values the C standard fixes; the solver meets (y, 0) whenever two diagonal entries are equal.
    const Case cases[] = {
        {zero, 1.0, zero},   {-zero, 1.0, -zero},   {zero, -1.0, pi},        {-zero, -1.0, -pi},
        {zero, zero, zero},  {-zero, zero, -zero},  {zero, -zero, pi},       {-zero, -zero, -pi},
        {1.0, zero, pi / 2}, {-1.0, zero, -pi / 2}, {1e-300, -zero, pi / 2}, {-3e300, zero, -pi / 2},
        {1.0, 1.0, pi / 4},  {-2.0, 2.0, -pi / 4},  {1.0, -1.0, 3 * pi / 4},
    };
    for (const Case& c : cases) {
        const double got = pm::atan2(c.y, c.x);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(c.expected))
            << "atan2(" << c.y << ", " << c.x << ") = " << got << ", expected " << c.expected;
    }
}

TEST(RotationAngle, SinAndCosAreWithinOneUlpOfExtendedPrecision) {
    if (!long_double_is_wider()) GTEST_SKIP() << "long double is no wider than double here";
    const double half_pi = std::numbers::pi / 2;
    struct Range {
        const char* name;
        std::function<double(std::mt19937_64&)> draw;
    };
    // phi = 0.5 * atan2(...) lies in [-pi/2, pi/2]; cos is smallest, and hardest, at the ends.
    const std::vector<Range> ranges = {
        {"angles of the solver",
         [&](std::mt19937_64& rng) { return std::uniform_real_distribution<double>(-half_pi, half_pi)(rng); }},
        {"next to +-pi/2 and +-pi/4",
         [&](std::mt19937_64& rng) {
             const double centre = (rng() & 1) != 0 ? half_pi : half_pi / 2;
             const double x = centre - std::fabs(log_uniform(rng, -16.0, -2.0));
             return (rng() & 1) != 0 ? -x : x;
         }},
        {"tiny angles", [](std::mt19937_64& rng) { return log_uniform(rng, -320.0, -2.0); }},
        {"a few turns", [](std::mt19937_64& rng) { return std::uniform_real_distribution<double>(-30.0, 30.0)(rng); }},
    };
    std::mt19937_64 rng(77003);
    for (const Range& range : ranges) {
        WorstCase worst_sin, worst_cos;
        for (int draw = 0; draw < 200000; ++draw) {
            const double x = range.draw(rng);
            const pm::SinCos got = pm::sincos(x);
            const long double wide = x;
            worst_sin.see(ulps_off(got.sin, std::sin(wide)), x);
            worst_cos.see(ulps_off(got.cos, std::cos(wide)), x);
        }
        EXPECT_LE(worst_sin.ulps, kStatedUlps) << range.name << ": sin at (x, _) = " << worst_sin.where();
        EXPECT_LE(worst_cos.ulps, kStatedUlps) << range.name << ": cos at (x, _) = " << worst_cos.where();
    }
    // Exact at zero, the sign of zero kept.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(pm::sincos(-0.0).sin), std::bit_cast<std::uint64_t>(-0.0));
    EXPECT_EQ(pm::sincos(0.0).cos, 1.0);
}

TEST(RotationAngle, RotationZeroesItsPivot) {
    if (!long_double_is_wider()) GTEST_SKIP() << "long double is no wider than double here";
    struct Block {
        const char* name;
        double app, aqq, apq;
    };
    std::vector<Block> blocks = {
        {"equal diagonal", 0.5, 0.5, 0.25},
        {"equal diagonal, negative pivot", -3.0, -3.0, -1e-13},
        {"pivot far below the diagonal gap", 1.0, -1.0, 1e-13},
        {"pivot far above the diagonal gap", 1e-6, -1e-6, 7.0},
        {"descending diagonal", 2.0, -5.0, 0.75},
    };
    std::mt19937_64 rng(5150);
    for (int draw = 0; draw < 20000; ++draw) {
        blocks.push_back(
            {"random", log_uniform(rng, -6.0, 3.0), log_uniform(rng, -6.0, 3.0), log_uniform(rng, -13.0, 3.0)});
    }
    for (const Block& b : blocks) {
        const auto [c, s] = plane_rotation(b.app, b.aqq, b.apq);
        // J^T A J for J = [[c, s], [-s, c]] in the (p, q) plane, as the solver applies it, in long double.
        const long double lc = c, ls = s;
        const long double rotated_pq = lc * ls * (static_cast<long double>(b.app) - b.aqq) +
                                       (lc * lc - ls * ls) * b.apq;
        const double scale = std::max({std::fabs(b.app), std::fabs(b.aqq), std::fabs(b.apq)});
        const double eps = std::numeric_limits<double>::epsilon();
        ASSERT_LE(std::fabs(static_cast<double>(rotated_pq)), 8 * eps * scale)
            << b.name << " (" << b.app << ", " << b.aqq << ", " << b.apq << "): c = " << c << ", s = " << s;
        ASSERT_LE(std::fabs(static_cast<double>(lc * lc + ls * ls - 1.0L)), 4 * eps) << b.name;
        // |phi| <= pi/2: the cosine is never negative.
        ASSERT_GE(c, 0.0) << b.name;
    }
}

}  // namespace
}  // namespace vendrel::exact
