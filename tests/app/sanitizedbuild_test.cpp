// The build the tests run is checked for undefined behaviour as well as for memory faults: an
// undefined operation stops the process at once and the report says what it was and where.

#include <gtest/gtest.h>

#include <climits>

namespace {

// Out of line, so that the compiler cannot fold the overflow away.
[[gnu::noinline]] int AddOneTo(int value)
{
    volatile int held = value;
    return held + 1;
}

} // namespace

TEST(SanitizedBuild, AnUndefinedOperationStopsTheProcessAndSaysWhere)
{
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "a build without the sanitizers";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(AddOneTo(INT_MAX), "sanitizedbuild_test.cpp:14:[0-9]+: runtime error: signed integer overflow");
#endif
}
