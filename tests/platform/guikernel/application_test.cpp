// The application object: the main thread's queue inside Qt's event loop.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "guikernel_application.h"
#include "support/gui_application.h"
#include "orv_thread.h"
#include "orvmsghandler.h"
#include "stubjournal.h"

namespace guikernel_test {
namespace {

using namespace std::chrono_literals;
using support::exec_returns_within;
using support::run_loop_until;

using ORV_MsgQueueHelper::msgObject;

// Handlers registered for ranges of message ids record what reaches them, and the tests then
// compare the order, arguments and thread of these deliveries. Messages are posted or sent from
// other threads, or come from a timer, and are delivered only while the main thread runs its event
// loop. Each test therefore fills the queue or starts a sender first and then runs the loop until
// a condition holds or time runs out. The recorded list is shared, guarded by a mutex and emptied
// before each test.
constexpr MSGID kProbe = 0x30101;

struct Delivery {
    int handler;
    MSGID id;
    WPARAM wParam;
    std::thread::id thread;
};

std::mutex g_mutex;
std::vector<Delivery> g_deliveries;

// Handlers are plain functions without state of their own, so the number in the template tells
// them apart. The result differs between them, 1 for the first and 0 for the others, to show that
// it does not stop delivery.
template <int N>
int record(msgObject& msg) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_deliveries.push_back({N, msg.message, msg.wParam, std::this_thread::get_id()});
    return N == 1;  // what a handler returns keeps no other handler from the message
}

// Returns a copy made under the lock, so callers can walk it while further messages are recorded.
std::vector<Delivery> deliveries() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_deliveries;
}

class ApplicationTest : public testing::Test {
protected:
    void SetUp() override {
        support::gui_application();
        std::lock_guard<std::mutex> lock(g_mutex);
        g_deliveries.clear();
    }
    // Registrations outlive the test object; left in place, they would record messages of later
    // tests.
    void TearDown() override {
        for (auto [first, last, handler] : registered_) OrvMsgHandler_UnregisterMsgHandle(first, last, handler);
    }
    // A failed assertion leaves this function only, before the handler is noted, so TearDown
    // unregisters just what was really registered.
    void add(MSGID first, MSGID last, OrvMsgHandleFunc handler) {
        ASSERT_TRUE(OrvMsgHandler_RegisterMsgHandle(first, last, handler));
        registered_.emplace_back(first, last, handler);
    }

    std::vector<std::tuple<MSGID, MSGID, OrvMsgHandleFunc>> registered_;
};

TEST_F(ApplicationTest, OwnsTheMainThreadQueueFromItsConstruction) {
    const HTHREAD queue = support::gui_application().guikernelx_queue();
    ASSERT_NE(queue, 0u);
    EXPECT_EQ(msgGetThreadByName(ORVX_APP_QUEUE), queue);
    // Holds because the test body runs on the main thread, the one that owns the queue.
    EXPECT_EQ(msgGetCurrentThread(), queue);
    // The main thread is a base-library thread: its local-thread object exists.
    EXPECT_NE(ORV_MsgQueueHelper::chProcessLocal::GetCurrentLocalThread(), nullptr);
    EXPECT_EQ(ORV_MsgQueueHelper::chProcessLocal::GetLocalThreadByName(ORVX_APP_QUEUE),
              ORV_MsgQueueHelper::chProcessLocal::GetCurrentLocalThread());
    EXPECT_TRUE(support::gui_root().exists("/run/orv/q/app_ziRazod"));
}

TEST_F(ApplicationTest, AMessageFromAnotherThreadReachesEveryHandlerOnTheMainThread) {
    add(kProbe, kProbe, &record<1>);
    // Ranges include both ends: this one covers the probe id and its neighbours, while the next
    // starts one above it and must stay silent.
    add(kProbe - 1, kProbe + 1, &record<2>);
    add(kProbe + 1, kProbe + 2, &record<3>);  // not for this id
    std::thread poster([] { msgPostMsgToThread(msgGetThreadByName(ORVX_APP_QUEUE), kProbe, 7, 0); });
    poster.join();
    // Waits for at least two deliveries; the exact count is checked afterwards, so a third one
    // would fail the test.
    ASSERT_TRUE(run_loop_until([] { return deliveries().size() >= 2; }));
    const std::vector<Delivery> seen = deliveries();
    ASSERT_EQ(seen.size(), 2u);
    // Handlers run in the order of their registration, and the 1 returned by the first does not
    // keep the message from the second.
    EXPECT_EQ(seen[0].handler, 1);
    EXPECT_EQ(seen[1].handler, 2);
    for (const Delivery& delivery : seen) {
        EXPECT_EQ(delivery.id, kProbe);
        EXPECT_EQ(delivery.wParam, 7);
        EXPECT_EQ(delivery.thread, std::this_thread::get_id());
    }
}

TEST_F(ApplicationTest, ASendFromAnotherThreadGetsTheFirstReply) {
    add(kProbe, kProbe, [](msgObject& msg) {
        // The sender receives this value, 41 + 1 = 42, and not the 1 the handler returns.
        msg.ReplyMessage(msg.wParam + 1);
        return 1;
    });
    std::atomic<LRESULT> reply{0};
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        reply = msgSendMsgToThreadTimeoutEx(msgGetThreadByName(ORVX_APP_QUEUE), kProbe, 41, 0, 0, nullptr, 5000);
        // Set after the reply is stored, so once the loop sees it the reply can be read.
        returned = true;
    });
    // The loop has to run before the join: the sender waits for an answer that only this thread
    // can give.
    const bool answered = run_loop_until([&] { return returned.load(); });
    sender.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(reply.load(), 42);
}

TEST_F(ApplicationTest, ThreadTimerExpiriesArriveAsTimerMessagesWithTheirId) {
    add(TM_TIMER, TM_TIMER, &record<1>);
    // Static, so the address that serves as the timer's id stays valid and unique. The value is
    // the interval passed along with it.
    static int timer_member = 30;  // timers are named by the address of the member holding them
    const uintptr_t id = reinterpret_cast<uintptr_t>(&timer_member);
    ASSERT_EQ(timerSetThreadTimer(id, timer_member), 1);
    // Two expiries show that the timer repeats after its first message.
    const bool fired = run_loop_until([] { return deliveries().size() >= 2; });
    // Stopped before the assertion, so a failed wait does not leave the timer running into later
    // tests.
    timerKillThreadTimer(id);
    ASSERT_TRUE(fired);
    for (const Delivery& delivery : deliveries()) {
        EXPECT_EQ(delivery.id, 0x8113u);
        EXPECT_EQ(delivery.wParam, static_cast<WPARAM>(id));
    }
}

TEST_F(ApplicationTest, QuitMessageEndsTheEventLoopAfterItsHandlersRan) {
    add(TM_QUIT, TM_QUIT, &record<2>);
    add(kProbe, kProbe, &record<1>);
    // All three messages are queued in this order before the loop starts, with the quit message
    // between the two probes.
    std::thread poster([] {
        const HTHREAD queue = msgGetThreadByName(ORVX_APP_QUEUE);
        msgPostMsgToThread(queue, kProbe, 1, 0);
        msgPostMsgToThread(queue, TM_QUIT, 0, 0);
        msgPostMsgToThread(queue, kProbe, 2, 0);  // stays queued for the next loop
    });
    poster.join();
    ASSERT_TRUE(exec_returns_within(5000ms));
    std::vector<Delivery> seen = deliveries();
    // The first probe and the quit message itself were delivered; the second probe was not, as the
    // loop ended before it.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].wParam, 1);
    EXPECT_EQ(seen[1].id, TM_QUIT);
    // The event loop runs again, and delivers what was left.
    ASSERT_TRUE(run_loop_until([] { return deliveries().size() == 3; }));
    EXPECT_EQ(deliveries().back().wParam, 2);
}

TEST_F(ApplicationTest, NoInitOrIdleTicksOnTheMainThread) {
    add(TM_INIT, TM_INIT, &record<1>);
    add(TM_IDLE, TM_IDLE, &record<1>);
    add(kProbe, kProbe, &record<2>);
    msgPostMsgToThread(support::gui_application().guikernelx_queue(), kProbe, 0, 0);
    ASSERT_TRUE(run_loop_until([] { return !deliveries().empty(); }));
    // The condition never holds, so the loop simply runs for 200 ms and gives unwanted init or
    // idle messages time to arrive.
    run_loop_until([] { return false; }, 200ms);
    ASSERT_EQ(deliveries().size(), 1u);
    EXPECT_EQ(deliveries()[0].handler, 2);
}

}  // namespace
}  // namespace guikernel_test
