// Factory test mode's running flag.
#include <gtest/gtest.h>

#include "benchcheck.h"

namespace {

// Checks that initialising leaves the flag down and beginning a test raises it, with resets around
// both.
TEST(TestModeTest, RunsOnlyOnceBegun) {
    benchcheckx_reset();
    TestMode_Init();
    EXPECT_FALSE(TestMode_IsTestRunning());
    TestMode_TestBegin();
    EXPECT_TRUE(TestMode_IsTestRunning());
    benchcheckx_reset();
}

}  // namespace
