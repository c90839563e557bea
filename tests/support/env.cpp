/*
 * Tells tests whether they run under CI or in the test network namespace, from exact values of
 * environment variables; an unset variable means no.
 */
#include "support/env.h"

#include <cstdlib>
#include <cstring>

namespace support {

namespace {

bool env_equals(const char* name, const char* value) {
    const char* actual = std::getenv(name);
    return actual != nullptr && std::strcmp(actual, value) == 0;
}

}  // namespace

bool running_under_ci() { return env_equals("CI", "true"); }

bool in_test_namespace() { return env_equals("PHONE_TEST_NETNS", "1"); }

}  // namespace support
