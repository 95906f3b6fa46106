/*
 * Tests `TL_DEBUG_CHECK` in whichever form `QM_DEBUG_CHECKS` selects: a passing condition runs
 * once and a failing one throws, or the condition is not evaluated.
 */
#include "tl-base/check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tl {
namespace {

#if QM_DEBUG_CHECKS
TEST(DebugChecks, AFailedCheckThrowsWithWhereAndWhat) {
    int evaluated = 0;
    TL_DEBUG_CHECK(++evaluated == 1, "never shown");
    EXPECT_EQ(evaluated, 1);
    try {
        TL_DEBUG_CHECK(evaluated == 2, "the count is " + std::to_string(evaluated));
        FAIL() << "the check passed";
    } catch (const InvariantViolation& violation) {
        EXPECT_THAT(violation.what(), testing::MatchesRegex(".*check_test.cpp:[0-9]+: evaluated == 2 failed: the count is 1"));
    }
}
#else
TEST(DebugChecks, ReleaseBuildsDoNotEvaluateTheCondition) {
    // Staying at zero proves that the increment in the condition never ran.
    int evaluated = 0;
    TL_DEBUG_CHECK(++evaluated == 5, "never built");
    EXPECT_EQ(evaluated, 0);
}
#endif

}  // namespace
}  // namespace tl
