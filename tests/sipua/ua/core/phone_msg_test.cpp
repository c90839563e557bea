// Messages to the phone application and the provisioning program, their log lines, and the
// checks of received extra data.
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "phone_context_fixture.h"
#include "support/queue_stub.h"
#include "support/stack_driver.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/sub/sipua_bla_api.h"

namespace core_test {
namespace {

using PhoneMsgTest = PhoneContextTest;

// The line shows the name, the id and both parameters in hex, so an lParam of -1 appears as
// 0xffffffff. Three of the ids have no name in this function's table and are logged as UNKNOWN
// MESSAGE, but their number is still there to identify them.
TEST_F(PhoneMsgTest, SentMessagesAreLoggedByName) {
    struct logged {
        MSGID id;
        std::string line;
    };
    const logged cases[] = {
        {PHONE_MSG_CALL_FINISHED, "[-01] Message sent: [(PHONE_MSG_CALL_FINISHED) -- (0xa000e)  wParam(0x5)-lParam(0xffffffff)] \n"},
        {PHONE_MSG_GETWORKSTATUS, "[-01] Message sent: [(PHONE_MSG_GETWORKSTATUS) -- (0x30007)  wParam(0x5)-lParam(0xffffffff)] \n"},
        {PHONE_MSG_GCS_NOTIFY_BODY, "[-01] Message sent: [(PHONE_MSG_GCS_NOTIFY_BODY) -- (0xa003a)  wParam(0x5)-lParam(0xffffffff)] \n"},
        {PHONE_MSG_BLA_STATUS_UPDATE, "[-01] Message sent: [(UNKNOWN MESSAGE) -- (0xa001e)  wParam(0x5)-lParam(0xffffffff)] \n"},
        {PHONE_MSG_REG_EVENT_UPDATE, "[-01] Message sent: [(UNKNOWN MESSAGE) -- (0xa0047)  wParam(0x5)-lParam(0xffffffff)] \n"},
        {PHONE_MSG_LINE_INFO_UPDATE, "[-01] Message sent: [(UNKNOWN MESSAGE) -- (0xa0049)  wParam(0x5)-lParam(0xffffffff)] \n"},
    };
    for (const logged& c : cases) {
        SCOPED_TRACE(c.line);
        LogRecorder::clear();
        sipua_phone_log_sent_msg(c.id, 5, -1);
        // The first count rules out a second line in other words; the next one checks the exact
        // text.
        EXPECT_EQ(LogRecorder::count("Message sent"), 1);
        EXPECT_EQ(LogRecorder::count(c.line), 1);
    }
    EXPECT_STREQ(sipua_phone_msg_name(PHONE_MSG_LAST), "PHONE_MSG_LAST");
    EXPECT_STREQ(sipua_phone_msg_name(BROAD_MSG_SPHONE_REBOOT), "BROAD_MSG_SPHONE_REBOOT");
}

// A post returns 1 once the message is in the application's queue. The extra data arrives byte for
// byte, and the messages keep the order in which they were posted.
TEST_F(PhoneMsgTest, PostsReachThePhoneApplicationWithTheirExtraData) {
    support::QueueStub ui(root_, "app_ziRazod");
    EXPECT_EQ(sipua_phone_post_msg(PHONE_MSG_CALL_TRYING, 7, 0), 1);
    const char reason[] = "Busy Here";
    // The size of the array is 10, the 9 characters and the terminator, so the receiver gets a
    // terminated text.
    EXPECT_EQ(sipua_phone_post_msg_ex(PHONE_MSG_CALL_FAIL, 7, 486, sizeof reason, reason), 1);
    // Waiting for the later message is enough, since the earlier one is ahead of it in the queue.
    ASSERT_TRUE(ui.wait_for(PHONE_MSG_CALL_FAIL, std::chrono::milliseconds(5000)).has_value());
    const std::vector<support::QueueMessage> got = ui.messages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, PHONE_MSG_CALL_TRYING);
    EXPECT_EQ(got[0].wparam, 7);
    EXPECT_EQ(got[1].lparam, 486);
    EXPECT_EQ(got[1].extra, std::string(reason, sizeof reason));
}

// The BLF table leaves no line at all, and the BLA table gets one of its own, with another prefix
// and its real name where the general function would write UNKNOWN MESSAGE. The log is not cleared
// in between, so the second count covers both posts.
TEST_F(PhoneMsgTest, StatusTablesSkipTheGenericLine) {
    const unsigned char status[SIPUA_KEY_STATUS_TABLE_SIZE] = {};
    const unsigned char bla[SIPUA_BLA_STATE_TABLE_SIZE] = {};
    sipua_phone_post_msg_ex(PHONE_MSG_BLF_STATUS_UPDATE, 0, 0, sizeof status, status);
    EXPECT_EQ(LogRecorder::count("Message sent"), 0);
    sipua_phone_post_msg_ex(PHONE_MSG_BLA_STATUS_UPDATE, 0, 0, sizeof bla, bla);
    EXPECT_EQ(LogRecorder::count("Message sent"), 1);
    EXPECT_EQ(LogRecorder::count("[SIP] Message sent: [(PHONE_MSG_BLA_STATUS_UPDATE) -- (0xa001e)  wParam(0x0)-lParam(0x0)] \n"), 1);
}

// Posting a message also acts on the account's line: a finished or failed call sets a held seize
// to released, provided the line is bridged. Ringback leaves it alone, as the call goes on. No
// phone application runs here, so the release does not depend on the message being delivered.
TEST_F(PhoneMsgTest, BridgedLineAccountReleasesItsSeizeWhenACallEnds) {
    struct seize_case {
        MSGID id;
        bool bridged;
        bool released;
    };
    const seize_case cases[] = {
        {PHONE_MSG_CALL_FINISHED, true, true},  {PHONE_MSG_CALL_FAIL, true, true},
        {PHONE_MSG_CALL_RINGBACK, true, false}, {PHONE_MSG_CALL_FINISHED, false, false},
    };
    support::StackDriver driver;
    driver.context()->account_index = 1;
    LineContext* line = driver.context()->line_context;
    for (const seize_case& c : cases) {
        SCOPED_TRACE(c.id);
        // The shared line mode and the number are set and cleared together, so these cases do not
        // show what one of them does without the other.
        line->share_line = c.bridged ? 2 : 0;
        std::strcpy(line->bla_number, c.bridged ? "4001" : "");
        // Set again for each case, because a case before it may have released the seize.
        line->bla_state = SIPUA_BLA_SEIZE_CALL_UP;
        sipua_phone_post_msg(c.id, 3, 0);
        EXPECT_EQ(line->bla_state, c.released ? SIPUA_BLA_SEIZE_RELEASED : SIPUA_BLA_SEIZE_CALL_UP);
    }
}

// The failure values differ: a post that reaches nobody returns 0, while a send, whose result is
// the receiver's answer, returns -1. The log line is written in each case, so it does not prove
// delivery.
TEST_F(PhoneMsgTest, WithoutThePhoneApplicationMessagesAreLoggedAndLost) {
    EXPECT_EQ(sipua_phone_post_msg(PHONE_MSG_CALL_FINISHED, 1, 0), 0);
    EXPECT_EQ(sipua_phone_post_msg_ex(PHONE_MSG_CALL_FAIL, 1, 0, 2, "x"), 0);
    EXPECT_EQ(sipua_phone_send_msg(PHONE_MSG_CALL_INCOME, 1, 0), -1);
    EXPECT_EQ(LogRecorder::count("Message sent: [(PHONE_MSG_CALL_FINISHED)"), 1);
    EXPECT_EQ(LogRecorder::count("Message sent: [(PHONE_MSG_CALL_FAIL)"), 1);
    EXPECT_EQ(LogRecorder::count("Message sent: [(PHONE_MSG_CALL_INCOME)"), 1);
}

TEST_F(PhoneMsgTest, AnUnansweredSendEndsAtItsTimeOutAndItsLateReplyIsNotTakenLater) {
    support::QueueStub ui(root_, "app_ziRazod");
    ui.answer(PHONE_MSG_CALL_INCOME, [](const support::QueueMessage&, int nth) -> LRESULT {
        // The first answer is held back until 500 ms after the sender's time-out, so 180 comes
        // when nobody waits for it any more.
        if (nth == 1) std::this_thread::sleep_for(std::chrono::milliseconds(SIPUA_PHONE_SEND_TIMEOUT_MS + 500));
        return nth == 1 ? 180 : 486;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sipua_phone_send_msg(PHONE_MSG_CALL_INCOME, 1, 0), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(SIPUA_PHONE_SEND_TIMEOUT_MS));
    const char record[SIPUA_EXT_USER_INFO_SIZE] = {};
    // The second send may meet the late 180 while it waits. It has to pass over it and return 486,
    // the answer to its own message; otherwise a call would get the result of the one before.
    EXPECT_EQ(sipua_phone_send_msg_ex(PHONE_MSG_CALL_INCOME, 2, 0, sizeof record, record), 486);
}

// Both posts reach the provisioning program, but only the first leaves a line. That line has a tab
// before wParam where the phone messages have two spaces.
TEST_F(PhoneMsgTest, ProvisioningPostsLogOnlyThePlugAndPlayMessages) {
    support::QueueStub autop(root_, "app_AutoProvision");
    char url[512] = "http://10.0.0.1/cfg";
    EXPECT_EQ(sipua_autop_post_msg_ex(AP_MSG_AUTOP_WITH_PNP, 0, 0, sizeof url, url), 1);
    EXPECT_EQ(sipua_autop_post_msg_ex(AP_MSG_CHECK_AUTOP_RESULT, 0, 0, 0, nullptr), 1);
    ASSERT_TRUE(autop.wait_for(AP_MSG_CHECK_AUTOP_RESULT, std::chrono::milliseconds(5000)).has_value());
    // The whole array of 512 bytes is sent, not just the text at its start.
    EXPECT_EQ(autop.messages()[0].extra.size(), sizeof url);
    EXPECT_EQ(LogRecorder::count("Message sent"), 1);
    EXPECT_EQ(LogRecorder::count("[-01] Message sent: [(AP_MSG_AUTOP_WITH_PNP) -- (0xb0003)\twParam(0x0)-lParam(0x0)] \n"), 1);
}

// A record is accepted when the extra data has at least the needed size, and a text only when a
// terminator lies within the data. Each failed check returns null, so callers must test the
// pointer before they use it.
TEST_F(PhoneMsgTest, ExtraDataIsCheckedAgainstItsRecordAndItsText) {
    // Exactly sized heap blocks, so that a read past the end is caught.
    const auto block = [](const std::string& bytes) {
        std::unique_ptr<char[]> data(new char[bytes.size()]);
        std::memcpy(data.get(), bytes.data(), bytes.size());
        return data;
    };
    // One byte less than the record needs, the nearest size that must be refused.
    const std::string short_record(SIPUA_USER_INFO_SIZE - 1, 'a');
    auto short_data = block(short_record);
    ORV_MsgQueueHelper::msgObject short_msg(SIP_MSG_CALL_COMPLETION_START_SUBSCRIBE, 0, 1, short_data.get(),
                                            short_record.size(), nullptr);
    EXPECT_EQ(sipua_phone_get_msg_record(short_msg, SIPUA_USER_INFO_SIZE), nullptr);
    EXPECT_EQ(LogRecorder::count("record needs 300"), 1);

    const std::string full_record(SIPUA_USER_INFO_SIZE, 'a');
    auto full_data = block(full_record);
    ORV_MsgQueueHelper::msgObject full_msg(SIP_MSG_CALL_COMPLETION_START_SUBSCRIBE, 0, 1, full_data.get(),
                                           full_record.size(), nullptr);
    // The pointer leads into the message's own data and not to a copy, so it must not be used
    // after that data is freed.
    EXPECT_EQ(sipua_phone_get_msg_record(full_msg, SIPUA_USER_INFO_SIZE), full_data.get());
    EXPECT_EQ(sipua_phone_get_msg_extra_data(full_msg), full_data.get());

    // Without extra data even a record of one byte is refused, and there is no text either.
    ORV_MsgQueueHelper::msgObject empty_msg(SIP_MSG_CALL_INVITE, 0, 0, nullptr, 0, nullptr);
    EXPECT_EQ(sipua_phone_get_msg_record(empty_msg, 1), nullptr);
    EXPECT_EQ(sipua_phone_get_msg_text(empty_msg), nullptr);

    // Its 11 characters go into the block without a terminator. Reading on to look for one would
    // leave the block.
    const std::string unterminated = "sip:bob@pbx";
    auto open_text = block(unterminated);
    ORV_MsgQueueHelper::msgObject open_msg(SIP_MSG_CALL_INVITE, 1, 0, open_text.get(), unterminated.size(), nullptr);
    LogRecorder::clear();
    EXPECT_EQ(sipua_phone_get_msg_text(open_msg), nullptr);
    EXPECT_EQ(LogRecorder::count("extra data is not a terminated text"), 1);

    // The length of 12 is given because a string built from the literal alone would stop before
    // the zero byte, and the block would again be unterminated.
    const std::string terminated("sip:bob@pbx\0", 12);
    auto closed_text = block(terminated);
    ORV_MsgQueueHelper::msgObject closed_msg(SIP_MSG_CALL_INVITE, 1, 0, closed_text.get(), terminated.size(), nullptr);
    ASSERT_NE(sipua_phone_get_msg_text(closed_msg), nullptr);
    EXPECT_STREQ(sipua_phone_get_msg_text(closed_msg), "sip:bob@pbx");
}

}  // namespace
}  // namespace core_test
