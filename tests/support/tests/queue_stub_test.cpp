// The in-test queue stubs: scripted replies, recorded messages, waits on messages.
#include "support/queue_stub.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "support/phone_root.h"

namespace support {
namespace {

using std::chrono::milliseconds;

constexpr MSGID kGetWorkStatus = 0x30007;
constexpr MSGID kLineState = 0x10006;

class QueueStubTest : public ::testing::Test {
protected:
    // Stubs are made on this root, which has to be the current one at that moment. As a fixture
    // member it outlives the stubs in the test bodies.
    PhoneRoot root_;
};

TEST_F(QueueStubTest, AnswersByScriptAndMinusOneWithout) {
    QueueStub ui(root_, "app_ziRazod");
    // nth is the number of the request, counted from 1: the first two get -1 and the third gets 1.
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
    // This message has no script, so the stub falls back to -1.
    EXPECT_EQ(msgSendMsgToThread(target, 0x30009, 0, 0), -1);
    EXPECT_EQ(ui.count(kGetWorkStatus), 3);
}

TEST_F(QueueStubTest, RecordsMessagesWithTheirExtraData) {
    QueueStub voice(root_, "voRerizi");
    // The NUL in the middle shows that the data is carried by its length of six bytes and not cut
    // off as a C string.
    const char extra[] = {'r', 'i', 'n', 'g', '\0', '\x7f'};
    ASSERT_EQ(msgPostMsgToThreadEx(voice.handle(), 0x70008, 3, -4, sizeof extra, extra), 1);
    const auto got = voice.wait_for(0x70008, milliseconds(5000));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->wparam, 3);
    EXPECT_EQ(got->lparam, -4);
    EXPECT_EQ(got->extra, std::string(extra, sizeof extra));
    EXPECT_EQ(voice.messages().size(), 1u) << "no loop messages are recorded";
}

TEST_F(QueueStubTest, WaitPassesWhenTheBroadcastComesAndTimesOutWhenNot) {
    QueueStub ui(root_, "app_ziRazod");
    // The delay makes it likely that wait_for is already waiting when the first broadcast arrives.
    std::thread sender([] {
        std::this_thread::sleep_for(milliseconds(50));
        msgBroadpostThreadMsg(kLineState, 0, 1);
        msgBroadpostThreadMsg(kLineState, 0, 2);
    });
    // The broadcast with lparam 1 comes first and has to be passed over, though it is still
    // recorded and counted below.
    const auto registered = ui.wait_for(kLineState, with_lparam(2), milliseconds(10000));
    // Joined before the ASSERT, which may return from the test: destroying a joinable thread ends
    // the whole process.
    sender.join();
    ASSERT_TRUE(registered.has_value());
    EXPECT_EQ(registered->wparam, 0);
    EXPECT_EQ(ui.count(kLineState), 2);
    // Both recorded messages have wparam 0, so neither of them matches and the wait times out.
    EXPECT_FALSE(ui.wait_for(kLineState, with_params(1, 2), milliseconds(100)).has_value());
    EXPECT_FALSE(ui.wait_for(0x10007, milliseconds(100)).has_value());
}

TEST_F(QueueStubTest, ANameTakenAlreadyIsRefused) {
    QueueStub first(root_, "app_AutoProvision");
    EXPECT_THROW(QueueStub(root_, "app_AutoProvision"), std::runtime_error);
    EXPECT_THROW(QueueStub(root_, "bad name"), std::runtime_error);
}

TEST_F(QueueStubTest, RefusesARootThatIsNotTheCurrentOne) {
    // The newer root becomes the current one, which leaves root_ alive but no longer current.
    std::unique_ptr<PhoneRoot> other = std::make_unique<PhoneRoot>();
    EXPECT_THROW(QueueStub(root_, "app_ziRazod"), std::logic_error);
    other.reset();
    // With the other root gone, root_ is current again. A constructor that still threw would fail
    // the test, so no assertion is needed.
    QueueStub ui(root_, "app_ziRazod");
}

}  // namespace
}  // namespace support
