/*
 * Drives per-thread timers from outside: a test hands its timer calls as steps to a queue, which
 * runs them on its own thread. Timers with a plain id come back as TM_TIMER messages, whose number
 * and arrival times the tests then check, while a timer object calls a member of a processer
 * instead. The hook tests put a table in front of both kinds and show which calls it takes and
 * which go on to the base library. Waits with a deadline show that something happens, and sleeps
 * of several periods show that it does not.
 */
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "orv_thread.h"
#include "orv_trace.h"
#include "queue_thread.h"

namespace {

using ORV_MsgQueueHelper::chMsgProcesser;
using ORV_MsgQueueHelper::chThreadTimer;
using ORV_MsgQueueHelper::MsgHandler;

constexpr MSGID kRun = 0x90000;  // wParam: the step to run on the queue's thread

// A queue whose messages run steps on its own thread (timers act on the calling thread).
class TimerQueue : public QueueThread {
public:
    explicit TimerQueue(const char* name)
        : QueueThread(name, [](msgObject& msg) -> LRESULT {
              // lParam is the address of a std::function that stays the sender's, so it must still
              // exist when the queue gets here.
              if (msg.message == kRun) (*reinterpret_cast<std::function<void()>*>(msg.lParam))();
              return 0;
          }) {}
    // The send comes back with the callback's 0 once the step has run. That is why the address of
    // a parameter is enough here and why steps may capture the test's locals by reference.
    void run(std::function<void()> step) {
        ASSERT_EQ(msgSendMsgToThread(handle(), kRun, 0, reinterpret_cast<LPARAM>(&step)), 0);
    }
    // Does not wait for the step, so it takes a pointer: the caller keeps the function alive until
    // the queue has run it.
    void post_run(std::function<void()>* step) { msgPostMsgToThread(handle(), kRun, 0, reinterpret_cast<LPARAM>(step)); }
    std::vector<WPARAM> timer_ids() {
        std::vector<WPARAM> ids;
        for (const Received& r : received(TM_TIMER)) ids.push_back(r.wParam);
        return ids;
    }
};

TEST(ThreadTimer, RepeatsUntilKilledAndSettingAgainKeepsOne) {
    TimerQueue queue("app_timerQueue");
    static int member;
    // Only the address counts, as an id that no other object shares; the int is never read.
    auto id = reinterpret_cast<uintptr_t>(&member);
    queue.run([&] { EXPECT_EQ(timerSetThreadTimer(id, 100), 1); });
    ASSERT_TRUE(queue.wait_count(TM_TIMER, 3, 2000ms));
    queue.run([&] { EXPECT_EQ(timerSetThreadTimer(id, 100), 1); });  // re-armed, still one timer
    // Room for about three more expiries after the second set, so that the gaps below also cover
    // the re-armed timer.
    std::this_thread::sleep_for(350ms);
    queue.run([&] { EXPECT_EQ(timerKillThreadTimer(id), 1); });
    auto expiries = queue.received(TM_TIMER);
    for (const Received& r : expiries) EXPECT_EQ(r.wParam, static_cast<WPARAM>(id));
    // Two timers of 100 ms would split each period into gaps of g and 100 - g, one of them at most
    // 50 ms. The limit of 60 catches that and still allows 40 ms of jitter.
    for (size_t i = 1; i < expiries.size(); ++i)
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(expiries[i].at - expiries[i - 1].at).count(), 60)
            << "one timer, not two";
    size_t after_kill = expiries.size();
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(queue.received(TM_TIMER).size(), after_kill);
    // The first kill answered 1; with no timer left under this id, the answer is 0.
    queue.run([&] { EXPECT_EQ(timerKillThreadTimer(id), 0); });
}

TEST(ThreadTimer, KillRemovesAQueuedExpiryAndBusyThreadsGetOne) {
    TimerQueue queue("app_timerBusy");
    queue.run([] { timerSetThreadTimer(6533, 50); });
    // A long step lets the timer expire; the kill queued behind it removes the queued expiry.
    std::function<void()> busy = [] { std::this_thread::sleep_for(150ms); };
    // Both functions are posted by address and have to outlive their steps, which the 400 ms sleep
    // below covers.
    std::function<void()> kill = [] { timerKillThreadTimer(6533); };
    size_t before = queue.received(TM_TIMER).size();
    queue.post_run(&busy);
    queue.post_run(&kill);
    // The busy step takes 150 ms of this, which leaves about five periods in which a surviving 50
    // ms timer would show up.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(queue.received(TM_TIMER).size(), before);

    // Busy for 1 s with a 100 ms timer: one pending expiry, not ten. Whatever piled up during
    // the step is delivered as soon as it ends; the next expiry comes a period later.
    std::atomic<Clock::rep> step_end{0};
    std::function<void()> long_busy = [&] {
        std::this_thread::sleep_for(1000ms);
        // Stored as a plain tick count so that it can be atomic; the test turns it back into a
        // time_point.
        step_end = Clock::now().time_since_epoch().count();
    };
    queue.run([] { timerSetThreadTimer(0x3401, 100); });
    queue.post_run(&long_busy);
    std::this_thread::sleep_for(1200ms);
    queue.run([] { timerKillThreadTimer(0x3401); });
    const Clock::time_point ended{Clock::duration(step_end.load())};
    size_t burst = 0;
    // The 50 ms window is half a period: piled-up expiries would all fall into it, while the next
    // regular one, 100 ms on, stays out. Expiries from before the long step are left out by the
    // lower bound.
    for (const Received& r : queue.received(TM_TIMER))
        if (r.wParam == 0x3401 && r.at >= ended && r.at < ended + 50ms) ++burst;
    EXPECT_EQ(burst, 1u);
}

TEST(ThreadTimer, IdsCoexistAndZeroIntervalFiresSoon) {
    TimerQueue queue("app_timerIds");
    queue.run([] {
        timerSetThreadTimer(6533, 40);
        timerSetThreadTimer(0x3401, 40);
        // This id does not fit in 16 bits: cut short it would arrive as 70007 - 65536 = 4471 and
        // the wait below would fail.
        timerSetThreadTimer(70007, 0);
    });
    ASSERT_TRUE(queue.wait_for([](const std::vector<Received>& all) {
        // The flags gather over all messages received so far, so the three ids may arrive in any
        // order.
        bool a = false, b = false, c = false;
        for (const Received& r : all)
            if (r.id == TM_TIMER) a |= r.wParam == 6533, b |= r.wParam == 0x3401, c |= r.wParam == 70007;
        return a && b && c;
    }, 2000ms));
    queue.run([] {
        timerKillThreadTimer(6533);
        timerKillThreadTimer(0x3401);
        timerKillThreadTimer(70007);
    });
}

TEST(ThreadTimer, ThreadWithoutQueueHasNoTimers) {
    orvx_set_trace_sink([](orvx_trace_kind, const char*) {});
    // The count runs on across tests, so only its growth is compared: at least one warning for
    // each of the three refused calls.
    unsigned long before = orvx_trace_count(ORVX_TRACE_WARNING);
    std::thread plain([] {
        EXPECT_EQ(timerSetThreadTimer(1, 10), 0);
        EXPECT_EQ(timerKillThreadTimer(1), 0);
        chThreadTimer timer;
        EXPECT_FALSE(timer.SetTimer(10, nullptr, nullptr, nullptr));
    });
    plain.join();
    EXPECT_GE(orvx_trace_count(ORVX_TRACE_WARNING), before + 3);
    orvx_set_trace_sink(nullptr);
}

class Ticker : public chMsgProcesser {
public:
    std::atomic<int> calls{0};
    std::atomic<void*> last_pointer{nullptr};
    std::thread::id thread;
    int OnTimerOut(msgObject& msg) {
        thread = std::this_thread::get_id();
        last_pointer = reinterpret_cast<void*>(msg.lParam);
        // Counted last, so a test that sees the new count also sees the pointer stored by that
        // call.
        ++calls;
        return 1;
    }
};

TEST(ChThreadTimer, CallsTheMemberOnTheSettingThreadUntilKilled) {
    TimerQueue queue("app_chTimer");
    Ticker ticker;
    // Declared after the ticker and therefore destroyed before it, so the timer does not outlive
    // the object it calls.
    chThreadTimer timer;
    int context = 0;
    queue.run([&] {
        // The cast turns a member of Ticker into a member of its base class, which holds only
        // because the processer passed along really is a Ticker.
        EXPECT_TRUE(timer.SetTimer(30, &context, &ticker, static_cast<MsgHandler>(&Ticker::OnTimerOut)));
    });
    EXPECT_TRUE(timer.IsTimerRuning());
    auto deadline = Clock::now() + 3s;
    while (ticker.calls < 3 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_GE(ticker.calls, 3);
    EXPECT_EQ(ticker.thread, queue.thread_id());
    EXPECT_EQ(ticker.last_pointer, &context);
    EXPECT_TRUE(queue.received(TM_TIMER).empty()) << "a processer timer does not reach the callback";
    timer.KillTimer();
    EXPECT_FALSE(timer.IsTimerRuning());
    int calls = ticker.calls;
    // Three periods of 30 ms, enough for a timer that is still running to change the count.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ticker.calls, calls);
}

TEST(ChThreadTimer, DestroyingTheProcesserStopsItsTimers) {
    TimerQueue queue("app_chTimerGone");
    chThreadTimer timer;
    auto ticker = std::make_unique<Ticker>();
    // At 5 ms the timer is well into its expiries when the processer is destroyed 50 ms later.
    queue.run([&] { timer.SetTimer(5, nullptr, ticker.get(), static_cast<MsgHandler>(&Ticker::OnTimerOut)); });
    std::this_thread::sleep_for(50ms);
    ticker.reset();  // must neither crash nor be called afterwards (ASan would tell)
    // The timer object outlives its processer and stops without a KillTimer call.
    EXPECT_FALSE(timer.IsTimerRuning());
    std::this_thread::sleep_for(50ms);
}

namespace hooked {

// Guards the list and the thread id, which the hooks use on the queues' threads and the test on
// its own.
std::mutex g_mutex;
std::vector<std::pair<uintptr_t, int>> g_sets;  // interval -1: a kill
std::thread::id g_thread;

// Answering -1 leaves the call to the base library and records nothing; another answer goes back
// to the caller as the result.
int take_set(uintptr_t id, int interval_ms) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (std::this_thread::get_id() != g_thread) return -1;
    g_sets.emplace_back(id, interval_ms);
    return 1;
}

int take_kill(uintptr_t id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (std::this_thread::get_id() != g_thread) return -1;
    g_sets.emplace_back(id, -1);
    // The base library answers 1 for a timer that exists, so a 0 shows that the hook replied.
    return 0;
}

constexpr orvx_timer_hooks kHooks = {take_set, take_kill};

}  // namespace hooked

TEST(ThreadTimerHooks, AHookTakesTheCallsOfItsThreadAndLeavesTheOthers) {
    TimerQueue hooked_queue("app_timerHooked");
    TimerQueue plain_queue("app_timerPlain");
    {
        // Filled in before the hooks are installed, so that their first call already compares with
        // the right thread.
        std::lock_guard<std::mutex> lock(hooked::g_mutex);
        hooked::g_sets.clear();
        hooked::g_thread = hooked_queue.thread_id();
    }
    orvx_set_timer_hooks(&hooked::kHooks);
    // A timer object offers its calls under its address; the hook's set leaves its handler uncalled.
    Ticker ticker;
    chThreadTimer object;
    const auto object_id = reinterpret_cast<uintptr_t>(&object);
    hooked_queue.run([&] {
        EXPECT_EQ(timerSetThreadTimer(7, 5), 1);
        EXPECT_EQ(timerKillThreadTimer(7), 0);  // the hook's answers
        EXPECT_EQ(timerSetThreadTimer(8, 5), 1);
        EXPECT_TRUE(object.SetTimer(900, nullptr, &ticker, static_cast<MsgHandler>(&Ticker::OnTimerOut)));
        // SetTimer passed on the hook's success, but no timer of the base library stands behind
        // the object.
        EXPECT_FALSE(object.IsTimerRuning());
    });
    plain_queue.run([] { EXPECT_EQ(timerSetThreadTimer(9, 5), 1); });
    ASSERT_TRUE(plain_queue.wait_count(TM_TIMER, 1, 2000ms));  // left to the base library
    plain_queue.run([] { EXPECT_EQ(timerKillThreadTimer(9), 1); });
    // Six periods of 5 ms: timer 8, which is never killed, would have fired by now if it had been
    // set for real.
    std::this_thread::sleep_for(30ms);
    // The kill reaches the hook although the object does not count as running, hence the last
    // expected entry.
    hooked_queue.run([&] { object.KillTimer(); });
    orvx_set_timer_hooks(nullptr);
    EXPECT_TRUE(hooked_queue.received(TM_TIMER).empty()) << "no base-library timer was set";
    EXPECT_EQ(ticker.calls, 0);
    std::lock_guard<std::mutex> lock(hooked::g_mutex);
    // In call order. Id 9 is missing because the hook declined that thread before recording.
    const std::vector<std::pair<uintptr_t, int>> expected = {{7, 5}, {7, -1}, {8, 5}, {object_id, 900}, {object_id, -1}};
    EXPECT_EQ(hooked::g_sets, expected);
}

TEST(ThreadTimerHooks, ATimerObjectLeftToTheBaseLibraryRunsAndItsKillIsSeen) {
    TimerQueue queue("app_timerObjectSeen");
    // Static because the hooks are plain function pointers, so their lambdas cannot capture; the
    // list is cleared below in case the test runs again in the same process.
    static std::vector<std::pair<uintptr_t, int>> seen;
    static std::mutex seen_mutex;
    seen.clear();
    static constexpr orvx_timer_hooks kWatch = {
        [](uintptr_t id, int interval_ms) {
            std::lock_guard<std::mutex> lock(seen_mutex);
            seen.emplace_back(id, interval_ms);
            return -1;
        },
        [](uintptr_t id) {
            std::lock_guard<std::mutex> lock(seen_mutex);
            seen.emplace_back(id, -1);
            return 0;  // a stand-in answer, yet the object's timer goes
        }};
    Ticker ticker;
    chThreadTimer object;
    orvx_set_timer_hooks(&kWatch);
    queue.run([&] { EXPECT_TRUE(object.SetTimer(5, nullptr, &ticker, static_cast<MsgHandler>(&Ticker::OnTimerOut))); });
    for (int i = 0; i < 200 && ticker.calls < 2; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_GE(ticker.calls, 2);
    queue.run([&] { object.KillTimer(); });
    orvx_set_timer_hooks(nullptr);
    // The kill ran on the thread that also makes the timer calls, so none can be under way when
    // the count is read.
    const int calls = ticker.calls;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ticker.calls, calls);
    const auto id = reinterpret_cast<uintptr_t>(&object);
    std::lock_guard<std::mutex> lock(seen_mutex);
    // One set despite several expiries: repeating does not pass through the hook again.
    EXPECT_EQ(seen, (std::vector<std::pair<uintptr_t, int>>{{id, 5}, {id, -1}}));
}

}  // namespace
