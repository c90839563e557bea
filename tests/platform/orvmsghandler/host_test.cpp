// The headless application host: its queue and thread object, timers, and both loops.
#include <stdexcept>

#include "orv_thread.h"
#include "orvmsghandler_host.h"
#include "msghandler_fixture.h"

namespace msghandler_test {
namespace {

using ORV_MsgQueueHelper::chProcessLocal;
using ORV_MsgQueueHelper::chThreadLocal;
using AppHostTest = HostTest;
MSGHANDLER_BOTH_LOOPS(AppHostTest);

TEST_P(AppHostTest, TheMainThreadOwnsTheApplicationQueueAndIsTheCurrentLocalThread) {
    EXPECT_EQ(msgGetThreadByName(ORVX_APP_QUEUE), host_.handle());
    auto [object, current, again] = host_.call([] {
        chThreadLocal* self = chProcessLocal::GetCurrentLocalThread();
        return std::make_tuple(self, msgGetCurrentThread(), orvx_apphost_open());
    });
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->GetThreadName(), ORVX_APP_QUEUE);
    EXPECT_EQ(object->GetThreadHandle(), host_.handle());
    EXPECT_EQ(current, host_.handle());
    EXPECT_EQ(again, 0u) << "a thread has one queue";
    EXPECT_EQ(orvx_apphost_run(), 0) << "not the host's thread";
    EXPECT_EQ(orvx_apphost_dispatch_pending(1), 0);
    EXPECT_THROW(support::AppHost second(root_), std::runtime_error) << "the name is taken";
}

int g_timer_interval = -1;  // a timer identified by the address of its interval, as the call logic does

TEST_P(AppHostTest, AMainThreadTimerReachesEveryTimerHandlerWithItsId) {
    registrations_.add(TM_TIMER, TM_TIMER, &recorder<1>);
    registrations_.add(TM_TIMER, TM_TIMER, &recorder<2>);
    const uintptr_t id = reinterpret_cast<uintptr_t>(&g_timer_interval);
    host_.run([id] {
        g_timer_interval = 5;
        EXPECT_EQ(timerSetThreadTimer(id, g_timer_interval), 1);
    });
    ASSERT_TRUE(call_log().wait_for(TM_TIMER, 2));
    host_.run([id] {
        timerKillThreadTimer(id);
        g_timer_interval = -1;
    });
    std::vector<Call> calls = call_log().calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].handler, 1);
    EXPECT_EQ(calls[1].handler, 2);
    for (const Call& call : calls) {
        EXPECT_EQ(static_cast<uintptr_t>(call.wParam), id);
        EXPECT_EQ(call.thread, host_.thread_id());
    }
}

// Records every message; on its timer's expiry it stops the timer and queues C, TM_QUIT and D.
int g_sequence_timer = 0;

int records_and_quits(msgObject& msg) {
    if (is_loop_tick(msg.message)) return 0;
    call_log().add(1, msg);
    if (msg.message == TM_TIMER && msg.wParam == reinterpret_cast<WPARAM>(&g_sequence_timer)) {
        timerKillThreadTimer(reinterpret_cast<uintptr_t>(&g_sequence_timer));
        for (MSGID id : {0x903u, TM_QUIT, 0x904u}) msgPostMsgToThread(msgGetCurrentThread(), id, 0, 0);
    }
    return 0;
}

TEST_P(AppHostTest, BothLoopsDeliverTheSameSequenceAndEndAfterQuit) {
    registrations_.add(0, 0xFFFFFFFF, &records_and_quits);
    host_.run([] {
        for (MSGID id : {0x901u, 0x902u}) msgPostMsgToThread(msgGetCurrentThread(), id, 0, 0);
        timerSetThreadTimer(reinterpret_cast<uintptr_t>(&g_sequence_timer), 1);
        std::this_thread::sleep_for(5ms);  // due before the loop looks again: queued after A and B
    });
    ASSERT_TRUE(host_.wait_ended(5000ms));
    std::vector<MSGID> ids;
    for (const Call& call : call_log().calls()) ids.push_back(call.id);
    // Nothing after TM_QUIT: 0x904 stays queued until the queue goes.
    EXPECT_EQ(ids, (std::vector<MSGID>{0x901, 0x902, TM_TIMER, 0x903, TM_QUIT}));
    EXPECT_THROW(host_.run([] {}), std::logic_error);
}

}  // namespace
}  // namespace msghandler_test
