// Synchronous messages to "app_ziRazod" from another process: the reply the sender gets.
#include <future>

#include "msghandler_fixture.h"
#include "support/process_group.h"

namespace msghandler_test {
namespace {

using ReplyProcessTest = HostTest;
MSGHANDLER_BOTH_LOOPS(ReplyProcessTest);

constexpr MSGID PHONE_MSG_GETWORKSTATUS = 0x30007;
constexpr MSGID PHONE_MSG_CALL_INCOME = 0xA000D;

// The reply of `orvctl send app_ziRazod ID WPARAM LPARAM --timeout MS`, as the SIP program sends.
std::string send_from_another_process(const support::PhoneRoot& root, const std::string& name,
                                      std::vector<std::string> args) {
    support::ProcessGroup group(root);
    // The arguments are taken by value, so a test can use one list for several sends. The list
    // {"0x30007", "0", "1", ...} becomes send, the queue name, 0x30007, 0, 1 and the rest.
    args.insert(args.begin(), {"send", ORVX_APP_QUEUE});
    support::ChildProcess& sender = group.start(name, ORVCTL, args);
    const auto status = sender.wait(10000ms);
    EXPECT_TRUE(status && status->exited() && status->code() == 0) << group.output(name);
    return group.output(name);
}

// The 1 returned here must not reach the sender; only ReplyMessage sets a reply.
int returns_without_reply(msgObject&) { return 1; }

int answers_idle(msgObject& msg) {
    msg.ReplyMessage(1);
    return 1;
}

// The handlers add up over the three sends. In the last one returns_without_reply still runs
// first, and the 1 comes from answers_idle after it.
TEST_P(ReplyProcessTest, WorkStatusIsMinusOneUntilAHandlerReplies) {
    const std::vector<std::string> args = {"0x30007", "0", "1", "--timeout", "1000"};
    EXPECT_EQ(send_from_another_process(root_, "unhandled", args), "-1\n");
    registrations_.add(PHONE_MSG_GETWORKSTATUS, PHONE_MSG_GETWORKSTATUS, &returns_without_reply);
    EXPECT_EQ(send_from_another_process(root_, "handled-unanswered", args), "-1\n");
    registrations_.add(PHONE_MSG_GETWORKSTATUS, PHONE_MSG_GETWORKSTATUS, &answers_idle);
    EXPECT_EQ(send_from_another_process(root_, "answered", args), "1\n");
}

TEST_P(ReplyProcessTest, TheFirstReplyReachesTheOtherProcessWhileTheHandlerRunsOn) {
    MainThreadLatch latch;
    registrations_.add(PHONE_MSG_CALL_INCOME, PHONE_MSG_CALL_INCOME, &answers_then_rings);
    auto sent = std::async(std::launch::async, [this] {
        return send_from_another_process(root_, "caller", {"0xA000D", "101", "0", "--timeout", "5000"});
    });
    // The wait is longer than the sender's own 5000 ms time-out, so being ready is not proof of a
    // reply; the output "1" checked below is.
    const bool returned_while_held = sent.wait_for(10s) == std::future_status::ready;
    // Taken before the latch opens, because afterwards the handler may log its 2 at any moment.
    const std::vector<int> handled_meanwhile = call_log().handlers_of();
    latch.open();
    EXPECT_TRUE(returned_while_held);
    EXPECT_EQ(handled_meanwhile, (std::vector<int>{1}));
    EXPECT_EQ(sent.get(), "1\n");
    settle();
    EXPECT_EQ(call_log().handlers_of(), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace msghandler_test
