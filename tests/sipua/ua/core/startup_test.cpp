// The start-up waits: the phone application, the provisioning program, the start and surge
// delays, the local-address poll and the REGSURGE settings that drive them.
#include <gtest/gtest.h>

#include <cstring>

#include "core_fixture.h"
#include "slog/slog.h"
#include "support/queue_stub.h"
#include "ua/core/sipua_util_account.h"

namespace core_test {
namespace {

// Runs the start-up waits against stub message queues, with pauses recorded in a list instead of
// being judged by the clock. Single waits are tested first for their answers, try limits and
// pauses, then the combined start-up, which reads its limits from the REGSURGE section and polls
// for a local address. Hooks replace the address reader, the log level and the loaders, and share
// namespace-level variables that a test sets before it starts.
constexpr MSGID kGetWorkStatus = 0x30007;
constexpr MSGID kAutopState = 0xB0009;

using StartupTest = CoreTest;

// Any answer but -1 ends the wait, so the 0 of the third request counts as success. Two refusals
// lower the remaining tries from 60 to 59 and then 58.
TEST_F(StartupTest, PhoneUiWaitEndsOnTheFirstAnswerThatIsNotMinusOne) {
    support::QueueStub ui(root_, "app_ziRazod");
    ui.answer(kGetWorkStatus, [](const support::QueueMessage&, int nth) -> LRESULT { return nth >= 3 ? 0 : -1; });
    EXPECT_EQ(sipua_main_wait_phone_ui(60), 1);
    ASSERT_EQ(ui.count(kGetWorkStatus), 3);
    const support::QueueMessage sent = ui.messages().front();
    EXPECT_EQ(sent.wparam, 0);
    EXPECT_EQ(sent.lparam, 1);
    EXPECT_EQ(LogRecorder::count("[SIP] ui thread is up and can handle message, sip begin to run....\n"), 1);
    EXPECT_EQ(LogRecorder::count("[SIP] wait for ui thread sync, max wait for 59 s....\n"), 1);
    EXPECT_EQ(LogRecorder::count("[SIP] wait for ui thread sync, max wait for 58 s....\n"), 1);
    EXPECT_TRUE(sleeps_.empty()) << "a refused try does not pause";
}

// The stub would answer at once, so the count of zero shows that the limit is tested before the
// first request.
TEST_F(StartupTest, PhoneUiWaitWithZeroTriesSendsNothing) {
    support::QueueStub ui(root_, "app_ziRazod");
    ui.answer(kGetWorkStatus, 1);
    EXPECT_EQ(sipua_main_wait_phone_ui(0), 0);
    EXPECT_EQ(ui.count(kGetWorkStatus), 0);
}

// No stub is created, so neither queue exists. Each failed try pauses 1000 ms for the phone
// application and 3000 ms for provisioning, which gives two short entries and three long ones.
TEST_F(StartupTest, AnUnknownQueueCostsAPausePerTry) {
    EXPECT_EQ(sipua_main_wait_phone_ui(2), 0);
    EXPECT_EQ(sipua_main_wait_autop(3), 0);
    EXPECT_EQ(sleeps_, (std::vector<int>{1000, 1000, 3000, 3000, 3000}));
}

TEST_F(StartupTest, AutopWaitNeedsExactlyOne) {
    support::QueueStub autop(root_, "app_AutoProvision");
    autop.answer(kAutopState, 2);
    EXPECT_EQ(sipua_main_wait_autop(5), 0);
    EXPECT_EQ(autop.count(kAutopState), 5) << "at most the number of tries";
    EXPECT_EQ(autop.messages().front().lparam, 0);
    EXPECT_EQ(LogRecorder::count("[SIP] wait for auto provision config finish, max wait for 0 s....\n"), 1);

    // The request number runs on when the answer is replaced. Five were used by the first wait, so
    // number 7 is the second try of this one.
    autop.answer(kAutopState, [](const support::QueueMessage&, int nth) -> LRESULT { return nth == 7 ? 1 : 0; });
    EXPECT_EQ(sipua_main_wait_autop(5), 1);
    EXPECT_EQ(autop.count(kAutopState), 7);
    EXPECT_EQ(LogRecorder::count("[SIP] autop config is finish, sip begin to run....\n"), 1);
}

TEST_F(StartupTest, StartAndSurgeDelays) {
    sipua_main_start_delay(0);
    sipua_main_start_delay(-2);
    EXPECT_TRUE(sleeps_.empty());
    sipua_main_start_delay(2);
    EXPECT_EQ(sleeps_, (std::vector<int>{2000}));
    EXPECT_EQ(LogRecorder::count("[SIP] SIP run after 2 s\n"), 1);

    sleeps_.clear();
    EXPECT_EQ(sipua_main_surge_delay(0), 0);
    EXPECT_EQ(sipua_main_surge_delay(-5), 0);
    EXPECT_TRUE(sleeps_.empty()) << "no limit, no delay";
    EXPECT_EQ(LogRecorder::count("Registration Surge Prevention"), 0);
    // The delay lies below the limit, so a limit of 1 leaves only 0. That result is still logged,
    // unlike a limit of zero or less.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sipua_main_surge_delay(1), 0);
    EXPECT_EQ(LogRecorder::count("Registration Surge Prevention = 0 s\n"), 5);
    // The delay varies from call to call, so only its range is checked, along with the pause being
    // the same number of seconds in milliseconds. A delay of 0 must be recorded as a pause too.
    for (int i = 0; i < 20; ++i) {
        const int delay = sipua_main_surge_delay(10);
        EXPECT_GE(delay, 0);
        EXPECT_LT(delay, 10);
        EXPECT_EQ(sleeps_.back(), delay * 1000);
    }
}

// The local-address reader answers from a script: -1 until the given call.
int g_addr_calls = 0;
// Number of the first call that succeeds: with 3 the first two calls fail, and with 0 or 1 none
// does.
int g_addr_found_at = 0;
// The output is cleared before the failure return, so a failed poll leaves no old address behind.
int scripted_local_addr(sipua_local_addr_t* out) {
    *out = sipua_local_addr_t{};
    if (++g_addr_calls < g_addr_found_at) return -1;
    out->flags = SIPUA_LOCAL_ADDR_IPV4;
    std::strcpy(out->ipv4, "127.0.0.9");
    std::strcpy(out->ipv6, "::1");
    return 0;
}

// The limits come from the file: two requests to the phone application, one to provisioning, and a
// start delay of one second. The address script then fails twice, with 3000 ms after each failure.
TEST_F(StartupTest, WaitsUseTheRegsurgeSettingsAndPollTheAddressUntilOneAppears) {
    root_.write("/config/system/system.ini",
                "[REGSURGE]\nUIThreadSyncTime=2\nCheckAutopResultBeforRegister=1\niSOLDelayToRun=1\n");
    support::QueueStub ui(root_, "app_ziRazod");
    support::QueueStub autop(root_, "app_AutoProvision");
    g_addr_calls = 0;
    g_addr_found_at = 3;
    sipua_main_hooks()->get_local_addr = scripted_local_addr;
    sipua_main_startup_waits();
    EXPECT_EQ(ui.count(kGetWorkStatus), 2);
    EXPECT_EQ(autop.count(kAutopState), 1);
    EXPECT_EQ(sleeps_, (std::vector<int>{1000, 3000, 3000})) << "start delay, then two address polls";
    EXPECT_EQ(g_addr_calls, 3);
    EXPECT_STREQ(sipua_main_local_addr()->ipv4, "127.0.0.9");
}

TEST_F(StartupTest, WithoutTheSystemSettingsNothingIsAwaited) {
    support::QueueStub ui(root_, "app_ziRazod");
    g_addr_calls = 0;
    // The first address poll succeeds, so any recorded pause would have to come from the other
    // waits.
    g_addr_found_at = 1;
    sipua_main_hooks()->get_local_addr = scripted_local_addr;
    sipua_main_startup_waits();
    EXPECT_EQ(ui.count(kGetWorkStatus), 0);
    EXPECT_TRUE(sleeps_.empty());

    root_.write("/config/system/system.ini", "[REGSURGE]\n");
    ui.answer(kGetWorkStatus, 1);
    sipua_main_startup_waits();
    EXPECT_EQ(ui.count(kGetWorkStatus), 1) << "UIThreadSyncTime defaults to 60 tries when the file exists";
}

int g_log_level = -1;
int g_loads = 0;
// -1 means the key table hook has not run. The hook stores the start-up flag as it stands at that
// moment, which shows that the flag is set before the key table is loaded.
int g_startup_flag_at_key_load = -1;

// The three runs separate the sources of the log level. An unset level is stored as 5 and applied,
// a stored 7 is applied as it is, and with argument 1 the level already set for all modules stays
// at 3.
TEST_F(StartupTest, StartupDetectsThePhoneTypeAndAppliesTheLogLevel) {
    root_.write("/proc/hwversion", "10.0.0.1\n");
    g_addr_found_at = 0;
    sipua_main_hooks_t* hooks = sipua_main_hooks();
    hooks->get_local_addr = scripted_local_addr;
    hooks->load_phone_context = [] { ++g_loads; };
    hooks->phone_log_level = [] { return g_log_level; };
    hooks->set_phone_log_level = [](int level) { g_log_level = level; };
    hooks->load_key_table = [] { g_startup_flag_at_key_load = sipua_main_hooks()->startup_complete(); };

    g_log_level = -1;
    sipua_main_startup(0);
    EXPECT_EQ(sipua_phone_type, 2);
    EXPECT_EQ(LogRecorder::count("[SIP] sip phone type is:2\n"), 1);
    EXPECT_EQ(g_loads, 1);
    EXPECT_EQ(g_log_level, 5) << "an unset level becomes 5";
    EXPECT_EQ(slog_get_level(SLOG_MODULE_DNS), 5);
    EXPECT_EQ(g_startup_flag_at_key_load, 1);

    g_log_level = 7;
    sipua_main_startup(0);
    EXPECT_EQ(slog_get_level(SLOG_MODULE_MEM), 7);
    slog_set_level(SLOG_MODULE_ANY, 3);
    sipua_main_startup(1);
    EXPECT_EQ(slog_get_level(SLOG_MODULE_MEM), 3) << "a level list of the command line is kept";
    // The phone type is a global that start-up changed to 2, so it is put back for the tests that
    // follow.
    sipua_phone_type = 0;
}

}  // namespace
}  // namespace core_test
