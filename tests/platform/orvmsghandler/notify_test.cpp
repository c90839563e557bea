// Notifications: inline, posted and sent to the main thread, with the replies a sender gets.
#include <cstring>
#include <future>

#include "msghandler_fixture.h"

namespace msghandler_test {
namespace {

using NotifyTest = HostTest;
MSGHANDLER_BOTH_LOOPS(NotifyTest);

// The ids 0x849 and 0x84A are neighbours, so one range registered from ACCOUNT_STATUS_CHANGED to
// ACCOUNT_VOICEMAIL_CHANGED catches both and leaves out 0x848.
constexpr MSGID ACCOUNT_DEFAULT_CHANGED = 0x848;
constexpr MSGID ACCOUNT_STATUS_CHANGED = 0x849;
constexpr MSGID ACCOUNT_VOICEMAIL_CHANGED = 0x84A;
constexpr MSGID LANGUAGE_CHANGED = 0x652;
constexpr MSGID PHONE_MSG_CALL_INCOME = 0xA000D;

// Replies 7 but returns 0, as replies_eight replies 8 and returns 1, so a sender that got the
// return value instead of the reply would show up in the checks.
int replies_seven(msgObject& msg) {
    call_log().add(7, msg);
    msg.ReplyMessage(7);
    return 0;
}

int replies_eight(msgObject& msg) {
    call_log().add(8, msg);
    msg.ReplyMessage(8);
    return 1;
}

// 0x849 also lies within 0x800 to 0x8FF, so both recorders take it, in the order they were
// registered. Neither replies, and the sender then gets -1.
TEST_P(NotifyTest, SynchronousOnTheMainThreadReturnsAfterEveryHandlerRanWithTheFirstReply) {
    registrations_.add(ACCOUNT_STATUS_CHANGED, ACCOUNT_STATUS_CHANGED, &recorder<1>);
    registrations_.add(0x800, 0x8FF, &recorder<2>);
    LRESULT unanswered = host_.call([] {
        LRESULT result = OrvMsgHandler_NotifyApp(true, ACCOUNT_STATUS_CHANGED, 2, 1);
        // Inline: both handlers have run by now.
        EXPECT_EQ(call_log().handlers_of(ACCOUNT_STATUS_CHANGED), (std::vector<int>{1, 2}));
        return result;
    });
    EXPECT_EQ(unanswered, -1);
    for (const Call& call : call_log().calls()) {
        EXPECT_EQ(call.wParam, 2);
        EXPECT_EQ(call.lParam, 1);
        EXPECT_EQ(call.thread, host_.thread_id());
    }

    // The repliers join the two recorders, which stay registered. The log keeps the first round,
    // so the second adds 1, 2, 7, 8 to the earlier 1, 2. Handler 8 still runs after the reply of
    // 7, but its own reply does not replace it.
    registrations_.add(ACCOUNT_STATUS_CHANGED, ACCOUNT_STATUS_CHANGED, &replies_seven);
    registrations_.add(ACCOUNT_STATUS_CHANGED, ACCOUNT_STATUS_CHANGED, &replies_eight);
    EXPECT_EQ(host_.call([] { return OrvMsgHandler_NotifyApp(true, ACCOUNT_STATUS_CHANGED, 2, 1); }), 7);
    EXPECT_EQ(call_log().handlers_of(ACCOUNT_STATUS_CHANGED), (std::vector<int>{1, 2, 1, 2, 7, 8}));
}

// Posts 0x848 while 0x600 is being handed out, then records that it went on.
int posts_default_changed(msgObject& msg) {
    // Entry 1 is logged before the post and 11 after it. A post handled inline would put the 3
    // between them.
    call_log().add(1, msg);
    EXPECT_EQ(OrvMsgHandler_NotifyApp(false, ACCOUNT_DEFAULT_CHANGED, 0, 0), 1);
    call_log().add(11, msg);
    return 1;
}

TEST_P(NotifyTest, PostedFromAHandlerIsHandledAfterTheCurrentMessage) {
    registrations_.add(0x600, 0x600, &posts_default_changed);
    registrations_.add(0x600, 0x600, &recorder<2>);
    registrations_.add(ACCOUNT_DEFAULT_CHANGED, ACCOUNT_DEFAULT_CHANGED, &recorder<3>);
    post(0x600);
    // The posted message is the last one expected, so once it is logged the whole sequence 1, 11,
    // 2, 3 is there to compare.
    ASSERT_TRUE(call_log().wait_for(ACCOUNT_DEFAULT_CHANGED, 1));
    EXPECT_EQ(call_log().handlers_of(), (std::vector<int>{1, 11, 2, 3}));
    EXPECT_EQ(call_log().calls().back().thread, host_.thread_id());
}

TEST_P(NotifyTest, ExtraDataIsCopiedWhenPosted) {
    registrations_.add(LANGUAGE_CHANGED, LANGUAGE_CHANGED, &recorder<1>);
    host_.run([] {
        char name[] = "English";
        EXPECT_EQ(OrvMsgHandler_NotifyAppEx(false, LANGUAGE_CHANGED, 0, 0, sizeof name, name), 1);
        // Overwrites the seven letters and keeps the terminator. If the queue held only the
        // pointer, the handler would find "XXXXXXX".
        std::memset(name, 'X', sizeof name - 1);
    });
    ASSERT_TRUE(call_log().wait_for(LANGUAGE_CHANGED, 1));
    // The length is given because sizeof counts the terminator: the handler must get all 8 bytes,
    // not just the 7 letters.
    EXPECT_EQ(call_log().calls()[0].extra, std::string("English", sizeof "English"));
}

TEST_P(NotifyTest, FromAnotherThreadASendWaitsForTheMainThreadAndAPostDoesNot) {
    registrations_.add(ACCOUNT_STATUS_CHANGED, ACCOUNT_VOICEMAIL_CHANGED, &recorder<1>);
    registrations_.add(ACCOUNT_STATUS_CHANGED, ACCOUNT_STATUS_CHANGED, &replies_seven);
    registrations_.add(0x700, 0x700, &waits_on_the_latch);
    // The latch keeps the main thread inside the 0x700 handler. Waiting for that handler's log
    // entry first makes sure the thread is really held before the other threads start.
    MainThreadLatch latch;
    post(0x700);
    ASSERT_TRUE(call_log().wait_for(0x700, 1));

    // The main thread is held: a post returns at once, a send waits until its handlers ran.
    int object = 0;
    // Only the value of this address is compared; it stands for a parameter that needs the full
    // width of a pointer.
    const LPARAM pointer = reinterpret_cast<LPARAM>(&object);
    std::thread worker_post([&] {
        EXPECT_EQ(OrvMsgHandler_NotifyApp(false, ACCOUNT_VOICEMAIL_CHANGED, -1, pointer), 1);
    });
    // The join can finish only if the post returned while the latch was still closed.
    worker_post.join();
    auto sent = std::async(std::launch::async, [&] {
        const char record[] = "line state";
        LRESULT reply = OrvMsgHandler_NotifyAppEx(true, ACCOUNT_STATUS_CHANGED, 3, pointer, sizeof record, record);
        // Reads the log on the sending thread right after the send returns, so it shows which
        // handlers had finished by then.
        return std::make_pair(reply, call_log().handlers_of(ACCOUNT_STATUS_CHANGED));
    });
    // Both checks must come before the latch opens: the send is still blocked, and the posted
    // message has been accepted but not handled.
    EXPECT_EQ(sent.wait_for(50ms), std::future_status::timeout);
    EXPECT_TRUE(call_log().handlers_of(ACCOUNT_VOICEMAIL_CHANGED).empty());
    latch.open();

    auto [reply, handled_before_return] = sent.get();
    EXPECT_EQ(reply, 7);
    EXPECT_EQ(handled_before_return, (std::vector<int>{1, 7}));
    settle();
    for (const Call& call : call_log().calls()) {
        EXPECT_EQ(call.thread, host_.thread_id()) << std::hex << call.id;
        if (call.id == ACCOUNT_VOICEMAIL_CHANGED) {
            EXPECT_EQ(call.wParam, -1);
            EXPECT_EQ(call.lParam, pointer);  // pointer-wide parameters pass intact
        }
        if (call.id == ACCOUNT_STATUS_CHANGED) {
            EXPECT_EQ(call.extra, std::string("line state", sizeof "line state"));
        }
    }
}

TEST_P(NotifyTest, TheFirstReplyReleasesTheSenderWhileTheHandlerRunsOn) {
    registrations_.add(PHONE_MSG_CALL_INCOME, PHONE_MSG_CALL_INCOME, &answers_then_rings);
    registrations_.add(PHONE_MSG_CALL_INCOME, PHONE_MSG_CALL_INCOME, &replies_eight);
    MainThreadLatch latch;
    auto caller = std::async(std::launch::async, [] {
        LRESULT reply = OrvMsgHandler_NotifyApp(true, PHONE_MSG_CALL_INCOME, 101, 0);
        return std::make_pair(reply, call_log().handlers_of());
    });
    // The result is kept and the latch opened before anything is checked, since the handler must
    // be able to finish whatever the outcome. The 5 s are only an upper limit.
    const bool returned_while_held = caller.wait_for(5s) == std::future_status::ready;
    latch.open();
    EXPECT_TRUE(returned_while_held);
    auto [reply, handled_when_returned] = caller.get();
    EXPECT_EQ(reply, 1);
    // Copied by the caller while the handler was held after its first reply, so neither its second
    // entry nor handler 8 can be in it.
    EXPECT_EQ(handled_when_returned, (std::vector<int>{1}));
    settle();
    // The later replies (2 from the same handler, 8 from the next) reached nobody.
    EXPECT_EQ(call_log().handlers_of(), (std::vector<int>{1, 2, 8}));
}

// Uses no HostTest, only a phone root. A synchronous call gives -1, the same as when nobody
// replies, and a post gives 0 where an accepted one gives 1.
TEST(MsgHandlerNotify, WithoutTheApplicationQueueNothingIsDelivered) {
    support::PhoneRoot root;
    EXPECT_EQ(OrvMsgHandler_NotifyApp(true, ACCOUNT_STATUS_CHANGED, 0, 0), -1);
    EXPECT_EQ(OrvMsgHandler_NotifyApp(false, ACCOUNT_DEFAULT_CHANGED, 0, 0), 0);
    const char name[] = "English";
    EXPECT_EQ(OrvMsgHandler_NotifyAppEx(false, LANGUAGE_CHANGED, 0, 0, sizeof name, name), 0);
}

}  // namespace
}  // namespace msghandler_test
