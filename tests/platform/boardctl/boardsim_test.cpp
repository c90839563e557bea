// boardsim: the state it changes is seen by running processes, and the network monitor's
// messages it sends reach the queues of the root.
#include "boardsim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boardctl.h"
#include "boardctl_sim.h"
#include "support/phone_root.h"
#include "support/process_group.h"
#include "support/queue_stub.h"

namespace {

using std::chrono::milliseconds;
using namespace boardsim;

// Runs the boardsim command as a separate process, or calls its operations directly, and checks
// both effects of a change. The state is read back through the boardctl queries in the test
// process, which shares the root with the command. The messages are looked for in ui_, a stub
// queue on the same root that stands for a running application. This limit bounds each wait for a
// process or a message.
constexpr milliseconds kWait{10000};

class BoardsimTest : public ::testing::Test {
protected:
    // Runs the boardsim command to its end: its exit code, and its output in `output`.
    int run(const std::vector<std::string>& args, std::string* output = nullptr) {
        // Each run gets a name of its own, so a later run does not mix with the process and output
        // of an earlier one.
        const std::string name = "boardsim" + std::to_string(++runs_);
        processes_.start(name, BOARDSIM, args);
        const auto status = processes_.process(name).wait(kWait);
        if (output != nullptr) *output = processes_.output(name);
        // No status means the command did not end in time; -1 then differs from the exit codes the
        // tests expect.
        return status ? status->code() : -1;
    }

    // Declared first because processes_ and ui_ are built from it; members are also destroyed in
    // reverse order, so the root goes last.
    support::PhoneRoot root_;
    support::ProcessGroup processes_{root_};
    support::QueueStub ui_{root_, "app_ziRazod"};
    int runs_ = 0;
};

TEST_F(BoardsimTest, CableCommandChangesTheRunningProcessesViewAndBroadcastsOnce) {
    ASSERT_EQ(netIsCableConnected(), 1);
    std::string output;
    ASSERT_EQ(run({"cable", "0"}, &output), 0) << output;
    // The command prints how many queues it reached, and the stub's queue makes that at least one.
    EXPECT_GE(std::stoi(output), 1) << "queues reached";
    EXPECT_EQ(netIsCableConnected(), 0);
    EXPECT_TRUE(ui_.wait_for(SYS_MSG_CABLE_DISCONNECTED, kWait));

    ASSERT_EQ(run({"cable", "1"}), 0);
    EXPECT_EQ(netIsCableConnected(), 1);
    EXPECT_TRUE(ui_.wait_for(SYS_MSG_CABLE_CONNECTED, kWait));
    // Counted only after both waits, so a message sent twice by the first command has had time to
    // show up.
    EXPECT_EQ(ui_.count(SYS_MSG_CABLE_DISCONNECTED), 1);
    EXPECT_EQ(ui_.count(SYS_MSG_CABLE_CONNECTED), 1);
}

TEST_F(BoardsimTest, OperationsChangeTheStateAndSendTheirMessage) {
    struct Case {
        const char* what;
        int (*operation)();
        MSGID id;
        bool (*effect)();
    };
    // Lambdas without captures convert to the plain function pointers of Case. The time zone row
    // changes nothing that a query could show, so its effect is simply true and the message is the
    // whole check.
    const Case cases[] = {
        {"network down", [] { return boardsim_network(false); }, SYS_MSG_NETWORK_STATUS,
         [] { return netIsNetworkReady() == 0; }},
        {"new IPv4 address", [] { return boardsim_ip("127.0.1.9"); }, SYS_MSG_IP_CHANGED,
         [] {
             std::string address;
             return netGetLocalIPv4(address) == 1 && address == "127.0.1.9";
         }},
        {"new IPv6 address", [] { return boardsim_ip("fd00::9"); }, SYS_MSG_IP_CHANGED,
         [] {
             std::string address;
             return netGetLocalIPv6(address) == 1 && address == "fd00::9";
         }},
        {"address conflict", [] { return boardsim_ip_conflict(1, 0); }, SYS_MSG_IP_CONFLICT,
         [] { return netIsIPConflictting() == 1; }},
        {"time zone", [] { return boardsim_timezone_changed(); }, SYS_MSG_TIMEZONE_CHANGED, [] { return true; }},
    };
    for (const Case& c : cases) {
        EXPECT_GE(c.operation(), 1) << c.what;
        EXPECT_TRUE(c.effect()) << c.what;
        EXPECT_TRUE(ui_.wait_for(c.id, kWait)) << c.what;
    }
    // The loop matched this message by its number alone; here its two parameters must be the 1 and
    // 0 given to the operation.
    EXPECT_TRUE(ui_.wait_for(SYS_MSG_IP_CONFLICT, support::with_params(1, 0), kWait));
    EXPECT_EQ(boardsim_ip("phone.example.com"), -1);
    EXPECT_EQ(boardsim_ip("127.0.1.9:5060"), -1) << "an address, not a target";
}

TEST_F(BoardsimTest, WatchdogCloseIsPostedToTheWatchdogThread) {
    std::string output;
    // Run before the stub queue exists, to show that a missing receiver gives exit code 1 and is
    // named in the output.
    EXPECT_EQ(run({"watchdog-close"}, &output), 1) << "no app_WatchDog yet";
    EXPECT_NE(output.find("app_WatchDog"), std::string::npos) << output;
    // Created only now, so that the same command finds its receiver the second time.
    support::QueueStub watchdog(root_, kWatchdogQueue);
    ASSERT_EQ(run({"watchdog-close"}, &output), 0);
    EXPECT_EQ(output, "1\n") << "one queue reached";
    EXPECT_TRUE(watchdog.wait_for(WATCHDOG_MSG_CLOSE, kWait));
    EXPECT_EQ(ui_.count(WATCHDOG_MSG_CLOSE), 0) << "a post, not a broadcast";
}

TEST_F(BoardsimTest, HardwareVersionAndStateValuesFromTheCommandLine) {
    ASSERT_EQ(run({"hwversion", "23.1.0.5"}), 0);
    EXPECT_EQ(root_.read("/proc/hwversion"), "23.1.0.5\n");
    EXPECT_STREQ(str_dev_get_hardware_version(), "23.1.0.5");

    ASSERT_EQ(run({"set", "mac", "02:A0:C9:00:00:00"}), 0);
    EXPECT_STREQ(netGetMACText('-', 0), "02-A0-C9-00-00-00");
    std::string output;
    EXPECT_EQ(run({"show"}, &output), 0);
    EXPECT_NE(output.find("mac=02:A0:C9:00:00:00\n"), std::string::npos) << output;
    // This key was never set here, so show also lists values that come from defaults.
    EXPECT_NE(output.find("cable_connected=1\n"), std::string::npos) << output;

    // Exit code 1 stands for a key that is not known, 2 for a command line that cannot be used,
    // such as a bad value or no command.
    EXPECT_EQ(run({"set", "no_such_key", "1"}), 1);
    EXPECT_EQ(run({"cable", "maybe"}), 2);
    EXPECT_EQ(run({}), 2);
    EXPECT_TRUE(ui_.messages().empty()) << "setting a value tells no one";
}

}  // namespace
