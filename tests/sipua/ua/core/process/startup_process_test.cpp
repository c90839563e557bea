// The whole start-up of the sipua program: it waits for the phone application and provisioning
// stubs, starts the worker of its one usable account with SIP_MSG_REGISTRATION_START, logs to
// standard output and the root's /dev/log and ends with status 0 on the firmware-update broadcast.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <string>
#include <vector>

#include "orv_msg.h"
#include "support/phone_root.h"
#include "support/process_group.h"
#include "support/queue_stub.h"
#include "support/syslog_catcher.h"
#include "support/wait.h"

namespace {

using std::chrono::milliseconds;

constexpr MSGID kGetWorkStatus = 0x30007;
constexpr MSGID kAutopState = 0xB0009;
constexpr MSGID kUpdateFirmware = 0x10009;


TEST(SipuaProcess, StartsUpWholeAndEndsOnFirmwareUpdate) {
    support::PhoneRoot root({
        {"/config/system/system.ini",
         "[REGSURGE]\nUIThreadSyncTime=10\nCheckAutopResultBeforRegister=10\nRegSurgePrevention=1\n"},
        {"/config/user/voip/sipAccount0.cfg", "[account]\nenable=1\n[sipserver1]\nserver=127.0.0.1\n"},
        {"/config/user/voip/sipAccount3.cfg", "[account]\nenable=0\nSIPServerHost=127.0.0.1\n"},
        {"/proc/hwversion", "10.0.0.1\n"},
    });
    support::SyslogCatcher syslog(root);
    support::QueueStub ui(root, "app_ziRazod");
    ui.answer(kGetWorkStatus, [](const support::QueueMessage&, int nth) -> LRESULT { return nth >= 2 ? 1 : -1; });
    support::QueueStub autop(root, "app_AutoProvision");
    autop.answer(kAutopState, 1);

    support::ProcessGroup group(root);
    group.start("sipua", SIPUA_PROGRAM, {"-m", "syslog,stdout", "-l", "any=6"});
    ASSERT_TRUE(group.wait_for_queue("sipua", "app_sipServer")) << group.output("sipua");

    // Standard output has every line; the system log may drop lines of a burst it reads too
    // slowly, so only the form of its datagrams is checked.
    const auto logged = [&](const std::string& text) { return group.output("sipua").find(text) != std::string::npos; };
    ASSERT_TRUE(support::wait_until([&] { return logged("[SIP] ** SIPUA Account Loaded END **!"); },
                                    milliseconds(20000)))
        << group.output("sipua");
    ASSERT_TRUE(support::wait_until(
        [&] { return logged("[000] App event:[0x80000000] wParam:(0x0000),lParam:(0x0001) SIP_MSG_REGISTRATION_START"); },
        milliseconds(10000)))
        << group.output("sipua");
    const auto datagram = syslog.next(milliseconds(5000));
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(datagram->rfind("SIP [", 0), 0u) << "a datagram without a priority field: " << *datagram;
    EXPECT_NE(msgGetThreadByName("app_sipClient0"), 0u);
    EXPECT_EQ(msgGetThreadByName("app_sipClient3"), 0u);

    EXPECT_EQ(ui.count(kGetWorkStatus), 2);
    EXPECT_EQ(autop.count(kAutopState), 1);
    const std::string output = group.output("sipua");
    for (const char* line : {"ANY <0+emerg > [SIP] UA Build:[ (", "[SIP] sip phone type is:2",
                             "[SIP] ui thread is up and can handle message, sip begin to run....",
                             "[SIP] autop config is finish, sip begin to run....",
                             "Registration Surge Prevention = 0 s"})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;

    msgBroadpostThreadMsg(kUpdateFirmware, 0, 0);
    const auto status = group.process("sipua").wait(milliseconds(10000));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exited());
    EXPECT_EQ(status->code(), 0);
}

#if defined(__SANITIZE_ADDRESS__)
// The program started up to its message loop and ended by the exit message or SIGTERM; the group
// fails the test on a sanitizer report of the program.
void run_and_end(bool leak_one, bool by_signal) {
    support::PhoneRoot root({
        {"/config/system/system.ini",
         "[REGSURGE]\nUIThreadSyncTime=10\nCheckAutopResultBeforRegister=10\nRegSurgePrevention=0\n"},
        {"/config/user/voip/sipAccount0.cfg", "[account]\nenable=1\n[sipserver1]\nserver=127.0.0.1\n"},
        {"/proc/hwversion", "10.0.0.1\n"},
    });
    support::QueueStub ui(root, "app_ziRazod");
    ui.answer(kGetWorkStatus, 1);
    support::QueueStub autop(root, "app_AutoProvision");
    autop.answer(kAutopState, 1);
    support::ProcessGroup group(root);
    std::vector<std::string> environment;
    if (leak_one) environment.push_back("SIPUA_TEST_LEAK=1");
    group.start("sipua", SIPUA_PROGRAM, {"-m", "stdout", "-l", "any=6"}, environment);
    ASSERT_TRUE(group.wait_for_queue("sipua", "app_sipServer")) << group.output("sipua");
    ASSERT_TRUE(support::wait_until(
        [&] { return group.output("sipua").find("SIP_MSG_REGISTRATION_START") != std::string::npos; },
        milliseconds(20000)))
        << group.output("sipua");
    if (by_signal)
        ::kill(group.process("sipua").pid(), SIGTERM);
    else
        msgBroadpostThreadMsg(kUpdateFirmware, 0, 0);
    ASSERT_TRUE(group.process("sipua").wait(milliseconds(20000)).has_value());
}

// The sanitizer build checks for leaks before it ends, both ways; a clean run reports nothing,
// the test switch's one leaked allocation is reported.
TEST(SipuaProcess, LeakCheckRunsAtTheExitMessageAndOnSigterm) {
    run_and_end(false, false);
    run_and_end(false, true);
    EXPECT_NONFATAL_FAILURE(run_and_end(true, false), "ERROR: LeakSanitizer");
    EXPECT_NONFATAL_FAILURE(run_and_end(true, true), "ERROR: LeakSanitizer");
}
#endif

}  // namespace
