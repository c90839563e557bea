// The CI-aware skip: a test whose tool is missing skips, and fails under CI=true. Shown on sipp,
// which the tests look up on PATH: this program runs its own probe with a PATH without sipp.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/env.h"
#include "support/files.h"
#include "support/phone_root.h"
#include "support/sipp.h"

namespace support {
namespace {

// Run only by the test below, in a child process of this program.
TEST(SupportRequire, DISABLED_NeedsSipp) { SUPPORT_REQUIRE(sipp_available(), "sipp is not installed"); }

struct ProbeRun {
    int exit_code;
    std::string output;
};

// This program's probe with the environment given, its output in the test root.
ProbeRun run_probe(const PhoneRoot& root, const std::string& environment) {
    const std::string output = root.path("/run/probe.out");
    const std::string command = "env " + environment + " /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_also_run_disabled_tests --gtest_filter=SupportRequire.DISABLED_NeedsSipp > '" +
                                output + "' 2>&1";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(output).value_or("")};
}

TEST(SupportRequire, AMissingToolSkipsButFailsUnderCi) {
    PhoneRoot root;
    root.write("/run/empty/.keep", "");
    const std::string without_sipp = "PATH='" + root.path("/run/empty") + "'";

    const ProbeRun skipped = run_probe(root, "-u CI " + without_sipp);
    EXPECT_EQ(skipped.exit_code, 0) << skipped.output;
    EXPECT_NE(skipped.output.find("[  SKIPPED ] SupportRequire.DISABLED_NeedsSipp"), std::string::npos)
        << skipped.output;

    const ProbeRun failed = run_probe(root, "CI=true " + without_sipp);
    EXPECT_EQ(failed.exit_code, 1) << failed.output;
    EXPECT_NE(failed.output.find("required under CI: sipp is not installed"), std::string::npos) << failed.output;
    EXPECT_NE(failed.output.find("[  FAILED  ] SupportRequire.DISABLED_NeedsSipp"), std::string::npos)
        << failed.output;

    SUPPORT_REQUIRE(sipp_available(), "sipp is not installed");
    const ProbeRun found = run_probe(root, "CI=true");
    EXPECT_EQ(found.exit_code, 0) << found.output;
    EXPECT_NE(found.output.find("[  PASSED  ] 1 test"), std::string::npos) << found.output;
}

}  // namespace
}  // namespace support
