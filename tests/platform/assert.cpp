#include <gtest/gtest.h>

#include "platform/assert.h"

// A holding condition passes quietly; in release builds it is not even
// evaluated, so an assertion costs nothing there.
TEST(Assertion, HoldingConditionPassesQuietly) {
    int calls = 0;
    RV_ASSERT(++calls == 1);
#ifdef NDEBUG
    EXPECT_EQ(calls, 0);
#else
    EXPECT_EQ(calls, 1);
#endif
}

TEST(Assertion, FailureAbortsNamingTheConditionAndPlace) {
#ifdef NDEBUG
    RV_ASSERT(1 + 1 == 3);  // compiled out: no effect
    SUCCEED();
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(RV_ASSERT(1 + 1 == 3), "Assertion failed: 1 \\+ 1 == 3 \\(.*assert\\.cpp:[0-9]+\\)");
#endif
}
