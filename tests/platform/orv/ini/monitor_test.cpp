#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ini_fixture.h"
#include "orv_msg.h"
#include "orv_registry_monitor.h"
#include "orv_thread.h"

namespace {

using namespace std::chrono_literals;
using ORV_MsgQueueHelper::chMsgProcesser;
using ORV_MsgQueueHelper::chProcessLocal;
using ORV_MsgQueueHelper::chThreadLocal;
using ORV_MsgQueueHelper::MsgHandler;
using ORV_MsgQueueHelper::msgObject;
using ORV_RegistryHelper::chRegistryMonitor;

const char* const kSystemIni = "/config/system/system.ini";
constexpr MSGID kSync = 0x7001;           // answered once everything queued before it was handled
constexpr MSGID kRunOnThread = 0x7002;    // lParam: a std::function<void()>* to run there

// A thread like the watchdog: it watches [WatchDog] from AfterThreadLaunched and counts the
// handler's calls, noting whether each ran on its own thread.
class Watcher : public chThreadLocal {
public:
    explicit Watcher(const char* name) : chThreadLocal(name) {}
    ~Watcher() override { chProcessLocal::ShutdownLocalThread(this); }  // when a test stopped early

    int AfterThreadLaunched() override {
        own_thread_ = std::this_thread::get_id();
        monitor = std::make_unique<chRegistryMonitor>();
        watching_ = monitor->MonitorSection(kSystemIni, "WatchDog", this, static_cast<MsgHandler>(&Watcher::OnConfigChange));
        return 1;
    }
    void BeforeThreadShutdown() override { monitor.reset(); }

    int OnConfigChange(msgObject& msg) {
        std::lock_guard<std::mutex> guard(mutex_);
        ++calls_;
        if (std::this_thread::get_id() != own_thread_) ++calls_elsewhere_;
        last_id_ = msg.message;
        changed_.notify_all();
        return 1;
    }

    int TryThreadMessage(msgObject& msg) override {
        if (msg.message == kSync) return 1;
        if (msg.message == kRunOnThread) {
            (*reinterpret_cast<std::function<void()>*>(msg.lParam))();
            return 1;
        }
        return chThreadLocal::TryThreadMessage(msg);
    }

    // Waits (at most 5 s) until the handler has run `count` times.
    bool wait_for_calls(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return calls_ >= count; });
    }
    // The handler's calls once every message queued so far has been handled.
    int calls_after_sync() {
        msgSendMsgToThread(GetThreadHandle(), kSync, 0, 0);
        std::lock_guard<std::mutex> guard(mutex_);
        return calls_;
    }
    int calls_elsewhere() {
        std::lock_guard<std::mutex> guard(mutex_);
        return calls_elsewhere_;
    }
    MSGID last_id() {
        std::lock_guard<std::mutex> guard(mutex_);
        return last_id_;
    }
    bool watching() { return calls_after_sync() >= 0 && watching_; }
    void run(std::function<void()> work) { msgSendMsgToThread(GetThreadHandle(), kRunOnThread, 0, reinterpret_cast<LPARAM>(&work)); }

    std::unique_ptr<chRegistryMonitor> monitor;

private:
    std::thread::id own_thread_;
    bool watching_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    int calls_elsewhere_ = 0;
    MSGID last_id_ = 0;
};

std::mutex g_drop_mutex;
int g_dropped = 0;
void count_drop(chMsgProcesser*, MSGID id, WPARAM, LPARAM) {
    std::lock_guard<std::mutex> guard(g_drop_mutex);
    if (id == ORV_RegistryHelper::ORVX_MSG_SECTION_CHANGED) ++g_dropped;
}
int dropped() {
    std::lock_guard<std::mutex> guard(g_drop_mutex);
    return g_dropped;
}

class MonitorTest : public IniRoot {
protected:
    void SetUp() override {
        IniRoot::SetUp();
        orvx_set_drop_hook(count_drop);
        put(kSystemIni, "[WatchDog]\nEnableWatchDog=0\nWatchDogTime=3\n\n[Other]\nx=1\n");
        writer = std::make_unique<Peer>();  // started in the root
    }
    void TearDown() override {
        writer.reset();
        orvx_set_drop_hook(nullptr);
        IniRoot::TearDown();
    }
    void change(const std::string& section, const std::string& key, const std::string& value) {
        ASSERT_EQ(writer->call({"rset", kSystemIni, section, key, value}), "1");
    }

    std::unique_ptr<Peer> writer;  // another process
};

TEST_F(MonitorTest, TheHandlerRunsOnTheMonitoringThreadWhenTheSectionChanges) {
    Watcher watchdog("app_WatchDog");
    ASSERT_TRUE(chProcessLocal::LaunchLocalThread(&watchdog));
    ASSERT_TRUE(watchdog.watching());

    change("WatchDog", "EnableWatchDog", "1");
    ASSERT_TRUE(watchdog.wait_for_calls(1));
    EXPECT_EQ(watchdog.calls_elsewhere(), 0);
    EXPECT_EQ(watchdog.last_id(), ORV_RegistryHelper::ORVX_MSG_SECTION_CHANGED);

    // Another section, and a rewrite that leaves the section's values as they are, call nothing:
    // the next change of the section is the second call, not a later one.
    change("Other", "x", "2");
    std::string same = "[Other]\nx=3\n\n[WatchDog]\nEnableWatchDog=1\n; a comment\nWatchDogTime=3\n";
    ASSERT_EQ(rootfs_replace_file(kSystemIni, same.data(), same.size(), 0644), 0);
    change("WatchDog", "WatchDogTime", "20");
    ASSERT_TRUE(watchdog.wait_for_calls(2));
    EXPECT_EQ(watchdog.calls_after_sync(), 2);

    // Removing the file is a change too.
    std::filesystem::remove(root_ + kSystemIni);
    ASSERT_TRUE(watchdog.wait_for_calls(3));
    EXPECT_EQ(watchdog.calls_elsewhere(), 0);

    ASSERT_TRUE(chProcessLocal::ShutdownLocalThread(&watchdog));
}

TEST_F(MonitorTest, NoCallAfterTheMonitorIsDestroyedNotEvenOneAlreadyQueued) {
    Watcher watchdog("app_WatchDog");
    ASSERT_TRUE(chProcessLocal::LaunchLocalThread(&watchdog));
    ASSERT_TRUE(watchdog.watching());
    // A second watcher of the section, set up later: when its call comes, the first watcher's
    // call has been queued already.
    Watcher probe("probe");
    ASSERT_TRUE(chProcessLocal::LaunchLocalThread(&probe));
    ASSERT_TRUE(probe.watching());

    int dropped_before = dropped();
    watchdog.run([&] {
        // The watchdog thread is busy here, so its call stays queued until the monitor goes.
        change("WatchDog", "EnableWatchDog", "1");
        ASSERT_TRUE(probe.wait_for_calls(1));
        watchdog.monitor.reset();
    });
    EXPECT_EQ(dropped(), dropped_before + 1);
    EXPECT_EQ(watchdog.calls_after_sync(), 0);

    change("WatchDog", "EnableWatchDog", "0");
    ASSERT_TRUE(probe.wait_for_calls(2));
    EXPECT_EQ(watchdog.calls_after_sync(), 0);

    ASSERT_TRUE(chProcessLocal::ShutdownLocalThread(&probe));
    ASSERT_TRUE(chProcessLocal::ShutdownLocalThread(&watchdog));
}

TEST_F(MonitorTest, MonitorSectionNeedsAQueueAndADirectory) {
    Watcher owner("owner");
    chRegistryMonitor monitor;
    // This test thread has no queue.
    EXPECT_FALSE(monitor.MonitorSection(kSystemIni, "WatchDog", &owner, static_cast<MsgHandler>(&Watcher::OnConfigChange)));

    ASSERT_TRUE(chProcessLocal::LaunchLocalThread(&owner));
    bool watched = true, no_directory = true;
    owner.run([&] {
        no_directory = monitor.MonitorSection("/config/none/system.ini", "WatchDog", &owner,
                                              static_cast<MsgHandler>(&Watcher::OnConfigChange));
        watched = monitor.MonitorSection(kSystemIni, "Other", &owner, static_cast<MsgHandler>(&Watcher::OnConfigChange));
    });
    EXPECT_FALSE(no_directory);
    EXPECT_TRUE(watched);
    change("Other", "x", "5");
    ASSERT_TRUE(owner.wait_for_calls(1));
    ASSERT_TRUE(chProcessLocal::ShutdownLocalThread(&owner));
}

}  // namespace
