#pragma once

#include <gtest/gtest.h>

namespace support {

// True when the tests run under CI (CI=true): tests that would skip must fail there instead.
bool running_under_ci();

// True inside a namespace made by tests/support/netns-run (PHONE_TEST_NETNS=1).
bool in_test_namespace();

// Exit code that tells CTest a test was skipped.
constexpr int kSkipExitCode = 77;

}  // namespace support

// Skips the current test when `condition` is false, but fails it under CI, where
// every precondition (root, installed peers) must hold.
#define SUPPORT_REQUIRE(condition, reason)                                  \
    do {                                                                    \
        if (!(condition)) {                                                 \
            if (::support::running_under_ci()) {                            \
                FAIL() << "required under CI: " << (reason);                \
            } else {                                                        \
                GTEST_SKIP() << (reason);                                   \
            }                                                               \
        }                                                                   \
    } while (false)
