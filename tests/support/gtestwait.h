#pragma once

// QtTest's QTRY_* macros report through QtTest's own log and then return: under GoogleTest a
// condition that never came true would end the test early and silently pass. Every test binary
// gets these instead (through the precompiled header or a forced include): they wait on events
// the same way and fail through GoogleTest.

#include <QTest>
#include <gtest/gtest.h>

#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE

#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout) \
    ASSERT_TRUE(QTest::qWaitFor([&]() { return bool(expr); }, (timeout))) << "waited for: " #expr

#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 5000)

#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                   \
    do {                                                                       \
        (void)QTest::qWaitFor([&]() { return (actual) == (expected); }, (timeout)); \
        ASSERT_EQ(actual, expected);                                           \
    } while (false)

#define QTRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
