// Message waiting: the message-summary reader (RFC 3842 bodies and hostile ones), the NOTIFY
// handler, the SUBSCRIBE with its targets and failure answers; and the dial-tone NOTIFY.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "sub_ua_fixture.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/sub/sipua_mwi_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace subua {
namespace {

// RFC 3842 section 5.1 and 5.2 bodies.
constexpr const char* kRfcBody =
    "Messages-Waiting: yes\r\n"
    "Message-Account: sip:alice@vmail.example.com\r\n"
    "Voice-Message: 2/8 (0/2)\r\n";
// After the blank line come the headers of a single message. Their last value contains
// voice-message too, but the counts must stay those of the summary, 4/8 (1/2).
constexpr const char* kRfcDetailedBody =
    "Messages-Waiting: yes\r\n"
    "Message-Account: sip:alice@vmail.example.com\r\n"
    "Voice-Message: 4/8 (1/2)\r\n"
    "\r\n"
    "To: <alice@atlanta.example.com>\r\n"
    "From: <bob@biloxi.example.com>\r\n"
    "Subject: carpool tomorrow?\r\n"
    "Message-Context: voice-message\r\n";

// Parses a body that must be accepted. The record is first filled with 0x5a, so a field that the
// parser leaves unwritten shows up as garbage instead of a lucky zero.
sipua_mwi_info_t parsed(const std::string& body) {
    sipua_mwi_info_t info;
    std::memset(&info, 0x5a, sizeof info);
    EXPECT_EQ(sipua_mwi_parse(body.data(), static_cast<int>(body.size()), &info), 0);
    return info;
}

// Adds a builder for summary NOTIFYs to the common fixture. The reader is tested on plain text
// first, then through the NOTIFY handler, and the SUBSCRIBE side follows with its targets and
// failures.
class MwiTest : public SubUaTest {
protected:
    // Extra header lines follow the Content-Type directly, so each must bring its own CR LF.
    static std::string summary_notify(const std::string& body, const std::string& extra = "") {
        return notify_text("message-summary", "Content-Type: application/simple-message-summary\r\n" + extra, body);
    }
};

// Counts and the waiting flag are read separately: a yes without counts is reported as one new
// message, while a NO beside 3/1 keeps the 3 and the 1 with waiting 0. The account is the whole
// line, label included.
TEST_F(MwiTest, SummariesGiveTheirCounts) {
    const struct {
        std::string body;
        int32_t new_messages, old_messages, new_urgent, old_urgent, waiting;
        const char* account;
    } cases[] = {
        {kRfcBody, 2, 8, 0, 2, 1, "Message-Account: sip:alice@vmail.example.com"},
        {kRfcDetailedBody, 4, 8, 1, 2, 1, "Message-Account: sip:alice@vmail.example.com"},
        {"Messages-Waiting: yes\r\n", 1, 0, 0, 0, 1, ""},
        {"messages-waiting: NO\r\nVoicemail: 3/1\r\n", 3, 1, 0, 0, 0, ""},
        {"Messages-Waiting: no\r\nMessages-Waiting: yes\r\n", 1, 0, 0, 0, 1, ""},  // the last wins
        {"Voicemail: 7/1\r\nVoice-Message: 5/5\r\n", 7, 1, 0, 0, 0, ""},          // the first label
        {"Messages-Waiting: no\r\nVoice-Message: 0/0\r\n", 0, 0, 0, 0, 0, ""},
        {"", 0, 0, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        const sipua_mwi_info_t info = parsed(c.body);
        EXPECT_EQ(info.new_messages, c.new_messages) << c.body;
        EXPECT_EQ(info.old_messages, c.old_messages) << c.body;
        EXPECT_EQ(info.new_urgent, c.new_urgent) << c.body;
        EXPECT_EQ(info.old_urgent, c.old_urgent) << c.body;
        EXPECT_EQ(info.waiting, c.waiting) << c.body;
        EXPECT_STREQ(info.account, c.account) << c.body;
        // The eight reserved bytes must be zero too, since the record is posted to the phone as
        // raw bytes.
        EXPECT_EQ(std::string(info.reserved, sizeof info.reserved), std::string(8, '\0'));
    }
    sipua_mwi_info_t info;
    EXPECT_EQ(sipua_mwi_parse(nullptr, 0, &info), -1);
    EXPECT_EQ(sipua_mwi_parse("x", 1, nullptr), -1);
}

TEST_F(MwiTest, HostileSummariesStayBounded) {
    const std::string long_account = "Message-Account: sip:" + std::string(600, 'a') + "@vm\r\n";
    // The label, the space and sip: make 21 characters, so this line has exactly 511 and fills the
    // account field together with its NUL. One more b, and the account is left empty rather than
    // cut.
    const std::string fits = "Message-Account: sip:" + std::string(511 - 21, 'b');
    // Counts are clamped to the range from 0 to INT32_MAX: 99999999999 becomes INT32_MAX, and -5
    // becomes 0. -2147483649 must give 0 as well and not wrap round to a positive number. A number
    // that is missing, as after 3/, counts as 0.
    const struct {
        std::string body;
        int32_t new_messages, old_messages, new_urgent, old_urgent;
        std::string account;
    } cases[] = {
        {"Voice-Message: 99999999999/4 (-5/99999999999999999999999)\r\n", INT32_MAX, 4, 0, INT32_MAX, ""},
        {"Voice-Message: -5/-2147483649\r\n", 0, 0, 0, 0, ""},
        {"Voice-Message:", 0, 0, 0, 0, ""},
        {"Voice-Message: \r\n1/2", 0, 0, 0, 0, ""},  // numbers on another line are not counts
        {"Voice-Message: 3/", 3, 0, 0, 0, ""},
        {"Voice-Message: 3/4 (", 3, 4, 0, 0, ""},
        {long_account, 0, 0, 0, 0, ""},
        {fits + "\r\n", 0, 0, 0, 0, fits},
        {fits, 0, 0, 0, 0, fits},  // the end of the body ends the line
        {fits + "b\r\n", 0, 0, 0, 0, ""},
        {"Message-Account:", 0, 0, 0, 0, "Message-Account:"},
    };
    for (const auto& c : cases) {
        // An exact-size copy without NUL: ASan sees any read past it.
        const std::vector<char> bytes(c.body.begin(), c.body.end());
        // Left uninitialised, so the parser itself must set every field that is compared below.
        sipua_mwi_info_t info;
        ASSERT_EQ(sipua_mwi_parse(bytes.data(), static_cast<int>(bytes.size()), &info), 0);
        EXPECT_EQ(info.new_messages, c.new_messages) << c.body;
        EXPECT_EQ(info.old_messages, c.old_messages) << c.body;
        EXPECT_EQ(info.new_urgent, c.new_urgent) << c.body;
        EXPECT_EQ(info.old_urgent, c.old_urgent) << c.body;
        EXPECT_EQ(info.account, c.account) << c.body.substr(0, 40);
    }
}

TEST_F(MwiTest, NotifyPostsTheRecord) {
    handle(sipua_mwi_on_notify, event(ECORE_SUBSCRIPTION_NOTIFY, summary_notify(kRfcBody)));
    std::vector<support::QueueMessage> sent = phone_messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, PHONE_MSG_NEW_VOICE_MESSAGE);
    EXPECT_EQ(sent[0].wparam, 1);
    // lparam repeats the new-message count, 2 of 2/8, beside the full record in the extra data.
    EXPECT_EQ(sent[0].lparam, 2);
    // Stops the test before the copy below could read past a record that is too short.
    ASSERT_EQ(sent[0].extra.size(), static_cast<size_t>(SIPUA_MWI_INFO_SIZE));
    sipua_mwi_info_t info;
    std::memcpy(&info, sent[0].extra.data(), sizeof info);
    EXPECT_EQ(info.old_messages, 8);
    EXPECT_EQ(info.old_urgent, 2);
    EXPECT_STREQ(info.account, "Message-Account: sip:alice@vmail.example.com");
    EXPECT_TRUE(support::log_contains("[001] Normal: New (2), Old (8), Urgent: New 0, old 2\n"));

    fresh_phone();
    handle(sipua_mwi_on_notify, event(ECORE_SUBSCRIPTION_NOTIFY, summary_notify("Messages-Waiting: yes\r\n")));
    sent = phone_messages();
    ASSERT_EQ(sent.size(), 1u);
    // No counts were given, so the yes alone stands for one new message.
    EXPECT_EQ(sent[0].lparam, 1);
}

TEST_F(MwiTest, TerminatedAndForeignNotifies) {
    const std::string terminated = summary_notify(kRfcBody, "Subscription-State: Terminated;reason=noresource\r\n");
    // With this switch on, the end of the subscription resets the display: the phone gets a count
    // of 0 and no record, although the body still reports 2 new messages.
    line_->mwi_parse_terminated = 1;
    handle(sipua_mwi_on_notify, event(ECORE_SUBSCRIPTION_NOTIFY, terminated));
    std::vector<support::QueueMessage> sent = phone_messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, PHONE_MSG_NEW_VOICE_MESSAGE);
    EXPECT_EQ(sent[0].lparam, 0);
    EXPECT_TRUE(sent[0].extra.empty());
    EXPECT_TRUE(support::log_contains("[001] MWI SUB is terminated\n"));

    fresh_phone();
    line_->mwi_parse_terminated = 0;
    handle(sipua_mwi_on_notify, event(ECORE_SUBSCRIPTION_NOTIFY, terminated));
    sent = phone_messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].lparam, 2) << "parsed as usual";

    // Content types: the two summary spellings and plain are read, others ignored.
    const struct {
        const char* type;
        size_t posts;
    } types[] = {{"application/simple-messages-summary", 1}, {"text/PLAIN", 1}, {"application/xml", 0}};
    for (const auto& t : types) {
        // Emptied for each row, so that the size is the number of posts from this type alone.
        fresh_phone();
        handle(sipua_mwi_on_notify,
               event(ECORE_SUBSCRIPTION_NOTIFY,
                     notify_text("message-summary", std::string("Content-Type: ") + t.type + "\r\n", kRfcBody)));
        EXPECT_EQ(phone_messages().size(), t.posts) << t.type;
    }
    fresh_phone();
    handle(sipua_mwi_on_notify, event(ECORE_SUBSCRIPTION_NOTIFY, notify_text("message-summary", "", kRfcBody)));
    EXPECT_TRUE(support::log_contains("[001] MWI content null\n"));
    // The queue was last emptied before the NOTIFY without a type, so the final check covers that
    // one and the inactive account together.
    line_->active = 0;
    handle(sipua_mwi_on_notify, event(ECORE_SUBSCRIPTION_NOTIFY, summary_notify(kRfcBody)));
    EXPECT_TRUE(phone_messages().empty()) << "inactive account";
}

TEST_F(MwiTest, SubscribeTargets) {
    // The number of last resort, used when a subscription to the mailbox is wanted but the account
    // names none.
    root_.write("/config/user/user.ini", "[Message]\nVoiceNumber1=7000\n");
    // With to_vm 0 the account subscribes to its own address. With 1 it takes voice_mail: a bare
    // number gets the registrar's host and any port other than 5060, while a full SIP address
    // keeps its own host.
    const struct {
        int to_vm;
        const char* voice_mail;
        int port;
        const char* request_line;
    } cases[] = {
        {0, "", 5060, "SUBSCRIBE sip:alice@192.0.2.5 SIP/2.0"},
        {1, "8000", 5060, "SUBSCRIBE sip:8000@192.0.2.5 SIP/2.0"},
        {1, "8000", 5070, "SUBSCRIBE sip:8000@192.0.2.5:5070 SIP/2.0"},
        {1, "sip:vm@voicemail.example", 5060, "SUBSCRIBE sip:vm@voicemail.example SIP/2.0"},
        {1, "", 5060, "SUBSCRIBE sip:7000@192.0.2.5 SIP/2.0"},  // from user.ini
    };
    for (const auto& c : cases) {
        line_->subscribe_mwi_to_vm = c.to_vm;
        std::strcpy(line_->voice_mail, c.voice_mail);
        line_->server_port = static_cast<uint16_t>(c.port);
        ASSERT_EQ(sipua_mwi_subscribe(1800), 0) << c.voice_mail;
        const std::string sent = last_subscribe();
        EXPECT_EQ(sent.substr(0, sent.find("\r\n")), c.request_line);
        // 29 is the length of the expected text; the cut removes what follows the address, such as
        // the tag.
        EXPECT_EQ(header(sent, "From").substr(0, 29), "\"Alice\" <sip:alice@192.0.2.5>");
        EXPECT_EQ(header(sent, "Event"), "message-summary");
        EXPECT_EQ(header(sent, "Expires"), "1800");
    }
    // to_vm is still 1 from the last row, so with both sources of the number empty there is no
    // target left.
    root_.write("/config/user/user.ini", "[Message]\n");
    line_->voice_mail[0] = '\0';
    EXPECT_EQ(sipua_mwi_subscribe(1800), -1);
    EXPECT_TRUE(support::log_contains("[001] MWI build header fail\n"));
    // Without a registrar host the failure comes at another step, the address itself, and has its
    // own log line.
    line_->registrars[0].host[0] = '\0';
    EXPECT_EQ(sipua_mwi_subscribe(1800), -1);
    EXPECT_TRUE(support::log_contains("[001] build MWI uri err\n"));

    // The registrar host is still empty here, yet a switched-off feature gives 0: there is nothing
    // to do, and that is no error.
    line_->subscribe_mwi = 0;
    const int before = driver_.sent_count("SUBSCRIBE");
    EXPECT_EQ(sipua_mwi_subscribe_if_enabled(), 0);
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), before);
}

TEST_F(MwiTest, FailureAnswers) {
    line_->subscribe_mwi = 1;
    line_->subscribe_mwi_expire = 3600;
    // Sends a SUBSCRIBE, feeds the given answer to the failure handler and returns how many
    // subscriptions with the old id are left, 0 or 1. The answer is placed ahead of the other
    // headers, so it can bring a Min-Expires line along.
    const auto fail = [&](const std::string& answer, const std::string& expires = "3600") {
        ecore_subscribe_t* s = subscribe(1, "<sip:alice@192.0.2.5>", "message-summary", false);
        std::string request = last_subscribe();
        // 12 is the length of the searched text. The fixture's 600 s are replaced by the value
        // that the server is said to have refused.
        request.replace(request.find("Expires: 600"), 12, "Expires: " + expires);
        ecore_event_t* e = event(ECORE_SUBSCRIPTION_REQUESTFAILURE, request,
                                 "SIP/2.0 " + answer + "\r\nVia: SIP/2.0/UDP 192.0.2.10\r\nContent-Length: 0\r\n\r\n");
        // Copied before the handler runs, because s may be freed by it.
        const int id = s->id;
        e->subscription_id = id;
        handle(sipua_mwi_on_failure, e);
        // By id: a new subscription may take the freed one's memory.
        int live = 0;
        for (ecore_subscribe_t* t = driver_.context()->subscriptions; t != nullptr; t = t->next) live += t->id == id;
        return live;
    };
    // The replacement asks for the server's minimum, 7200, and not for the account's 3600.
    EXPECT_EQ(fail("423 Interval Too Brief\r\nMin-Expires: 7200"), 0) << "the old one removed";
    EXPECT_EQ(header(last_subscribe(), "Expires"), "7200");
    driver_.advance_ms(31000);  // past the immediate-retry window
    fail("423 Interval Too Brief");
    EXPECT_EQ(header(last_subscribe(), "Expires"), "30") << "30 without Min-Expires";
    // The retry just made opens a new window, so the clock has to move on again.
    driver_.advance_ms(31000);
    const int before = driver_.sent_count("SUBSCRIBE");
    // Without Min-Expires the fallback is 30, the very value refused here, so a retry would be
    // refused in the same way. The one request counted below is the one that fail() sends itself.
    fail("423 Interval Too Brief", "30");
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), before + 1) << "the refused value is not sent again";

    driver_.advance_ms(31000);
    EXPECT_EQ(fail("481 Subscription Does Not Exist"), 0);
    // After a 481 the account's configured time is used, as there is no minimum to follow.
    EXPECT_EQ(header(last_subscribe(), "Expires"), "3600");
    const int after_481 = driver_.sent_count("SUBSCRIBE");
    // The clock is not advanced here, so this 481 falls into the window of the one before and
    // starts no retry.
    fail("481 Subscription Does Not Exist");
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), after_481 + 1) << "a second 481 at once waits";

    const int quiet = driver_.sent_count("SUBSCRIBE");
    // An Expires of 0 ends a subscription, so the minimum of 9000 must not turn it into a new one.
    fail("423 Interval Too Brief\r\nMin-Expires: 9000", "0");
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), quiet + 1) << "an unsubscribe's failure is left";
    // This request has no Expires header, so the handler cannot tell what was asked for and logs
    // that.
    handle(sipua_mwi_on_failure, event(ECORE_SUBSCRIPTION_REQUESTFAILURE, notify_text("message-summary")));
    EXPECT_TRUE(support::log_contains("[001] MWI SUB expires null\n"));
}

TEST_F(MwiTest, DialTonePatterns) {
    // The blanks around the pattern are deliberate: the reader must match the name without them.
    const auto body = [](const std::string& pattern) {
        return "<?xml version=\"1.0\"?>\r\n<dial-tone-management>\r\n  <dial-tone-pattern> " + pattern +
               " </dial-tone-pattern>\r\n</dial-tone-management>\r\n";
    };
    const struct {
        std::string type;
        std::string body;
        // 0 is a real tone, that of standard-dial-tone, so a negative value has to mark the rows
        // without a post.
        LPARAM tone;  // -1: nothing posted
    } cases[] = {
        {"application/simservs+xml", body("message-waiting-tone"), 2},
        {"application/simservs+xml", body("standard-dial-tone"), 0},
        {"application/SIMSERVS+XML", body("Special-Condition-Tone"), 1},
        {"application/simservs+xml", body("silence"), -1},
        {"application/xml", body("message-waiting-tone"), -1},
        {"application/simservs+xml", "<simservs><dial-tone-pattern>standard-dial-tone</dial-tone-pattern></simservs>",
         -1},
        {"application/simservs+xml", "<dial-tone-management><dial-tone-pattern>", -1},
    };
    // Type and pattern match in any case, so Special-Condition-Tone gives 1. An unknown pattern,
    // another root element or a document that breaks off posts nothing, rather than falling back
    // to the standard tone.
    for (const auto& c : cases) {
        fresh_phone();
        handle(sipua_dialtone_on_notify,
               event(ECORE_SUBSCRIPTION_NOTIFY,
                     notify_text("ua-profile;effective-by=0", "Content-Type: " + c.type + "\r\n", c.body)));
        const std::vector<support::QueueMessage> sent = phone_messages();
        ASSERT_EQ(sent.size(), c.tone >= 0 ? 1u : 0u) << c.body;
        // The queue is empty for these rows, so there is no first message to look at.
        if (c.tone < 0) continue;
        EXPECT_EQ(sent[0].id, PHONE_MSG_UPDATE_DIAL_TONE);
        EXPECT_EQ(sent[0].wparam, 1);
        EXPECT_EQ(sent[0].lparam, c.tone);
    }
    EXPECT_EQ(sipua_dialtone_on_notify(nullptr), -1);
    EXPECT_TRUE(support::log_contains("[001] Notify event is NULL!\n"));
    // The builder adds no Content-Type here, and the handler stops with a log line.
    handle(sipua_dialtone_on_notify, event(ECORE_SUBSCRIPTION_NOTIFY, notify_text("ua-profile;effective-by=0")));
    EXPECT_TRUE(support::log_contains("[001] dtm content null\n"));
}

}  // namespace
}  // namespace subua
