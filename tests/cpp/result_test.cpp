// Tests of Result's checked reads and of its propagation with the pass-through mapping `fail`.
#include "common/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/assign_or_return.hpp"

namespace {

using vendrel::fail;
using vendrel::Result;

struct Parse {
    std::string what;
};
// A wider error family that a narrower one converts into, as a step's error converts into its caller's.
struct Build {
    std::string what;
    Build(Parse parse) : what("parse: " + parse.what) {}  // NOLINT: implicit, like the library's families
};

Result<int, Parse> parse(int value) {
    if (value < 0) return fail(Parse{"negative"});
    return value;
}

Result<void, Parse> check(int value) {
    if (value == 0) return fail(Parse{"zero"});
    return {};
}

// Uses both macros on one line, so the hidden Results must have names of their own.
Result<int, Build> sum_of_checked(int a, int b, std::vector<int>& steps) {
    steps.push_back(1);
    VENDREL_RETURN_IF_ERROR(check(a), fail);
    steps.push_back(2);
    // clang-format off
    VENDREL_ASSIGN_OR_RETURN(const int first, parse(a), fail); VENDREL_ASSIGN_OR_RETURN(const int second, parse(b), fail);
    // clang-format on
    steps.push_back(3);
    return first + second;
}

TEST(ResultTry, ReturnsTheFirstErrorConvertedAndStopsThere) {
    struct Case {
        int a, b;
        int sum;                 // when there is no error
        const char* error;       // or the error's text
        std::vector<int> steps;  // the steps reached
    };
    const std::vector<Case> cases = {
        {2, 3, 5, nullptr, {1, 2, 3}},
        {0, 3, 0, "parse: zero", {1}},
        {-1, 3, 0, "parse: negative", {1, 2}},
        {2, -3, 0, "parse: negative", {1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<int> steps;
        const auto result = sum_of_checked(c.a, c.b, steps);
        if (c.error == nullptr) {
            ASSERT_TRUE(result) << c.a << " " << c.b;
            EXPECT_EQ(*result, c.sum);
        } else {
            ASSERT_FALSE(result) << c.a << " " << c.b;
            EXPECT_EQ(result.error().what, c.error);
        }
        EXPECT_EQ(steps, c.steps) << c.a << " " << c.b;
    }
}

TEST(ResultTry, EvaluatesTheExpressionOnceAndMovesTheValueOut) {
    int calls = 0;
    const auto make = [&]() -> Result<std::unique_ptr<int>, Parse> {
        ++calls;
        return std::make_unique<int>(7);
    };
    const auto take = [&]() -> Result<int, Parse> {
        VENDREL_RETURN_IF_ERROR(make(), fail);
        VENDREL_ASSIGN_OR_RETURN(std::unique_ptr<int> owned, make(), fail);  // a move-only value moves out
        return *owned;
    };
    const auto result = take();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 7);
    EXPECT_EQ(calls, 2);
}

// A read from the side a Result does not hold ends the process, in release builds too.
TEST(ResultDeathTest, ReadingTheAbsentSideEndsTheProcess) {
#if VENDREL_TESTS_EMULATED
    // The threadsafe style starts the test program again, which qemu-user cannot do (the kernel sees a
    // foreign executable): the child forks and runs the statement directly, as no other thread runs here.
    GTEST_FLAG_SET(death_test_style, "fast");
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
    Result<std::string, Parse> error = fail(Parse{"bad"});
    Result<std::string, Parse> value = std::string("good");
    Result<void, Parse> success;
    const auto& const_error = error;
    EXPECT_DEATH((void)*error, "value of a Result that holds an error");
    EXPECT_DEATH((void)*std::move(error), "value of a Result that holds an error");
    EXPECT_DEATH((void)const_error->size(), "value of a Result that holds an error");
    EXPECT_DEATH((void)value.error(), "error of a Result that holds a value");
    EXPECT_DEATH((void)success.error(), "error of a successful Result");
    // The held sides still read as before.
    EXPECT_EQ(error.error().what, "bad");
    EXPECT_EQ(*value, "good");
    EXPECT_THROW((void)error.value(), std::bad_variant_access);
}

}  // namespace
