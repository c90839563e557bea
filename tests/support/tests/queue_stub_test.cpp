// The in-test queue stubs: scripted replies, recorded messages, waits on messages.
#include "support/queue_stub.h"

#include <gtest/gtest.h>

#include <thread>

namespace support {
namespace {

using std::chrono::milliseconds;

constexpr MSGID kGetWorkStatus = 0x30007;
constexpr MSGID kLineState = 0x10006;

TEST(QueueStub, AnswersByScriptAndMinusOneWithout) {
    QueueStub ui("app_ziRazod");
    ui.answer(kGetWorkStatus, [](const QueueMessage&, int nth) -> LRESULT { return nth >= 3 ? 1 : -1; });
    ui.answer(0x30008, 7);
    const HTHREAD target = msgGetThreadByName("app_ziRazod");
    ASSERT_EQ(target, ui.handle());

    std::vector<LRESULT> replies;
    for (int i = 0; i < 3; ++i) {
        replies.push_back(msgSendMsgToThreadTimeoutEx(target, kGetWorkStatus, 0, 0, 0, nullptr, 1000));
    }
    EXPECT_EQ(replies, (std::vector<LRESULT>{-1, -1, 1}));
    EXPECT_EQ(msgSendMsgToThread(target, 0x30008, 0, 0), 7);
    EXPECT_EQ(msgSendMsgToThread(target, 0x30009, 0, 0), -1);
    EXPECT_EQ(ui.count(kGetWorkStatus), 3);
}

TEST(QueueStub, RecordsMessagesWithTheirExtraData) {
    QueueStub voice("voRerizi");
    const char extra[] = {'r', 'i', 'n', 'g', '\0', '\x7f'};
    ASSERT_EQ(msgPostMsgToThreadEx(voice.handle(), 0x70008, 3, -4, sizeof extra, extra), 1);
    const auto got = voice.wait_for(0x70008, milliseconds(5000));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->wparam, 3);
    EXPECT_EQ(got->lparam, -4);
    EXPECT_EQ(got->extra, std::string(extra, sizeof extra));
    EXPECT_EQ(voice.messages().size(), 1u) << "no loop messages are recorded";
}

TEST(QueueStub, WaitPassesWhenTheBroadcastComesAndTimesOutWhenNot) {
    QueueStub ui("app_ziRazod");
    std::thread sender([] {
        std::this_thread::sleep_for(milliseconds(50));
        msgBroadpostThreadMsg(kLineState, 0, 1);
        msgBroadpostThreadMsg(kLineState, 0, 2);
    });
    const auto registered = ui.wait_for(kLineState, with_lparam(2), milliseconds(10000));
    sender.join();
    ASSERT_TRUE(registered.has_value());
    EXPECT_EQ(registered->wparam, 0);
    EXPECT_EQ(ui.count(kLineState), 2);
    EXPECT_FALSE(ui.wait_for(kLineState, with_params(1, 2), milliseconds(100)).has_value());
    EXPECT_FALSE(ui.wait_for(0x10007, milliseconds(100)).has_value());
}

TEST(QueueStub, ANameTakenAlreadyIsRefused) {
    QueueStub first("app_AutoProvision");
    EXPECT_THROW(QueueStub("app_AutoProvision"), std::runtime_error);
    EXPECT_THROW(QueueStub("bad name"), std::runtime_error);
}

}  // namespace
}  // namespace support
