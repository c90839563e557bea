/*
 * Checks the thread classes built on the message queues: launching and shutting down a thread
 * object, finding the object of a thread, proxied messages that run a processer on another thread,
 * remote posting, the critical section and detached threads. Worker and Callback note what the
 * library calls on them, while QueueThread supplies target threads. Results cross threads through
 * joins, atomics, promises or the QueueThread record.
 */
#include <atomic>
#include <cstring>
#include <future>

#include "orv_thread.h"
#include "queue_thread.h"

namespace {

using namespace ORV_MsgQueueHelper;

// Logs the order in which its hooks run. TryThreadMessage returns 1 for a message it has dealt
// with; on 0 the message goes on to DefaultProcessMessage.
class Worker : public chThreadLocal {
public:
    explicit Worker(const char* name) : chThreadLocal(name) {}
    std::mutex mutex;
    std::vector<std::string> events;
    std::thread::id launched_on;

    void note(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    int AfterThreadLaunched() override {
        launched_on = std::this_thread::get_id();
        note("after-launch");
        return 1;
    }
    void BeforeThreadShutdown() override { note("before-shutdown"); }
    int TryThreadMessage(msgObject& msg) override {
        if (msg.message == TM_IDLE) {
            // The reply carries the idle interval, since the return value 1 already means that the
            // message was handled.
            msg.ReplyMessage(50);
            return 1;
        }
        if (msg.message == 0xB0001) {
            note("handled");
            return 1;
        }
        if (msg.message == TM_INIT) note("init");
        return 0;
    }
    int DefaultProcessMessage(msgObject& msg) override {
        if (msg.message == 0xB0002) note("default");
        return 0;
    }
};

TEST(ChProcessLocal, LaunchRunsHooksAndShutdownJoins) {
    Worker worker("RandThread_1");
    ASSERT_TRUE(chProcessLocal::LaunchLocalThread(&worker));
    HTHREAD handle = msgGetThreadByName("RandThread_1");
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(worker.GetThreadHandle(), handle);
    EXPECT_EQ(chProcessLocal::GetLocalThreadByName("RandThread_1"), &worker);
    msgPostMsgToThread(handle, 0xB0001, 0, 0);
    msgPostMsgToThread(handle, 0xB0002, 0, 0);
    // This send is queued behind the two posts, so its return also means that both have been
    // handled. The 1 is what TryThreadMessage returned.
    EXPECT_EQ(msgSendMsgToThread(handle, 0xB0001, 0, 0), 1) << "the handler's result";
    EXPECT_TRUE(chProcessLocal::ShutdownLocalThread(&worker));
    EXPECT_EQ(msgGetThreadByName("RandThread_1"), 0u);
    // Read without the mutex: the shutdown has joined the thread, so nothing writes to `events`
    // any more.
    EXPECT_EQ(worker.events, (std::vector<std::string>{"after-launch", "init", "handled", "default", "handled",
                                                        "before-shutdown"}));
    EXPECT_NE(worker.launched_on, std::this_thread::get_id());
    EXPECT_FALSE(chProcessLocal::ShutdownLocalThread(&worker));

    Worker clash("app_clash");
    // Constructing `clash` registered nothing, so `holder` gets the name and the launch that
    // follows must fail.
    QueueThread holder("app_clash");
    EXPECT_FALSE(chProcessLocal::LaunchLocalThread(&clash));
}

// A thread registered through the plain functions also has a thread object, but only from
// registration to unregistration. A thread without a queue has none.
TEST(ChProcessLocal, CurrentThreadObject) {
    std::thread registered([] {
        HTHREAD handle = msgRegistMainThread("app_ziRazodY", [](msgObject&) -> LRESULT { return 0; });
        chThreadLocal* self = chProcessLocal::GetCurrentLocalThread();
        ASSERT_NE(self, nullptr);
        EXPECT_STREQ(self->GetThreadName(), "app_ziRazodY");
        EXPECT_EQ(self->GetThreadHandle(), handle);
        msgUnregistMainThread(0);
        EXPECT_EQ(chProcessLocal::GetCurrentLocalThread(), nullptr);
    });
    registered.join();
    std::thread plain([] { EXPECT_EQ(chProcessLocal::GetCurrentLocalThread(), nullptr); });
    plain.join();
}

struct Job {
    int value = 7;
};

// Accepts only TM_TASK_ACTION_DONE with a nonzero lParam and returns 0 for anything else.
class Callback : public chMsgProcesser {
public:
    std::atomic<int> calls{0};
    std::atomic<LPARAM> job{0};
    std::thread::id thread;
    int TryThreadMessage(msgObject& msg) override {
        if (msg.message != TM_TASK_ACTION_DONE || !msg.lParam) return 0;
        thread = std::this_thread::get_id();
        job = msg.lParam;
        // Incremented last: a test that sees the new count can then read `thread`, which is not
        // atomic, and `job`.
        ++calls;
        return 1;
    }
};

std::atomic<int> g_drops{0};
std::atomic<uintptr_t> g_dropped{0};

TEST(ProxyMessage, RunsTheProcesserOnTheTargetThread) {
    QueueThread target("app_proxyTarget");
    chThreadLocal* thread = chProcessLocal::GetLocalThreadByName("app_proxyTarget");
    ASSERT_NE(thread, nullptr);
    Callback callback;
    Job job;
    ASSERT_TRUE(thread->SendProxyMessage(TM_TASK_ACTION_DONE, 0, reinterpret_cast<LPARAM>(&job), &callback, nullptr));
    auto deadline = Clock::now() + 3s;
    while (callback.calls == 0 && Clock::now() < deadline) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(callback.calls, 1);
    EXPECT_EQ(callback.job, reinterpret_cast<LPARAM>(&job));
    EXPECT_EQ(callback.thread, target.thread_id());
    // The message went to the processer alone; the queue's own handler did not see it.
    EXPECT_TRUE(target.received(TM_TASK_ACTION_DONE).empty()) << "not the thread's callback";
}

// The proxied message waits behind a blocked one while its processer is destroyed. Once the thread
// is released, the callback must not run, and the drop hook must report the message exactly once.
TEST(ProxyMessage, DestroyedProcesserIsNeverCalledAndDroppedOnce) {
    g_drops = 0;
    orvx_set_drop_hook([](chMsgProcesser* processer, MSGID, WPARAM, LPARAM) {
        ++g_drops;
        g_dropped = reinterpret_cast<uintptr_t>(processer);
    });
    std::promise<void> release;
    auto released = release.get_future().share();
    QueueThread target("app_proxyBusy", [released](msgObject& msg) -> LRESULT {
        if (msg.message == 0xC0001) released.wait();
        return 0;
    });
    chThreadLocal* thread = chProcessLocal::GetLocalThreadByName("app_proxyBusy");
    msgPostMsgToThread(target.handle(), 0xC0001, 0, 0);  // keeps the thread busy
    auto callback = std::make_unique<Callback>();
    // Kept as a number because the object is gone when it is compared with what the hook saw.
    auto address = reinterpret_cast<uintptr_t>(callback.get());
    Job job;
    ASSERT_TRUE(thread->SendProxyMessage(TM_TASK_ACTION_DONE, 0, reinterpret_cast<LPARAM>(&job), callback.get()));
    // Must happen before the release, or the thread could still deliver to a live processer.
    callback.reset();
    release.set_value();
    ASSERT_TRUE(target.wait_count(0xC0001, 1));
    // The wait above only covers the blocking message; this pause lets the thread get past the
    // proxied one, and would also expose a second drop.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(g_drops, 1);
    EXPECT_EQ(g_dropped, address);
    orvx_set_drop_hook(nullptr);
}

// Posting fails before a successful bind and again after DestroyRemoteThread, although the target
// queue is still running then. Overwriting `data` after the post shows that the bytes were copied.
TEST(ChThreadRemote, BindsByNameAndCopiesData) {
    chThreadRemote remote;
    EXPECT_FALSE(remote.CreateRemoteThread("app_noSuchQueue"));
    EXPECT_FALSE(remote.PostThreadMsg(1, 0, 0));
    QueueThread target("app_remoteTarget");
    ASSERT_TRUE(remote.CreateRemoteThread("app_remoteTarget"));
    char data[64];
    std::memset(data, 'r', sizeof data);
    EXPECT_TRUE(remote.PostThreadMsgEx(0xD0001, 1, 2, sizeof data, data));
    std::memset(data, 'x', sizeof data);
    ASSERT_TRUE(target.wait_count(0xD0001, 1));
    EXPECT_EQ(target.received(0xD0001)[0].extra, std::string(64, 'r'));
    remote.DestroyRemoteThread();
    EXPECT_FALSE(remote.PostThreadMsg(1, 0, 0));
}

TEST(ChCriticalSection, IsRecursive) {
    chCriticalSection section;
    section.Lock();
    section.Lock();
    std::atomic<bool> other_got_it{false};
    // Tried from another thread, because the owner's own attempt would succeed on a recursive
    // lock. Two locks are held here, so two unlocks follow.
    std::thread other([&] { other_got_it = section.TryLock(); if (other_got_it) section.Unlock(); });
    other.join();
    EXPECT_FALSE(other_got_it);
    section.Unlock();
    section.Unlock();
}

TEST(ChCreateThread, RunsDetached) {
    // Static because the thread function captures nothing. There is no thread to join, so the
    // promise is what tells the test that it ran, and `value` stays alive until then.
    static std::promise<void*> ran;
    int value = 0;
    ASSERT_TRUE(chCreateThread([](void* arg) -> void* { ran.set_value(arg); return nullptr; }, &value, -1));
    EXPECT_EQ(ran.get_future().get(), &value);
}

}  // namespace
