// The wrapper's own exit codes; the namespace it builds is checked by netns_test.cpp.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/env.h"

namespace support {
namespace {

// Runs netns-run as a user other than root: as that user itself, or through setpriv as root.
int run_wrapper_unprivileged(const std::string& environment) {
    const std::string as_user = getuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const std::string command =
        "env " + environment + " " + as_user + "'" PHONE_NETNS_RUN "' true 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(NetnsRun, SkipsWhenNotRootButFailsUnderCi) {
    EXPECT_EQ(run_wrapper_unprivileged("-u CI"), kSkipExitCode);
    EXPECT_EQ(run_wrapper_unprivileged("CI=true"), 1);
}

// Root without the right to make namespaces (CAP_SYS_ADMIN dropped), as in some containers.
int run_wrapper_without_namespaces(const std::string& environment) {
    const std::string command = "env " + environment +
                                " setpriv --bounding-set=-sys_admin --inh-caps=-sys_admin '" PHONE_NETNS_RUN
                                "' true 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(NetnsRun, SkipsWhenNoNamespaceCanBeMadeButFailsUnderCi) {
    SUPPORT_REQUIRE(getuid() == 0, "dropping the capability needs root");
    EXPECT_EQ(run_wrapper_without_namespaces("-u CI"), kSkipExitCode);
    EXPECT_EQ(run_wrapper_without_namespaces("CI=true"), 1);
}

TEST(NetnsRun, PassesOnTheProgramsExitStatus) {
    SUPPORT_REQUIRE(getuid() == 0, "namespaces need root");
    EXPECT_EQ(WEXITSTATUS(std::system("'" PHONE_NETNS_RUN "' sh -c 'exit 3'")), 3);
}

}  // namespace
}  // namespace support
