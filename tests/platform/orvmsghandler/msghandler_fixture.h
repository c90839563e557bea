#pragma once
// Recording handlers and the main-thread fixture of the registry's tests.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "orvmsghandler.h"
#include "support/app_host.h"
#include "support/phone_root.h"

namespace msghandler_test {

using ORV_MsgQueueHelper::msgObject;
using namespace std::chrono_literals;

// One call of a recording handler.
struct Call {
    int handler;
    MSGID id;
    WPARAM wParam;
    LPARAM lParam;
    std::string extra;
    std::thread::id thread;
};

// The calls of every recording handler, in call order.
class CallLog {
public:
    void add(int handler, const msgObject& msg);
    std::vector<Call> calls();
    // Which handler was called, in order, for messages of `id` (0: every id).
    std::vector<int> handlers_of(MSGID id = 0);
    // Waits until `count` calls of `id` have been recorded.
    bool wait_for(MSGID id, size_t count, std::chrono::milliseconds timeout = 5000ms);
    void clear();

private:
    std::mutex mutex_;
    std::condition_variable added_;
    std::vector<Call> calls_;
};

CallLog& call_log();

// Loop messages that come on their own schedule (not in the external loop at all).
inline bool is_loop_tick(MSGID id) { return id == TM_INIT || id == TM_IDLE; }

// Handler number N: records the call (idle ticks and TM_INIT aside) and returns nonzero.
template <int N>
int recorder(msgObject& msg) {
    if (!is_loop_tick(msg.message)) call_log().add(N, msg);
    return 1;
}

// Holds the main thread inside a handler until the test lets it go, at the latest at its end.
class MainThreadLatch {
public:
    MainThreadLatch();
    ~MainThreadLatch();
    void open();
    void wait();  // on the main thread

private:
    bool opened_ = false;
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
};

// Records the call as handler 50 and waits on the current latch.
int waits_on_the_latch(msgObject& msg);

// Answers a call at once (ReplyMessage(1), recorded as handler 1), waits on the current latch,
// then replies 2 (recorded as handler 2), which no sender sees any more.
int answers_then_rings(msgObject& msg);

// Registrations of one test, unregistered at its end (those already gone are skipped).
class Registrations {
public:
    ~Registrations();
    void add(MSGID first, MSGID last, OrvMsgHandleFunc handler);

private:
    std::vector<std::tuple<MSGID, MSGID, OrvMsgHandleFunc>> entries_;
};

// A test on the main thread of the headless host, run once per loop kind.
class HostTest : public ::testing::TestWithParam<support::AppHost::Loop> {
protected:
    HostTest() { call_log().clear(); }

    // Posts to "app_ziRazod" from the test thread.
    void post(MSGID id, WPARAM wParam = 0, LPARAM lParam = 0) {
        ASSERT_EQ(msgPostMsgToThread(host_.handle(), id, wParam, lParam), 1);
    }
    // Returns once everything queued on the main thread before has been handled.
    void settle() {
        host_.run([] {});
    }

    support::PhoneRoot root_;
    support::AppHost host_{root_, GetParam()};
    Registrations registrations_;
};

std::string PrintLoop(const ::testing::TestParamInfo<support::AppHost::Loop>& info);

#define MSGHANDLER_BOTH_LOOPS(suite)                                                              \
    INSTANTIATE_TEST_SUITE_P(Loops, suite,                                                        \
                             ::testing::Values(support::AppHost::Loop::Thread,                    \
                                               support::AppHost::Loop::External),                 \
                             ::msghandler_test::PrintLoop)

}  // namespace msghandler_test
