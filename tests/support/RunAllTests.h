// Runs every selected test of the executable and turns the result into its exit code.
#pragma once

#include <gtest/gtest.h>

// A run in which some test skipped (a daemon or driver it needs is not installed) and none failed
// exits with the skip code CTest knows for it, so the skip is reported as a skip, never as a pass.
inline int runAllTests()
{
    if (RUN_ALL_TESTS() != 0)
        return 1;
    return ::testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? KELVORA_SKIP_RETURN_CODE
                                                                        : 0;
}
