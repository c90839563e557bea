/*
 * Exercises named message queues with real threads: registration and lookup, launching, posting,
 * sending, broadcasting, and driving a queue from an outside poll loop. Where a test needs a
 * thread that runs the standard loop, it often uses QueueThread, whose record of received messages
 * is then compared with what was posted. Tests about registration itself use plain threads,
 * steered with promises, because a queue belongs to the thread that registered it and is
 * unregistered there. Handlers given straight to a registration call capture nothing, so those
 * that report something do it through static variables.
 */
#include <poll.h>

#include <atomic>
#include <cstring>
#include <future>

#include "orv_trace.h"
#include "queue_thread.h"

namespace {

// Whole milliseconds since `start`, rounded down, on the steady Clock of queue_thread.h, so
// changes to the system time cannot upset the limits checked below.
long long ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(MsgRegistry, RegisterLookUpAndUnregister) {
    EXPECT_EQ(msgGetThreadByName("app_unknownQueue"), 0u);
    std::promise<HTHREAD> registered;
    std::promise<void> release;
    // The owner keeps its registration open until `release` is set, so the lookup and the
    // duplicate attempt both meet a live queue.
    std::thread owner([&] {
        registered.set_value(msgRegistWorkThread("app_sipClient3", [](msgObject&) -> LRESULT { return 0; }));
        release.get_future().wait();
        EXPECT_EQ(msgUnregistWorkThread(0), 1);
    });
    HTHREAD handle = registered.get_future().get();
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(msgGetThreadByName("app_sipClient3"), handle);

    // The name is still held by `owner`, so a second thread is refused with 0 and has nothing to
    // unregister.
    std::thread second([] {
        EXPECT_EQ(msgRegistWorkThread("app_sipClient3", [](msgObject&) -> LRESULT { return 0; }), 0u);
    });
    second.join();
    release.set_value();
    owner.join();
    EXPECT_EQ(msgGetThreadByName("app_sipClient3"), 0u);

    // Registered again, the name is reached through the same handle.
    std::thread again([&] {
        EXPECT_EQ(msgRegistWorkThread("app_sipClient3", [](msgObject&) -> LRESULT { return 0; }), handle);
        EXPECT_EQ(msgRegistWorkThread("app_second", [](msgObject&) -> LRESULT { return 0; }), 0u)
            << "a thread has at most one queue";
        msgUnregistWorkThread(0);
    });
    again.join();
}

// The last refused name is 32 characters long. All attempts run on one thread, and the valid name
// comes last: a thread can hold one queue, so an earlier success would make later refusals prove
// nothing.
TEST(MsgRegistry, NamesOutsideTheAlphabetAreRefused) {
    // Takes the trace output while the refusals run; the null sink at the end undoes this for
    // later tests.
    orvx_set_trace_sink([](orvx_trace_kind, const char*) {});
    std::thread t([] {
        for (const char* bad : {"", "has space", "slash/name", "a_name_that_is_far_too_long_32ch"})
            EXPECT_EQ(msgRegistWorkThread(bad, [](msgObject&) -> LRESULT { return 0; }), 0u) << bad;
        EXPECT_EQ(msgRegistWorkThread(nullptr, nullptr), 0u);
        // Dot, hyphen, underscore and digits are accepted. Success here also shows that the
        // refused attempts did not use up the thread's one queue.
        EXPECT_NE(msgRegistWorkThread("ok.name-1_x", [](msgObject&) -> LRESULT { return 0; }), 0u);
        msgUnregistWorkThread(0);
    });
    t.join();
    orvx_set_trace_sink(nullptr);
}

// The sleep opens a gap between thread start and registration, so a launch that did not wait for
// the name would fail the lookup in the test below. The loop then runs until TM_QUIT.
void* slow_registering_entry(void* arg) {
    std::this_thread::sleep_for(50ms);
    msgRegistWorkThread(static_cast<const char*>(arg), [](msgObject&) -> LRESULT { return 0; });
    msgDefaultThreadRun();
    msgUnregistWorkThread(0);
    return nullptr;
}

void* entry_that_returns(void*) { return nullptr; }

TEST(MsgLaunch, ReturnsOnceTheNameCanBeLookedUp) {
    // Static because the launched thread reads the name through its argument and is not joined
    // here.
    static char name[] = "app_launched";
    HTHREAD handle = msgLaunchWorkThread(slow_registering_entry, name, name);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(msgGetThreadByName(name), handle);
    msgPostMsgToThread(handle, TM_QUIT, 0, 0);

    auto start = Clock::now();
    // The entry ends without registering. The launch must notice that and return 0 instead of
    // waiting for a name that will not appear.
    EXPECT_EQ(msgLaunchWorkThread(entry_that_returns, "app_neverRegistered", nullptr), 0u);
    EXPECT_LT(ms_since(start), 5000);
}

TEST(MsgLoop, DeliversInitThenMessagesInOrderThenQuit) {
    QueueThread queue("app_orderQueue");
    char buffer[300];
    std::memset(buffer, 'a', sizeof buffer);
    int marker = 0;
    // The block is filled with 'a' for the post and overwritten with 'b' straight after, so 300
    // times 'a' on arrival proves that the queue holds its own copy.
    ASSERT_EQ(msgPostMsgToThreadEx(queue.handle(), 0x10001, 1, 2, sizeof buffer, buffer), 1);
    std::memset(buffer, 'b', sizeof buffer);  // after the post: changes nothing
    // No extra data here: lParam carries a bare pointer, which must arrive with its value
    // unchanged.
    ASSERT_EQ(msgPostMsgToThread(queue.handle(), TM_TASK_ACTION_DONE, 0, reinterpret_cast<LPARAM>(&marker)), 1);
    ASSERT_EQ(msgPostMsgToThread(queue.handle(), 0x10003, -1, -2), 1);
    ASSERT_EQ(msgPostMsgToThreadEx(queue.handle(), 0x10004, 0, 0, 1, "z"), 1);
    ASSERT_EQ(msgPostMsgToThread(queue.handle(), TM_QUIT, 0, 0), 1);
    // Joins the thread, so the record is complete and no longer changes when it is compared.
    queue.stop();

    // TM_INIT was not posted by the test; the loop delivers it first. Idle ticks are left out by
    // ids(), since their number depends on timing.
    std::vector<MSGID> expected{TM_INIT, 0x10001, TM_TASK_ACTION_DONE, 0x10003, 0x10004, TM_QUIT};
    EXPECT_EQ(queue.ids(), expected);
    auto first = queue.received(0x10001);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].wParam, 1);
    EXPECT_EQ(first[0].lParam, 2);
    EXPECT_EQ(first[0].extra, std::string(300, 'a'));
    EXPECT_TRUE(first[0].aligned);
    EXPECT_EQ(queue.received(TM_TASK_ACTION_DONE)[0].lParam, reinterpret_cast<LPARAM>(&marker));
    EXPECT_EQ(queue.received(0x10003)[0].wParam, -1);
    EXPECT_EQ(queue.received(0x10003)[0].lParam, -2);
    EXPECT_EQ(queue.received(0x10004)[0].extra, "z");
    EXPECT_TRUE(queue.received(0x10004)[0].aligned);
    // The handle is still a nonzero value after the thread has gone, but posting to it reports 0,
    // as does the null handle.
    EXPECT_EQ(msgPostMsgToThread(queue.handle(), 0x10005, 0, 0), 0) << "no queue any more";
    EXPECT_EQ(msgPostMsgToThread(0, 0x10005, 0, 0), 0);
}

// The handler's reply to TM_IDLE sets the wait before the next tick: 50 must give gaps averaging
// 40 to 200 ms, and -1 gaps of 10 to 100 ms.
TEST(MsgLoop, IdleTicksFollowTheReply) {
    struct Case {
        LRESULT reply;
        long long min_gap, max_gap;
    } cases[] = {{50, 40, 200}, {-1, 10, 100}};
    for (const Case& c : cases) {
        QueueThread queue("app_idleQueue", [&](msgObject& msg) -> LRESULT { return msg.message == TM_IDLE ? c.reply : 0; });
        ASSERT_TRUE(queue.wait_count(TM_IDLE, 6));
        auto ticks = queue.received(TM_IDLE);
        // Leaves out the first tick, which may be affected by start-up. Ticks 1 to 5 span four
        // gaps: at 100 and 300 ms the total is 200, an average of 50.
        long long total = std::chrono::duration_cast<std::chrono::milliseconds>(ticks[5].at - ticks[1].at).count();
        EXPECT_GE(total / 4, c.min_gap) << c.reply;
        EXPECT_LE(total / 4, c.max_gap) << c.reply;
    }
}

TEST(MsgLoop, FloodedQueueStillGetsIdleTicks) {
    // The flooder keeps about 20 messages queued at every moment, so the queue never empties.
    std::atomic<bool> flooding{true};
    std::atomic<int> outstanding{0};
    QueueThread queue("app_floodQueue", [&](msgObject& msg) -> LRESULT {
        if (msg.message == 0x20001) {
            // Makes handling slower than posting, so the flooder can keep its backlog up.
            std::this_thread::sleep_for(1ms);
            --outstanding;
        }
        return 0;
    });
    std::thread flooder([&] {
        while (flooding) {
            if (outstanding < 20) {
                // Counted before the post, because the handler may run and decrement before the
                // post returns; the count therefore stays at zero or above.
                ++outstanding;
                msgPostMsgToThread(queue.handle(), 0x20001, 0, 0);
            } else {
                std::this_thread::yield();
            }
        }
    });
    // Waits until the flood is well under way, so ticks from the quiet start are already in
    // `ticks_before` and only new ones satisfy the next check.
    ASSERT_TRUE(queue.wait_count(0x20001, 50));
    size_t ticks_before = queue.received(TM_IDLE).size();
    EXPECT_TRUE(queue.wait_count(TM_IDLE, ticks_before + 2, 2000ms));
    flooding = false;
    flooder.join();
}

TEST(MsgSend, ReturnsTheReplyOrMinusOne) {
    QueueThread queue("app_sendQueue", [](msgObject& msg) -> LRESULT {
        switch (msg.message) {
        case 0x30007: return msg.lParam + 41;
        // ReplyMessage releases the sender with 1 at once; the handler then works on for 300 ms
        // and its later 7 is not what the sender gets.
        case 0x30008:
            msg.ReplyMessage(1);
            std::this_thread::sleep_for(300ms);
            return 7;
        case 0x30009: std::this_thread::sleep_for(500ms); return 9;
        default: return 0;
        }
    });
    // The reply is computed from lParam, 1 + 41 = 42, which shows that both the parameter and the
    // result cross the threads.
    EXPECT_EQ(msgSendMsgToThread(queue.handle(), 0x30007, 0, 1), 42);
    char text[] = "extra";
    EXPECT_EQ(msgSendMsgToThreadEx(queue.handle(), 0x30007, 0, 2, sizeof text, text), 43);

    auto start = Clock::now();
    EXPECT_EQ(msgSendMsgToThread(queue.handle(), 0x30008, 0, 0), 1);
    EXPECT_LT(ms_since(start), 250) << "released at ReplyMessage";

    start = Clock::now();
    // The queue thread is probably still in the 300 ms sleep of the previous message, so these 100
    // ms can run out before 0x30009 is even handled. The lower bound of 95 leaves a little room
    // for timer rounding.
    EXPECT_EQ(msgSendMsgToThreadTimeoutEx(queue.handle(), 0x30009, 0, 0, 0, nullptr, 100), -1);
    EXPECT_GE(ms_since(start), 95);
    EXPECT_LT(ms_since(start), 400);
    // The 2000 ms cover the rest of the 300 ms sleep and the 500 ms one that may come before this
    // message. The answer must be 5 + 41 = 46, not the 9 of the send that was given up.
    EXPECT_EQ(msgSendMsgToThreadTimeoutEx(queue.handle(), 0x30007, 0, 5, 0, nullptr, 2000), 46)
        << "the late reply does not reach the next send";
    EXPECT_EQ(msgSendMsgToThread(0, 0x30007, 0, 0), -1);
}

// This thread registers a queue but runs no loop, so a send that merely queued the message would
// wait for itself. The handler must run inside the call: 21 * 2 = 42, on the same thread id.
TEST(MsgSend, ToTheOwnQueueRunsInline) {
    static std::thread::id seen;
    std::thread t([] {
        HTHREAD self = msgRegistWorkThread("app_inlineQueue", [](msgObject& msg) -> LRESULT {
            seen = std::this_thread::get_id();
            return msg.wParam * 2;
        });
        EXPECT_EQ(msgSendMsgToThread(self, 0x40000, 21, 0), 42);
        EXPECT_EQ(seen, std::this_thread::get_id());
        msgUnregistWorkThread(0);
    });
    t.join();
}

// The receiver never runs a loop, so nothing answers the message. The sender can only be let go by
// the unregistration, and must then get -1.
TEST(MsgSend, DroppedMessageReleasesTheSenderAtOnce) {
    std::promise<HTHREAD> registered;
    std::promise<void> unregister;
    std::thread receiver([&] {
        registered.set_value(msgRegistWorkThread("app_leaving", [](msgObject&) -> LRESULT { return 5; }));
        unregister.get_future().wait();
        // Gives the sender time to have its message queued before the queue goes away.
        std::this_thread::sleep_for(50ms);
        msgUnregistWorkThread(0);
    });
    HTHREAD handle = registered.get_future().get();
    unregister.set_value();
    auto start = Clock::now();
    EXPECT_EQ(msgSendMsgToThread(handle, 0x50000, 0, 0), -1);
    EXPECT_LT(ms_since(start), 2000);
    receiver.join();
}

// Each handler blocks in a send to the other thread, which works only if a waiting sender still
// serves messages sent to it. The inner reply is 10 and the outer handler adds 1, giving 11 on
// both sides.
TEST(MsgSend, TwoThreadsSendingToEachOtherBothComplete) {
    static HTHREAD a = 0, b = 0;
    static std::atomic<int> ready{0};
    auto handler = [](msgObject& msg) -> LRESULT {
        if (msg.message == 0x60001) {
            // Both threads send to the other one at once; each answers while it waits.
            HTHREAD other = msgGetCurrentThread() == a ? b : a;
            // A meeting point: neither handler sends until both are running, so the two sends
            // really cross.
            ++ready;
            while (ready < 2) std::this_thread::yield();
            return msgSendMsgToThread(other, 0x60002, 0, 0) + 1;
        }
        return msg.message == 0x60002 ? 10 : 0;
    };
    QueueThread qa("app_peerA", handler), qb("app_peerB", handler);
    // Both handles must be set before the first send, because the handler uses them to find its
    // opposite.
    a = qa.handle();
    b = qb.handle();
    std::future<LRESULT> ra = std::async(std::launch::async, [&] { return msgSendMsgToThread(a, 0x60001, 0, 0); });
    std::future<LRESULT> rb = std::async(std::launch::async, [&] { return msgSendMsgToThread(b, 0x60001, 0, 0); });
    // The limited wait turns a deadlock into a failed assertion before get() would block on it.
    ASSERT_EQ(ra.wait_for(5s), std::future_status::ready);
    ASSERT_EQ(rb.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(ra.get(), 11);
    EXPECT_EQ(rb.get(), 11);
}

TEST(MsgBroadcast, ReachesEveryQueueOfTheProcess) {
    QueueThread q1("app_bc1"), q2("app_bc2");
    int count = msgBroadpostThreadMsgEx(0x10007, 3, 2, 4, "abcd");
    // A lower bound, since other queues in the process would be counted too.
    EXPECT_GE(count, 2);
    ASSERT_TRUE(q1.wait_count(0x10007, 1));
    ASSERT_TRUE(q2.wait_count(0x10007, 1));
    EXPECT_EQ(q2.received(0x10007)[0].extra, "abcd");
}

// wParam names the sender and lParam is its running number. Messages of different senders may
// interleave freely; only the order within one sender is checked.
TEST(MsgPost, ManySendersKeepTheirOrder) {
    constexpr int kSenders = 4, kEach = 10000;
    std::mutex mutex;
    std::vector<std::vector<LPARAM>> seen(kSenders);
    QueueThread queue("app_manyPosts", [&](msgObject& msg) -> LRESULT {
        if (msg.message == 0x70000) {
            std::lock_guard<std::mutex> lock(mutex);
            seen[static_cast<size_t>(msg.wParam)].push_back(msg.lParam);
        }
        return 0;
    });
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i) ASSERT_EQ(msgPostMsgToThread(queue.handle(), 0x70000, s, i), 1);
        });
    for (auto& t : senders) t.join();
    // QueueThread records a message after its handler has returned, so once all 40000 are counted
    // the handler has finished with `seen`, and it can be read below without the lock.
    ASSERT_TRUE(queue.wait_count(0x70000, kSenders * kEach, 20000ms));
    for (int s = 0; s < kSenders; ++s) {
        ASSERT_EQ(seen[static_cast<size_t>(s)].size(), static_cast<size_t>(kEach));
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[static_cast<size_t>(s)][static_cast<size_t>(i)], i);
    }
}

// Here the test is the loop: it polls the queue's descriptor and dispatches what is pending,
// without msgDefaultThreadRun. Posted messages and timer ticks must both wake the poll.
TEST(MsgExternalLoop, PollAndDispatchDeliverMessagesAndTimers) {
    std::thread t([] {
        static std::vector<MSGID> got;
        static std::vector<WPARAM> timer_ids;
        // Statics outlive one run of the test, so leftovers from a repeated run are cleared.
        got.clear();
        HTHREAD self = msgRegistMainThread("app_ziRazodX", [](msgObject& msg) -> LRESULT {
            got.push_back(msg.message);
            if (msg.message == TM_TIMER) timer_ids.push_back(msg.wParam);
            return 0;
        });
        ASSERT_NE(self, 0u);
        int fd = orvx_thread_fd(self);
        ASSERT_GE(fd, 0);
        // Only the address is used: it serves as the timer id and comes back in wParam.
        static int member;
        ASSERT_EQ(timerSetThreadTimer(reinterpret_cast<uintptr_t>(&member), 30), 1);
        std::thread poster([self] {
            for (MSGID id = 0xA0001; id <= 0xA0003; ++id) msgPostMsgToThread(self, id, 0, 0);
        });
        // All three messages are queued before the first poll, so their order does not depend on
        // scheduling.
        poster.join();
        auto deadline = Clock::now() + 3s;
        // Two ticks are needed to show that the timer repeats; the deadline ends the loop if they
        // do not come.
        while (Clock::now() < deadline && timer_ids.size() < 2) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) > 0) orvx_dispatch_pending(self, 16);
        }
        EXPECT_GE(timer_ids.size(), 2u);
        EXPECT_EQ(timer_ids[0], reinterpret_cast<WPARAM>(&member));
        std::vector<MSGID> messages;
        // Timer ticks can fall anywhere between the messages, so they are removed before the order
        // is compared.
        for (MSGID id : got)
            if (id != TM_TIMER) messages.push_back(id);
        EXPECT_EQ(messages, (std::vector<MSGID>{0xA0001, 0xA0002, 0xA0003})) << "no TM_INIT or TM_IDLE here";
        msgUnregistMainThread(0);
    });
    t.join();
}

}  // namespace
