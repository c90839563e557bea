/*
 * Checks that running_under_ci() follows the CI variable at each call: "true" counts, "false" or
 * unset does not.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/env.h"

TEST(Smoke, CiFlagFollowsEnvironment) {
    ::setenv("CI", "true", 1);
    EXPECT_TRUE(support::running_under_ci());
    ::setenv("CI", "false", 1);
    EXPECT_FALSE(support::running_under_ci());
    ::unsetenv("CI");
    EXPECT_FALSE(support::running_under_ci());
}
