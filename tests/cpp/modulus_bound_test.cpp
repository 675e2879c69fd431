// The Hermiticity check's comparison |difference| > tolerance against the exact rational decisions of
// modulus_bound_cases.txt (which tests/python/test_modulus_bound_cases.py checks with fractions.Fraction),
// alone and through DenseMatrix::validate_hermitian.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exact/dense_matrix.hpp"
#include "exact/modulus_bound.hpp"

namespace vendrel::exact {
namespace {

struct Case {
    std::string line;
    Complex difference;
    double tolerance;
    bool exceeds;
};

std::vector<Case> cases() {
    std::ifstream file(VENDREL_TESTS_CPP_DIR "/modulus_bound_cases.txt");
    EXPECT_TRUE(file) << "cannot read " VENDREL_TESTS_CPP_DIR "/modulus_bound_cases.txt";
    std::vector<Case> read;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line.front() == '#') continue;
        std::istringstream fields(line);
        std::string group, re, im, tolerance, decision;
        fields >> group >> re >> im >> tolerance >> decision;
        EXPECT_TRUE(decision == "exceeds" || decision == "within") << line;
        // strtod reads hexadecimal floats, inf and nan exactly.
        read.push_back({line,
                        {std::strtod(re.c_str(), nullptr), std::strtod(im.c_str(), nullptr)},
                        std::strtod(tolerance.c_str(), nullptr),
                        decision == "exceeds"});
    }
    return read;
}

TEST(ModulusBound, DecidesEveryBorderlineCaseAsTheExactComparison) {
    const std::vector<Case> table = cases();
    ASSERT_FALSE(table.empty());
    for (const Case& c : table) {
        EXPECT_EQ(modulus_exceeds(c.difference, c.tolerance), c.exceeds) << c.line;
        // Signs and the order of the parts do not matter.
        EXPECT_EQ(modulus_exceeds({-c.difference.im, c.difference.re}, c.tolerance), c.exceeds) << c.line;
    }
}

TEST(ModulusBound, ValidateHermitianDecidesAsTheTable) {
    for (const Case& c : cases()) {
        // Entry (0, 1) is the difference and (1, 0) zero, so the difference at (0, 1) is exactly it.
        auto matrix = DenseMatrix::from_data(2, {{0, 0}, c.difference, {0, 0}, {0, 0}});
        ASSERT_TRUE(matrix);
        const auto checked = matrix->validate_hermitian(c.tolerance);
        EXPECT_EQ(!checked, c.exceeds) << c.line;
        if (!checked) {
            const auto* violation = std::get_if<exact_error::NonHermitian>(&checked.error());
            ASSERT_NE(violation, nullptr) << c.line;
            EXPECT_EQ(violation->row, 0u);
            EXPECT_EQ(violation->column, 1u);
        }
    }
}

}  // namespace
}  // namespace vendrel::exact
