// The watchdog feeder on its own thread: the feeding period, number and idle tick each setting
// gives (the feed timer's interval seen through the base library's timer hook, the idle tick as
// the thread's reply), the section monitor restarting the feeding when another process writes the
// settings, the close message, a second start, the stop, and feeding while the main thread hangs.
#include "WatchDog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boardctl_sim.h"
#include "logsink.h"
#include "orv_registry_monitor.h"
#include "support/app_host.h"
#include "support/phone_root.h"
#include "support/process_group.h"
#include "support/wait.h"
#include "units_fixture.h"

namespace {

using namespace std::chrono_literals;
using ORV_MsgQueueHelper::chMsgProcesser;
using ORV_MsgQueueHelper::chProcessLocal;
using ORV_MsgQueueHelper::chThreadLocal;
using ORV_MsgQueueHelper::MsgHandler;
using ORV_MsgQueueHelper::msgObject;

constexpr char kQueue[] = "app_WatchDog";
constexpr char kSettings[] = "/config/system/system.ini";
constexpr int kKill = -1;

// The feed timer's calls made on the watchdog thread: the interval of each set, kKill for a kill.
// While `stand_in` is set no base-library timer runs (the test delivers the expiries itself).
std::mutex g_mutex;
std::vector<int> g_timer_calls;
bool g_stand_in = true;

bool on_watchdog_thread() {
    const chThreadLocal* thread = chProcessLocal::GetCurrentLocalThread();
    return thread != nullptr && std::string(thread->GetThreadName()) == kQueue;
}
int record_set(uintptr_t, int interval_ms) {
    if (!on_watchdog_thread()) return -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_timer_calls.push_back(interval_ms);
    return g_stand_in ? 1 : -1;
}
int record_kill(uintptr_t) {
    if (!on_watchdog_thread()) return -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_timer_calls.push_back(kKill);
    return g_stand_in ? 1 : -1;
}
constexpr orvx_timer_hooks kTimerHooks = {record_set, record_kill};

// Counts the changes of a section that a monitor of the main thread reports.
class SectionChanges : public chMsgProcesser {
public:
    int OnChange(msgObject&) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++changes_;
        return 1;
    }
    int changes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return changes_;
    }

private:
    std::mutex mutex_;
    int changes_ = 0;
};

class WatchDogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("PHONE_LOG_OUTPUT", "none", 1);
        logsinkx_reset();
        settings("0", "3");
        boardx::clear_journal();
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_timer_calls.clear();
            g_stand_in = true;
        }
        orvx_set_timer_hooks(&kTimerHooks);
        log_ = std::make_unique<units_test::UnitsLog>();
        host_ = std::make_unique<support::AppHost>(root_);
    }
    void TearDown() override {
        stop();
        host_.reset();
        orvx_set_timer_hooks(nullptr);
        log_.reset();
        ::unsetenv("PHONE_LOG_OUTPUT");
        logsinkx_reset();
    }

    void settings(const std::string& enable, const std::string& time, const std::string& more = "") {
        root_.write(kSettings, "[WatchDog]\nEnableWatchDog=" + enable + "\nWatchDogTime=" + time + "\n" + more);
    }
    // The settings as another process writes them (a whole new file put in place).
    void settings_from_another_process(const std::string& content) {
        static int writes = 0;
        const std::string name = "writer" + std::to_string(++writes);
        const std::string path = root_.path(kSettings);
        group_.start(name, "/bin/sh",
                     {"-c", "printf '%s' \"$1\" > \"$2.new\" && mv \"$2.new\" \"$2\"", "sh", content, path});
        const auto status = group_.process(name).wait(10000ms);
        ASSERT_TRUE(status && status->exited() && status->code() == 0) << group_.output(name);
    }

    void start() { host_->run([] { CWatchDog::CreateWatchDogThread(); }); }
    void stop() { host_->run([] { CWatchDog::DestoryWatchDogThread(); }); }
    static HTHREAD queue() { return msgGetThreadByName(kQueue); }
    static CWatchDog* thread() { return dynamic_cast<CWatchDog*>(chProcessLocal::GetLocalThreadByName(kQueue)); }

    // The thread's answer to its idle tick; everything queued for it before has been handled.
    static LRESULT idle_reply() { return msgSendMsgToThread(queue(), TM_IDLE, 0, 0); }
    // One expiry of the feed timer delivered on the thread.
    static void expire() {
        CWatchDog* watchdog = thread();
        ASSERT_NE(watchdog, nullptr);
        ASSERT_TRUE(
            watchdog->SendProxyMessage(TM_TIMER, 0, 0, watchdog, static_cast<MsgHandler>(&CWatchDog::OnTimerOut)));
        idle_reply();
    }

    static std::vector<int> timer_calls() {
        std::lock_guard<std::mutex> lock(g_mutex);
        return g_timer_calls;
    }
    static void forget_timer_calls() {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_timer_calls.clear();
    }
    // The intervals fed so far, and the closes.
    static std::vector<int> feeds() {
        std::vector<int> intervals;
        for (const boardx::JournalEntry& entry : boardx::journal())
            if (entry.call == "feed_watch_dog") intervals.push_back(std::stoi(entry.field("interval")));
        return intervals;
    }
    static int closes() {
        int count = 0;
        for (const boardx::JournalEntry& entry : boardx::journal()) count += entry.call == "close_watch_dog" ? 1 : 0;
        return count;
    }
    int updates(int interval) const {
        return log_->count("Update WatchDog Interval(" + std::to_string(interval) + ").\n");
    }

    support::PhoneRoot root_;
    support::ProcessGroup group_{root_};
    std::unique_ptr<units_test::UnitsLog> log_;
    std::unique_ptr<support::AppHost> host_;
};

TEST_F(WatchDogTest, EachSettingGivesItsFeedingPeriodNumberAndIdleTick) {
    const struct {
        const char* enable;
        const char* time;
        int interval;  // 0: closed
    } cases[] = {
        {"1", "20", 15},          {"1", "3", 3}, {"1", "1", 1}, {"1", "0", 0}, {"1", "-4", 0}, {"0", "9", 0},
        {"1", "99999999999", 15},  // read as the target's 32-bit int
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.enable) + " " + c.time);
        settings(c.enable, c.time);
        boardx::clear_journal();
        log_->clear();
        forget_timer_calls();
        start();
        const LRESULT idle = idle_reply();
        EXPECT_EQ(updates(c.interval), 1);
        if (c.interval > 0) {
            EXPECT_EQ(timer_calls(), std::vector<int>{c.interval * 300});
            EXPECT_EQ(idle, c.interval * 250);
            EXPECT_EQ(closes(), 0);
            EXPECT_EQ(log_->count("Close WatchDog!\n"), 0);
        } else {
            EXPECT_EQ(timer_calls(), std::vector<int>{kKill});
            EXPECT_EQ(idle, 1000);
            EXPECT_EQ(closes(), 1);
            EXPECT_EQ(log_->count("Close WatchDog!\n"), 1);
        }
        expire();
        EXPECT_EQ(feeds(), c.interval > 0 ? std::vector<int>{c.interval} : std::vector<int>{}) << "the number, not ms";
        stop();
        EXPECT_EQ(queue(), 0u);
        EXPECT_EQ(closes(), c.interval > 0 ? 0 : 1) << "stopping the thread does not close the watchdog";
    }
}

// No message reaches the thread: the section monitor brings the change; another section's change
// brings nothing.
TEST_F(WatchDogTest, AnotherProcessSwitchingTheFeedingOnRestartsIt) {
    // A monitor of the main thread shows when the other section's change has been seen.
    SectionChanges other;
    std::unique_ptr<ORV_RegistryHelper::chRegistryMonitor> monitor;
    host_->run([&] {
        monitor = std::make_unique<ORV_RegistryHelper::chRegistryMonitor>();
        monitor->MonitorSection(kSettings, "Other", &other, static_cast<MsgHandler>(&SectionChanges::OnChange));
    });
    start();
    idle_reply();
    ASSERT_EQ(updates(0), 1);
    forget_timer_calls();

    settings_from_another_process("[WatchDog]\nEnableWatchDog=0\nWatchDogTime=3\n[Other]\nkey=1\n");
    ASSERT_TRUE(support::wait_until([&] { return other.changes() == 1; }, 10000ms));
    idle_reply();
    EXPECT_EQ(updates(0), 1) << "another section";
    EXPECT_TRUE(timer_calls().empty());

    settings_from_another_process("[WatchDog]\nEnableWatchDog=1\nWatchDogTime=3\n[Other]\nkey=1\n");
    ASSERT_TRUE(support::wait_until([] { return !timer_calls().empty(); }, 10000ms));
    EXPECT_EQ(timer_calls(), std::vector<int>{900});
    EXPECT_EQ(updates(3), 1);
    expire();
    EXPECT_EQ(feeds(), std::vector<int>{3});
    host_->run([&] { monitor.reset(); });
}

TEST_F(WatchDogTest, TheCloseMessageClosesUntilTheNextSettingsChange) {
    settings("1", "3");
    start();
    idle_reply();
    CWatchDog* first = thread();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(msgPostMsgToThread(queue(), WATCHDOG_MSG_CLOSE, 0, 0), 1);
    idle_reply();
    EXPECT_EQ(log_->count("Close WatchDog!\n"), 1);
    EXPECT_EQ(closes(), 1);
    EXPECT_EQ(timer_calls(), (std::vector<int>{900, kKill}));
    expire();
    EXPECT_TRUE(feeds().empty()) << "closed: an expiry still due feeds nothing";

    start();  // a second start creates nothing
    idle_reply();
    EXPECT_EQ(thread(), first);
    EXPECT_EQ(updates(3), 1);

    forget_timer_calls();
    settings("1", "4");
    ASSERT_TRUE(support::wait_until([] { return !timer_calls().empty(); }, 10000ms));
    EXPECT_EQ(timer_calls(), std::vector<int>{1200});
    expire();
    EXPECT_EQ(feeds(), std::vector<int>{4});

    stop();
    EXPECT_EQ(queue(), 0u);
    EXPECT_EQ(closes(), 1) << "stopping leaves the watchdog open";
}

// The base library's timer feeds on the watchdog thread while the main thread is blocked; the
// periods between the feeds are printed, not judged.
TEST_F(WatchDogTest, FeedingGoesOnWhileTheMainThreadIsBlocked) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_stand_in = false;
    }
    settings("1", "1");
    start();
    host_->run([] { support::wait_until([] { return feeds().size() >= 4; }, 20000ms); });
    const std::vector<int> fed = feeds();
    ASSERT_GE(fed.size(), 4u);
    for (int interval : fed) EXPECT_EQ(interval, 1);
    long long last = -1;
    std::string periods;
    for (const boardx::JournalEntry& entry : boardx::journal()) {
        if (entry.call != "feed_watch_dog") continue;
        const long long at = std::stoll(entry.field(boardx::kJournalTimeField));
        if (last >= 0) periods += " " + std::to_string(at - last);
        last = at;
    }
    std::printf("feeding periods with WatchDogTime 1 (ms, 300 configured):%s\n", periods.c_str());
    stop();
    const size_t after_stop = feeds().size();
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(feeds().size(), after_stop) << "fed no more once stopped";
}

}  // namespace
