// Messages of the main thread "app_sipServer": expansion-module changes, configuration areas,
// the local-address check and the fan-outs to the account workers.
#include <net/if_arp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <utility>

#include "core_fixture.h"
#include "iface_fixture.h"
#include "ua/dns/dnsutils.h"

namespace core_test {
namespace {

constexpr MSGID kConfigChange = 0x10007;
constexpr MSGID kUpdateFirmware = 0x10009;
constexpr MSGID kExtChange = 0x10012;
constexpr MSGID kQueryBlfStatus = 0x4000E;
constexpr MSGID kQueryPnpState = 0x40019;
// These two ids are the ones the workers receive. A BLF query arrives as kQueryBlfStatus and goes
// on under the first of them, whereas a PNP query keeps its own id.
constexpr MSGID kBlfListStatusUpdate = 0x80000005;
constexpr MSGID kNetworkChanged = 0x80000008;
// The first timer drives the periodic check; the second is armed for 800 ms when that check sees a
// difference.
constexpr WPARAM kLocalAddrTimer = 6533;
constexpr WPARAM kLocalAddrConfirmTimer = 65330;

// Calls of the hooks, by name.
std::vector<std::string> g_calls;
// -1 stands for no key table.
int g_exp_count = -1;
LPARAM g_phone_lock = 0;
// What the address hooks report: 0 for no change, otherwise the address family that goes to the
// workers.
int g_family = 0;

// The test thread's timer calls, taken from the base library: (id, interval), -1 for a kill.
std::thread::id g_timer_thread;
std::vector<std::pair<uintptr_t, int>> g_timers;
// Calls from other threads are turned down with -1 and not recorded. Only the test thread
// therefore touches g_timers, which needs no lock.
int take_timer_set(uintptr_t id, int interval_ms) {
    if (std::this_thread::get_id() != g_timer_thread) return -1;
    g_timers.emplace_back(id, interval_ms);
    return 1;
}
int take_timer_kill(uintptr_t id) {
    if (std::this_thread::get_id() != g_timer_thread) return -1;
    g_timers.emplace_back(id, -1);
    return 1;
}
constexpr orvx_timer_hooks kTimerHooks = {take_timer_set, take_timer_kill};
using TimerCalls = std::vector<std::pair<uintptr_t, int>>;
// Tests compare the whole list, so an extra or repeated timer call fails as well as a missing one.
const TimerCalls kConfirmArmed = {{kLocalAddrConfirmTimer, 800}};
const TimerCalls kConfirmKilled = {{kLocalAddrConfirmTimer, -1}};

// Fixture that replaces the main thread's hooks with recorders and hands messages straight to its
// handler. Hook and timer results can be checked as soon as deliver() returns, while messages to
// the workers arrive on other threads and are read through received().
class MainThreadTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // The globals outlive a test, so each one starts from known values. The hooks below
        // capture nothing and can reach the test only through these globals.
        g_calls.clear();
        g_exp_count = -1;
        g_phone_lock = 0;
        g_family = 0;
        sipua_main_hooks_t* hooks = sipua_main_hooks();
        hooks->reload_phone_context = [] { g_calls.push_back("phone context"); };
        hooks->reload_key_table = [] { g_calls.push_back("key table"); };
        hooks->key_table_exp_count = [] { return g_exp_count; };
        hooks->set_key_table_exp_count = [](int count) { g_exp_count = count; };
        hooks->set_phone_lock = [](LPARAM value) {
            g_calls.push_back("phone lock");
            g_phone_lock = value;
        };
        hooks->blf_post_key_status = [] { g_calls.push_back("blf status"); };
        // Both address hooks answer from g_family, so the yes-or-no answer and the reported family
        // always agree.
        hooks->local_addr_differs = [](const sipua_local_addr_t*) { return g_family != 0 ? 1 : 0; };
        hooks->local_addr_changed = [](sipua_local_addr_t*) { return g_family; };
        // The list and the thread id are set before the hooks go in, because the hooks use both.
        g_timers.clear();
        g_timer_thread = std::this_thread::get_id();
        orvx_set_timer_hooks(&kTimerHooks);
    }
    void TearDown() override {
        // Taken out before the base teardown, so that timer calls made there no longer reach the
        // recorder.
        orvx_set_timer_hooks(nullptr);
        CoreTest::TearDown();
    }

    // The timer calls since the last look.
    static TimerCalls timers() { return std::exchange(g_timers, {}); }

    // Runs the handler on the calling thread without a queue, so its work is finished on return.
    static LRESULT deliver(MSGID id, WPARAM wparam, LPARAM lparam) {
        auto msg = message(id, wparam, lparam);
        return sipua_main_thread_on_message(msg);
    }

    // Messages of one id that each of the workers got.
    static std::vector<support::QueueMessage> received(int index, MSGID id) {
        // The worker is synchronised first, since it collects its messages on its own thread. The
        // result covers all messages of that id so far, not just new ones, which is why callers
        // compare sizes or look at the last entry.
        TestWorkers::sync(index);
        std::vector<support::QueueMessage> found;
        for (const support::QueueMessage& msg : TestWorkers::messages(index))
            if (msg.id == id) found.push_back(msg);
        return found;
    }
};

// Known, unknown and ignored messages give the same answer, so the return value does not tell
// whether a message was handled. No worker is launched here, so the fan-outs must also cope with
// none.
TEST_F(MainThreadTest, EveryMessageIsAnsweredMinusOne) {
    const struct {
        MSGID id;
        WPARAM wparam;
        LPARAM lparam;
    } cases[] = {{TM_IDLE, 0, 0},           {TM_INIT, 0, 0},         {TM_TIMER, 77, 0},         {kConfigChange, 99, 0},
                 {kExtChange, 0, -1},       {kQueryBlfStatus, 0, 0}, {kQueryPnpState, 0, 0},    {0x12345, 1, 2},
                 {TM_TIMER, kLocalAddrTimer, 0}, {TM_TIMER, kLocalAddrConfirmTimer, 0}};
    for (const auto& c : cases) EXPECT_EQ(deliver(c.id, c.wparam, c.lparam), -1) << std::hex << c.id;
}

TEST_F(MainThreadTest, ReceivedMessagesAreLoggedExceptLoopMessages) {
    deliver(kConfigChange, 99, -1);
    deliver(kQueryPnpState, 0, 0);
    deliver(TM_TIMER, 77, 0);
    deliver(TM_IDLE, 0, 0);
    EXPECT_EQ(LogRecorder::count("[SIP] Main Recv:[0x00010007] wParam:(0x0063),lParam:(0xffffffff) BROAD_MSG_CONFIG_CHANGE"), 1);
    EXPECT_EQ(LogRecorder::count("[SIP] Main Recv:[0x00040019]wParam:(0x0000),lParam:(0x0000) SIP_MSG_QUERY_PNP_STATE"), 1);
    // Two lines for four messages: the timer and idle messages left none. The two expected texts
    // above differ in spacing and must match exactly.
    EXPECT_EQ(LogRecorder::count("Main Recv"), 2);
}

// Starting from 2, a report of -1 is logged but reloads nothing, and 2 is no change. Only 3
// reloads the table and becomes the stored count. With the stored count at -1, a report of 1 is
// ignored too, so the list of calls stays at one.
TEST_F(MainThreadTest, ExpansionModuleChangeReloadsTheKeyTableOnlyForANewCount) {
    g_exp_count = 2;
    deliver(kExtChange, 0, -1);
    deliver(kExtChange, 0, 2);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(LogRecorder::count("[SIP] before exp number = [2], now exp number = [-1]\n"), 1);
    deliver(kExtChange, 0, 3);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"key table"}));
    EXPECT_EQ(g_exp_count, 3);
    g_exp_count = -1;  // no key table
    deliver(kExtChange, 0, 1);
    EXPECT_EQ(g_calls.size(), 1u);
}

// Each area reaches at most one hook. The value 7 is sent with all of them, but only the phone
// lock hook stores it. Area 44 calls no hook and is checked after the loop through its effect on
// the DNS options, where 7 seconds become 7000 ms.
TEST_F(MainThreadTest, ConfigurationAreas) {
    const struct {
        WPARAM area;
        const char* call;  // null: nothing
    } cases[] = {{2, "phone context"}, {9, "phone context"}, {17, "phone context"}, {28, "phone context"},
                 {37, "phone context"}, {10, "key table"},   {25, "key table"},     {20, "phone lock"},
                 {44, nullptr},         {1, nullptr},        {43, nullptr},         {-1, nullptr}};
    root_.write("/config/system/system.ini", "[DNS]\nDnsTimeout=7\nDnsTries=1\n");
    for (const auto& c : cases) {
        g_calls.clear();
        deliver(kConfigChange, c.area, 7);
        if (c.call == nullptr) {
            EXPECT_TRUE(g_calls.empty()) << c.area;
        } else {
            EXPECT_EQ(g_calls, (std::vector<std::string>{c.call})) << c.area;
        }
    }
    EXPECT_EQ(g_phone_lock, 7);
    int timeout_ms = 0, tries = 0;  // area 44 read the DNS settings
    dnsutils_get_options(&timeout_ms, &tries);
    EXPECT_EQ(timeout_ms, 7000);
    EXPECT_EQ(tries, 1);
    // The DNS options are not part of the fixture, so they are set again here to keep 7000 ms and
    // one try out of later tests.
    dnsutils_set_options(3000, 3);
}

// The periodic check only arms the confirmation; the confirmation, once, tells the workers.
TEST_F(MainThreadTest, AddressChangeReachesWorkersZeroToSixteen) {
    // Worker 17 is the first index beyond the range and must receive nothing.
    for (int index : {0, 5, 16, 17}) TestWorkers::launch(index);
    g_family = 0;
    deliver(TM_TIMER, kLocalAddrTimer, 0);
    EXPECT_TRUE(timers().empty()) << "no change, nothing to confirm";
    EXPECT_TRUE(received(0, kNetworkChanged).empty());

    const struct {
        int family;
    } changes[] = {{10}, {2}};  // IPv6 only, then both (IPv4 wins)
    for (const auto& change : changes) {
        sleeps_.clear();
        g_family = change.family;
        // Messages from the previous round are still in the list, so the test compares with the
        // count before this round.
        const size_t before = received(0, kNetworkChanged).size();
        deliver(TM_TIMER, 99, 0);
        EXPECT_EQ(received(0, kNetworkChanged).size(), before) << "other timer ids do nothing";
        deliver(TM_TIMER, kLocalAddrTimer, 0);
        EXPECT_EQ(timers(), kConfirmArmed);
        EXPECT_EQ(received(0, kNetworkChanged).size(), before) << "not before the confirmation";
        EXPECT_TRUE(sleeps_.empty()) << "the check does not wait";
        deliver(TM_TIMER, kLocalAddrConfirmTimer, 0);
        // The confirmation stops its own timer, so it runs once for each time it is armed.
        EXPECT_EQ(timers(), kConfirmKilled);
        for (int index : {0, 5, 16}) {
            const auto got = received(index, kNetworkChanged);
            ASSERT_FALSE(got.empty()) << index;
            EXPECT_EQ(got.back().wparam, change.family);
            EXPECT_EQ(got.back().lparam, 0);
        }
        EXPECT_TRUE(received(17, kNetworkChanged).empty());
        // Indexes 0 to 16 are in range, but only 0, 5 and 16 are running, hence three waits and
        // not seventeen.
        EXPECT_EQ(sleeps_, (std::vector<int>{1000, 1000, 1000})) << "one second after each post";
    }
}

// The range here ends at 17, one further than for an address change, so worker 18 is the one that
// must stay without a message.
TEST_F(MainThreadTest, BlfQueryReachesWorkersZeroToSeventeen) {
    for (int index : {0, 17, 18}) TestWorkers::launch(index);
    deliver(kQueryBlfStatus, 0, 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"blf status"}));
    for (int index : {0, 17}) {
        const auto got = received(index, kBlfListStatusUpdate);
        ASSERT_EQ(got.size(), 1u) << index;
        EXPECT_EQ(got[0].wparam, 0);
        EXPECT_EQ(got[0].lparam, 0);
    }
    EXPECT_TRUE(received(18, kBlfListStatusUpdate).empty());
}

// Each worker gets its own index as wparam, with -1 as lparam. The range includes 18, the widest
// of the three fan-outs.
TEST_F(MainThreadTest, PnpQueryReachesWorkersEighteenDownToZero) {
    for (int index : {0, 9, 18, 19}) TestWorkers::launch(index);
    deliver(kQueryPnpState, 0, 0);
    for (int index : {0, 9, 18}) {
        const auto got = received(index, kQueryPnpState);
        ASSERT_EQ(got.size(), 1u) << index;
        EXPECT_EQ(got[0].wparam, index);
        EXPECT_EQ(got[0].lparam, -1);
    }
    EXPECT_TRUE(received(19, kQueryPnpState).empty());
}

// The program's own check reads the interfaces: a change that still stands at the confirmation
// reaches the workers with its family and the main thread keeps the new address; one that is
// gone by then does nothing.
TEST_F(MainThreadTest, ProgramAddressCheckFollowsTheInterfaces) {
    FakeInterfaces interfaces(root_);
    FakeInterfaces::ifaces()["eth0"] = {kUp, ARPHRD_ETHER, "127.0.0.5", {}};
    interfaces.write_dev({"eth0"});
    // The reset removes the fixture's recorders so that the real address check runs. The test
    // worker entry and a sleep that returns at once are then put back, because the reset dropped
    // those as well.
    sipua_main_reset_hooks();
    sipua_main_hooks()->worker_entry = TestWorkers::entry;
    sipua_main_hooks()->sleep_ms = [](int) {};
    // The startup step records the first address, against which later checks compare. The timer
    // calls made up to that point are thrown away below.
    sipua_main_startup_waits();
    EXPECT_STREQ(sipua_main_local_addr()->ipv4, "127.0.0.5");
    timers();
    TestWorkers::launch(0);

    deliver(TM_TIMER, kLocalAddrTimer, 0);
    EXPECT_TRUE(timers().empty()) << "unchanged";
    // The address is written as 32 hex digits without colons, and is reported later as fd00::2.
    // IPv4 stays the same, so this change is announced with family 10.
    interfaces.write_inet6({{"fd000000000000000000000000000002", 0x00, "eth0"}});
    deliver(TM_TIMER, kLocalAddrTimer, 0);
    EXPECT_EQ(timers(), kConfirmArmed);
    EXPECT_STREQ(sipua_main_local_addr()->ipv6, "::1") << "kept until confirmed";
    deliver(TM_TIMER, kLocalAddrConfirmTimer, 0);
    EXPECT_EQ(timers(), kConfirmKilled);

    FakeInterfaces::ifaces()["eth0"].ipv4 = "127.0.0.7";  // back before the confirmation
    deliver(TM_TIMER, kLocalAddrTimer, 0);
    FakeInterfaces::ifaces()["eth0"].ipv4 = "127.0.0.5";
    deliver(TM_TIMER, kLocalAddrConfirmTimer, 0);
    EXPECT_EQ(timers(), (TimerCalls{{kLocalAddrConfirmTimer, 800}, {kLocalAddrConfirmTimer, -1}}));

    FakeInterfaces::ifaces()["eth0"].ipv4 = "127.0.0.6";
    deliver(TM_TIMER, kLocalAddrTimer, 0);
    deliver(TM_TIMER, kLocalAddrConfirmTimer, 0);
    const auto got = received(0, kNetworkChanged);
    // Three timers were armed but only two changes lasted: first the IPv6 address with 10, then
    // the IPv4 address with 2.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].wparam, 10);
    EXPECT_EQ(got[1].wparam, 2);
    EXPECT_EQ(LogRecorder::count("Local IP Changed from ::1 to fd00::2!\n"), 1);
    EXPECT_EQ(LogRecorder::count("Local IP Changed from 127.0.0.5 to 127.0.0.6!\n"), 1);
    EXPECT_EQ(LogRecorder::count("127.0.0.7"), 0);
    EXPECT_STREQ(sipua_main_local_addr()->ipv4, "127.0.0.6");
    EXPECT_STREQ(sipua_main_local_addr()->ipv6, "fd00::2");
}

using MainThreadDeathTest = MainThreadTest;

TEST_F(MainThreadDeathTest, FirmwareUpdateEndsTheProcessWithZero) {
    // The process exit is observed in a child process. The threadsafe style starts the test
    // program anew for it instead of continuing from a plain fork, which matters in a program that
    // runs several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(deliver(kUpdateFirmware, 0, 0), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace core_test
