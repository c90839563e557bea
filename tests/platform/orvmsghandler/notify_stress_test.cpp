// Notifications from several threads while the main thread changes the handler table.
#include <atomic>

#include "msghandler_fixture.h"

namespace msghandler_test {
namespace {

using NotifyStressTest = HostTest;
MSGHANDLER_BOTH_LOOPS(NotifyStressTest);

constexpr MSGID kNotified = 0x9E8;
std::atomic<int> g_handled{0};

int counts_and_replies(msgObject& msg) {
    g_handled.fetch_add(1);
    msg.ReplyMessage(9);
    return 1;
}

int comes_and_goes(msgObject&) { return 1; }

// Every notification adds and removes a handler on the main thread.
int churns_the_table(msgObject&) {
    OrvMsgHandler_RegisterMsgHandle(kNotified, kNotified, &comes_and_goes);
    OrvMsgHandler_UnregisterMsgHandle(kNotified, kNotified, &comes_and_goes);
    return 0;
}

TEST_P(NotifyStressTest, FourThreadsNotifyWhileTheTableChanges) {
    g_handled = 0;
    registrations_.add(kNotified, kNotified, &churns_the_table);
    registrations_.add(kNotified, kNotified, &counts_and_replies);
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::atomic<int> wrong_replies{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([t, &wrong_replies] {
            const char text[] = "agent";
            for (int i = 0; i < kEach; ++i) {
                if (i % 2 == 0) {
                    if (OrvMsgHandler_NotifyAppEx(true, kNotified, t, i, sizeof text, text) != 9) ++wrong_replies;
                } else if (OrvMsgHandler_NotifyApp(false, kNotified, t, i) != 1) {
                    ++wrong_replies;
                }
            }
        });
    }
    // Meanwhile the main thread adds and removes entries of its own, also of other ids.
    for (int i = 0; i < 100; ++i) {
        host_.run([i] {
            const MSGID id = i % 2 ? kNotified : 0x9E7;
            EXPECT_TRUE(OrvMsgHandler_RegisterMsgHandle(id, id, &comes_and_goes));
            EXPECT_TRUE(OrvMsgHandler_UnregisterMsgHandle(id, id, &comes_and_goes));
        });
    }
    for (std::thread& worker : workers) worker.join();
    settle();
    EXPECT_EQ(wrong_replies.load(), 0);
    EXPECT_EQ(g_handled.load(), kThreads * kEach);
}

}  // namespace
}  // namespace msghandler_test
