#pragma once

namespace support {

// True when the tests run under CI (CI=true): tests that would skip must fail there instead.
bool running_under_ci();

// Exit code that tells CTest a test was skipped.
constexpr int kSkipExitCode = 77;

}  // namespace support
