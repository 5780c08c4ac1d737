#pragma once

#include <gtest/gtest.h>

namespace kvtest {

// ctest runs a suite per process and tells "skipped" by the exit code: a run in which every
// test skipped itself ends with 77 so it is not counted as passed. A run with any test that
// passed or failed keeps gtest's own code.
inline int WithSkipCode(int rc)
{
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (rc == 0 && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count())
        return 77;
    return rc;
}

} // namespace kvtest
