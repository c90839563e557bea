// Requests outside calls on the driven stack: OPTIONS, unknown methods, UPDATE, text messages
// both ways with their results and resends, INFO bodies, and INFO outside dialogs.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "msg/header.h"
#include "msg/list.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/records.h"
#include "msg/serializer.h"
#include "msg/util.h"
#include "outgoing_fixture.h"
#include "stack/api/ecore_message.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_transaction.h"
#include "support/sipua_fakes.h"
#include "ua/call/sipua_prack_api.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_records.h"
#include "ua/message/sipua_message.h"

namespace calltest {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A message whose extra data is exactly these bytes; the message points at them, so they are
// kept until the test program ends.
ORV_MsgQueueHelper::msgObject message_with(MSGID id, WPARAM wparam, LPARAM lparam, const std::string& extra) {
    // The queue message keeps a raw pointer and a length, so the bytes must outlive it. A list
    // never moves its elements when it grows, so data() of earlier entries stays valid; in a
    // vector, short strings stored inside their objects would move.
    static std::list<std::string> kept;
    kept.push_back(extra);
    // The length is kept.back().size(), which leaves out the string's own terminator. A test whose
    // receiver needs a NUL has to append it to the extra data itself.
    return ORV_MsgQueueHelper::msgObject(id, wparam, lparam, kept.back().data(), kept.back().size(), nullptr);
}

// Each helper moves a mark, feeds the driver and then dispatches, so a test calls one helper and
// reads answers() or since_mark() straight after it. An expectation about an earlier step has to
// be checked before the next helper call moves the mark.
class MessageTest : public OutgoingTest {
protected:
    // A request of the peer outside dialogs with extra header lines and a body of the type.
    void peer_sends(const std::string& method, const std::string& extra = "", const std::string& type = "",
                    const std::string& body = "", const std::string& user = "alice") {
        const std::string id = std::to_string(++sequence_);
        std::string text = method + " sip:" + user + "@" + support::kDriverLocalHost + " SIP/2.0\r\n" +
                           "Via: SIP/2.0/UDP " + support::kDriverPeerHost + ":5060;branch=z9hG4bK-ood" + id +
                           "\r\nFrom: \"Bob\" <sip:bob@192.0.2.5>;tag=o" + id + "\r\nTo: <sip:alice@192.0.2.10>\r\n" +
                           "Call-ID: ood-" + id + "@192.0.2.5\r\nCSeq: 1 " + method + "\r\n" +
                           "Contact: <sip:bob@192.0.2.5>\r\nMax-Forwards: 70\r\n" + extra;
        // An empty type leaves the header out altogether, which lets a test send a request with
        // neither type nor body. Content-Length is still written, as 0 in that case.
        if (!type.empty()) text += "Content-Type: " + type + "\r\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // Both marks are set before the request goes in, so what earlier requests of the same test
        // caused is not counted again.
        mark();
        mark_app();
        // A fatal assertion in a helper leaves only the helper, not the test that called it; the
        // test goes on and then fails at its own checks of answers or messages.
        ASSERT_EQ(driver_.receive(text), 0);
        dispatch();
    }
    // The peer answers the newest request of the method.
    void peer_answers(const std::string& method, int status, const std::string& extra = "",
                      const std::string& reason = "") {
        // The answer is built from the newest transaction of the method. After a resend this is
        // the resent request, and older unanswered ones are left alone.
        core_transaction_t* tr = last_sent(method);
        ASSERT_NE(tr, nullptr);
        mark_app();
        ASSERT_EQ(driver_.receive(support::StackDriver::response_text(tr, status, "s1", extra, reason)), 0);
        dispatch();
    }
    // The extra data is the text, directly followed by the target and a NUL; wparam tells where
    // the text ends. For "hi there" it is 8, so the target starts at offset 8. The value is a
    // parameter so that a test can pass one that does not fit the data.
    int send_sms(const std::string& text, const std::string& target, WPARAM wparam) {
        ORV_MsgQueueHelper::msgObject msg = message_with(SIP_MSG_SEND_SMS, wparam, 0, text + target + '\0');
        const int rc = sipua_msg_send_sms(msg);
        // The driver runs even when the request was refused, so a MESSAGE sent in spite of the
        // error would show in sent_count().
        driver_.run();
        dispatch();
        return rc;
    }
    int send_sms(const std::string& text, const std::string& target) { return send_sms(text, target, text.size()); }

    // Incremented before use, so ids start at 1; gtest builds a new fixture for each test, which
    // starts the count again.
    int sequence_ = 0;
};

TEST_F(MessageTest, RequestsOutsideCallsByMethod) {
    const struct {
        const char* method;
        // A known method outside a dialog, an unknown method, and a method that needs an existing
        // dialog: 200, 405 and 481.
        int status;
    } cases[] = {{"OPTIONS", 200}, {"FOO", 405}, {"UPDATE", 481}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        peer_sends(c.method);
        const std::vector<std::string> sent = answers();
        ASSERT_EQ(sent.size(), 1u);
        // "SIP/2.0 " has 8 characters and the status 3, so the first 11 characters hold the
        // version and the code without the reason phrase.
        EXPECT_EQ(sent[0].substr(0, 11), "SIP/2.0 " + std::to_string(c.status));
        if (c.status == 405) {
            // The complete header line is compared, so adding, dropping or reordering a method in
            // the stack's list makes this fail.
            EXPECT_TRUE(has(sent[0], "\r\nAllow: INVITE, INFO, PRACK, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REGISTER, "
                                     "SUBSCRIBE, REFER, PUBLISH, UPDATE, MESSAGE\r\n"))
                << sent[0];
        }
    }
    EXPECT_TRUE(support::log_contains("method FOO is unknown"));
}

TEST_F(MessageTest, OverlargeOptionsCSeqIsRefusedWithTheChecksOn) {
    ecore_context_get()->options.rfc4475 = 1;
    // Control case: an ordinary OPTIONS still gets 200 with the checks on, so the 400 further down
    // does not come from merely switching them on.
    peer_sends("OPTIONS");
    EXPECT_EQ(answers(200).size(), 1u);
    // 4294967296 is 2^32, one more than 32 bits can hold; a plain 32-bit conversion would wrap it
    // to 0 and let the request pass as well-formed.
    const std::string cseq = "CSeq: 4294967296 OPTIONS\r\n";
    const std::string text = std::string("OPTIONS sip:alice@") + support::kDriverLocalHost + " SIP/2.0\r\n" +
                             "Via: SIP/2.0/UDP " + support::kDriverPeerHost + ":5060;branch=z9hG4bK-big\r\n" +
                             "From: <sip:bob@192.0.2.5>;tag=big\r\nTo: <sip:alice@192.0.2.10>\r\n" +
                             "Call-ID: big@192.0.2.5\r\n" + cseq + "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    // The request is written by hand because peer_sends() puts 1 in the CSeq, so the mark has to
    // be set by hand too. Without it the 200 of the control case would still be found below.
    mark();
    ASSERT_EQ(driver_.receive(text), 0);
    dispatch();
    EXPECT_EQ(answers(400).size(), 1u);
    EXPECT_TRUE(answers(200).empty());
    EXPECT_TRUE(support::log_contains("[000] check rfc4475_3_1_2_17_002 fail"));
}

TEST_F(MessageTest, UnansweredKeepAliveOptionsIsARegistrationTimeOut) {
    // The plain request runs first and the log is cleared in each pass, so the line logged for the
    // keep-alive cannot be mistaken for one from the plain OPTIONS.
    for (const bool keep_alive : {false, true}) {
        SCOPED_TRACE(keep_alive);
        support::clear_log();
        core_message_t* request = nullptr;
        ASSERT_EQ(ecore_options_build_request(&request, "sip:192.0.2.5", "sip:alice@192.0.2.10", nullptr), 0);
        if (keep_alive) core_message_set_header(request, "Event", "keep-alive");
        ASSERT_EQ(ecore_message_send_request(request), 0);
        driver_.run();
        // With the usual T1 of 500 ms, timer F ends a request after 64 * 500 = 32000 ms, so 64000
        // ms is well beyond it.
        driver_.advance_ms(64000);  // past timer F
        dispatch();
        // One comparison covers both directions: the time-out must reach the registration handling
        // for the keep-alive and must not reach it for an OPTIONS without the Event header.
        EXPECT_EQ(support::log_contains("reg with current id not found"), keep_alive);
    }
}

TEST_F(MessageTest, ReceivedTextMessages) {
    peer_sends("MESSAGE", "P-Flash-SMS: yes\r\n", "text/plain", "hello");
    ASSERT_EQ(answers(200).size(), 1u);
    std::vector<support::QueueMessage> posted = since_mark(PHONE_MSG_INSTANCE_MESSAGE);
    ASSERT_EQ(posted.size(), 1u);
    // lParam is the length of the text. The text has no terminator in the extra data, so the
    // receiver needs this number to find the sender record behind it.
    EXPECT_EQ(posted[0].lparam, 5);
    // The 606 bytes are the 5 of "hello", the sender record from offset 5, and the P-Flash-SMS
    // value from offset 305 to the end, a field of 301 bytes.
    ASSERT_EQ(posted[0].extra.size(), 606u);
    EXPECT_EQ(posted[0].extra.substr(0, 5), "hello");
    sipua_user_info_t sender{};
    // Copied out and not read through a cast pointer, because offset 5 need not be aligned for the
    // structure.
    std::memcpy(&sender, posted[0].extra.data() + 5, sizeof sender);
    EXPECT_STREQ(sender.user, "bob");
    EXPECT_STREQ(posted[0].extra.data() + 305, "yes");

    peer_sends("MESSAGE", "", "application/xml", "<a/>");
    EXPECT_EQ(answers(200).size(), 1u);
    // Compares the whole message list with the mark, so a message of any id would fail here;
    // since_mark() would look at one id only. The peer still gets its 200 for a type the phone
    // does not pass on.
    EXPECT_TRUE(app_messages().size() == app_mark_);

    const std::string diversion = "<comm-div-info/>";
    peer_sends("MESSAGE", "", "application/comm-div-info+xml", diversion);
    posted = since_mark(PHONE_MSG_HUAWEI_CDIV_UPDATE);
    ASSERT_EQ(posted.size(), 1u);
    // Here the extra data is the bare body, without the sender record or a terminator.
    EXPECT_EQ(posted[0].extra, diversion);

    // Neither type nor body: the request is still answered with 200, and the missing content is
    // only logged.
    peer_sends("MESSAGE");
    EXPECT_EQ(answers(200).size(), 1u);
    EXPECT_TRUE(support::log_contains("SMS content null"));
}

TEST_F(MessageTest, SentTextMessageAndItsResults) {
    line().sms.server_type = 1;
    // Success is 1 here, not 0; a refused request gives -1.
    ASSERT_EQ(send_sms("hi there", "sip:carol@192.0.2.5"), 1);
    std::vector<std::string> sent = driver_.sent_texts("MESSAGE");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(has(sent[0], "MESSAGE sip:carol@192.0.2.5 SIP/2.0\r\n")) << sent[0];
    EXPECT_TRUE(has(sent[0], "\r\nP-Message-Type-Indicator: sms;operation=submit\r\n")) << sent[0];
    EXPECT_TRUE(has(sent[0], "\r\nContact: ")) << sent[0];
    EXPECT_TRUE(has(sent[0], "\r\nContent-Type: text/plain\r\n")) << sent[0];
    EXPECT_TRUE(has(sent[0], "\r\n\r\nhi there")) << sent[0];

    // A 200 gives lParam 0 and no text. The 202 is reported like a failure, with its code and
    // reason, although it is a 2xx answer. The 486 shows the escaping: the characters <, &, > and
    // the quotes of the reason phrase become entities, as they end up inside an XML attribute.
    const struct {
        int status;
        const char* reason;
        LPARAM lparam;
        // A std::string and not a C string, because the expected data ends in a NUL that has to
        // take part in the comparison.
        std::string text;
    } results[] = {
        {200, "OK", 0, ""},
        {202, "Accepted", 202, std::string("<info failid=\"202\" failreason=\"Accepted\"/>") + '\0'},
        {486, "Busy <&> \"here\"", 486,
         std::string("<info failid=\"486\" failreason=\"Busy &lt;&amp;&gt; &quot;here&quot;\"/>") + '\0'},
    };
    for (const auto& r : results) {
        SCOPED_TRACE(r.status);
        // Each status needs a MESSAGE of its own, since a final answer ends the transaction. The
        // "hi there" request from above stays unanswered.
        ASSERT_EQ(send_sms("x", "sip:carol@192.0.2.5"), 1);
        peer_answers("MESSAGE", r.status, "", r.reason);
        const std::vector<support::QueueMessage> posted = since_mark(PHONE_MSG_SMS_RESULT);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].lparam, r.lparam);
        EXPECT_EQ(posted[0].extra, r.text);
    }
}

TEST_F(MessageTest, SmsResultWithoutReasonIsServerTimeout) {
    core_message_t* answer = support::StackDriver::parse(
        "SIP/2.0 500 \r\nVia: SIP/2.0/UDP 192.0.2.10;branch=z9hG4bK1\r\nFrom: <sip:a@b>;tag=1\r\n"
        "To: <sip:c@d>\r\nCall-ID: x\r\nCSeq: 1 MESSAGE\r\nContent-Length: 0\r\n\r\n");
    ASSERT_NE(answer, nullptr);
    // The parser may keep an empty reason, so the null case is forced by hand. The pointer must be
    // cleared after the free, otherwise core_message_free() would free the same memory again.
    core_util_free(answer->reason_phrase);
    answer->reason_phrase = nullptr;
    mark_app();
    sipua_msg_report_sms_result(answer);
    core_message_free(answer);
    const std::vector<support::QueueMessage> posted = since_mark(PHONE_MSG_SMS_RESULT);
    ASSERT_EQ(posted.size(), 1u);
    // The answer was a 500, yet 504 is reported: without a reason phrase both the code and the
    // text are replaced.
    EXPECT_EQ(posted[0].lparam, 504);
    EXPECT_EQ(posted[0].extra, std::string("<info failid=\"504\" failreason=\"Server Time-out\"/>") + '\0');
    EXPECT_TRUE(support::log_contains("SMS reason is null"));
}

TEST_F(MessageTest, SmsRequestIsCheckedAgainstItsExtraData) {
    const std::string target = "sip:carol@192.0.2.5";
    // -1 as a text length: negative if read as signed, the greatest possible value if read as
    // unsigned. A check that adds to it before comparing could wrap and let it through.
    EXPECT_EQ(send_sms("hello", target, static_cast<WPARAM>(-1)), -1);
    // The extra data has 5 + 19 + 1 = 25 bytes, so a text length of 25 puts the start of the
    // target just behind the last byte.
    EXPECT_EQ(send_sms("hello", target, 5 + target.size() + 1), -1);  // past the extra data
    // A target without its NUL within the data.
    ORV_MsgQueueHelper::msgObject unterminated = message_with(SIP_MSG_SEND_SMS, 5, 0, "hello" + target);
    EXPECT_EQ(sipua_msg_send_sms(unterminated), -1);
    EXPECT_EQ(driver_.sent_count("MESSAGE"), 0);
}

TEST_F(MessageTest, SmsServerReplacesHostsWithoutPort) {
    line().sms.server_type = 1;
    // The configured port 5070 must not appear in the result, and the 5062 of the original URI has
    // to go as well: only the host name is left in the request line and in To.
    std::snprintf(line().sms.server, sizeof line().sms.server, "%s", "sms.example.net:5070");
    core_message_t* request = support::StackDriver::parse(
        "MESSAGE sip:carol@192.0.2.5:5062 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.10;branch=z9hG4bK1\r\n"
        "From: <sip:alice@192.0.2.10>;tag=1\r\nTo: <sip:carol@192.0.2.5:5062>\r\nCall-ID: x\r\n"
        "CSeq: 1 MESSAGE\r\nContent-Length: 0\r\n\r\n");
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(sipua_msg_set_sms_server(request), 0);
    char* text = nullptr;
    size_t length = 0;
    // The serializer hands over a buffer that the caller frees. It is copied by length first, and
    // the message is released before the checks run.
    ASSERT_EQ(core_message_to_str(request, &text, &length), 0);
    const std::string written(text, length);
    core_util_free(text);
    core_message_free(request);
    EXPECT_TRUE(has(written, "MESSAGE sip:carol@sms.example.net SIP/2.0\r\n")) << written;
    EXPECT_TRUE(has(written, "\r\nTo: <sip:carol@sms.example.net>\r\n")) << written;
}

TEST_F(MessageTest, ChallengedMessageIsResentOncePerChallenge) {
    // The credentials must be known before the challenge arrives; their realm is the one named in
    // the challenge below.
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "secret", "", "example.com"), 0);
    ASSERT_EQ(send_sms("x", "sip:carol@192.0.2.5"), 1);
    const std::string challenge = "Proxy-Authenticate: Digest realm=\"example.com\", nonce=\"n1\"\r\n";
    peer_answers("MESSAGE", 407, challenge);
    std::vector<std::string> sent = driver_.sent_texts("MESSAGE");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(has(sent[1], "\r\nProxy-Authorization: Digest ")) << sent[1];
    // The resend is a new request as far as the peer is concerned, so its CSeq goes up from 1 to
    // 2.
    EXPECT_TRUE(has(sent[1], "\r\nCSeq: 2 MESSAGE\r\n")) << sent[1];
    // The same challenge again: the credentials were refused, so no loop; the failure is told.
    peer_answers("MESSAGE", 407, challenge, "Proxy Authentication Required");
    EXPECT_EQ(driver_.sent_count("MESSAGE"), 2);
    EXPECT_EQ(since_mark(PHONE_MSG_SMS_RESULT).size(), 1u);
}

TEST_F(MessageTest, StaleChallengesAreResentAtMostThreeTimes) {
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "secret", "", "example.com"), 0);
    ASSERT_EQ(send_sms("x", "sip:carol@192.0.2.5"), 1);
    // stale=true says that only the nonce was out of date, so a resend is justified even after
    // credentials were sent. A peer that repeats it for ever must still be stopped, hence the
    // limit.
    const std::string stale = "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"n2\", stale=true\r\n";
    // The first three rounds each bring a resend; rounds four and five answer the newest request
    // again without causing another.
    for (int round = 0; round < 5; ++round) peer_answers("MESSAGE", 401, stale);
    EXPECT_EQ(driver_.sent_count("MESSAGE"), 1 + 3);
}

TEST_F(MessageTest, InfoBodiesMapToPhoneMessages) {
    // The user part LineInfo of the request URI selects this handling; there is no body. The
    // header goes to the phone as two fields of 100 bytes, the name at offset 0 and the value at
    // offset 100.
    peer_sends("INFO", "AVal: 42\r\n", "", "", "LineInfo");
    ASSERT_EQ(answers(200).size(), 1u);
    std::vector<support::QueueMessage> posted = since_mark(PHONE_MSG_LINE_INFO_UPDATE);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].lparam, 1);
    ASSERT_EQ(posted[0].extra.size(), 200u);
    EXPECT_STREQ(posted[0].extra.data(), "AVal");
    EXPECT_STREQ(posted[0].extra.data() + 100, "42");

    peer_sends("INFO", "", "message/sipfrag", "To: <sip:carol@192.0.2.7>\r\n");
    posted = since_mark(PHONE_MSG_CALLEE_ID);
    ASSERT_EQ(posted.size(), 1u);
    sipua_user_info_t callee{};
    std::memcpy(&callee, posted[0].extra.data(), sizeof callee);
    EXPECT_STREQ(callee.display_name, "");
    // The user field takes the whole URI between the angle brackets, scheme and host included, not
    // just "carol".
    EXPECT_STREQ(callee.user, "sip:carol@192.0.2.7");

    // Open quote and no ">" before the body ends: nothing is read past it.
    peer_sends("INFO", "", "message/sipfrag", "To: \"Carol <sip:carol@192.0.2.7");
    EXPECT_TRUE(since_mark(PHONE_MSG_CALLEE_ID).empty());

    const struct {
        const char* type;
        MSGID id;
    } kinds[] = {{"application/media_control+xml", PHONE_MSG_I_FRAME_SYNC_REQUEST},
                 {"text/plain", PHONE_MSG_CALL_INFO_UPDATE}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.type);
        peer_sends("INFO", "", k.type, "body");
        posted = since_mark(k.id);
        ASSERT_EQ(posted.size(), 1u);
        // These bodies get a terminating NUL, so "body" arrives as 5 bytes, unlike the diversion
        // body of a MESSAGE, which is passed on without one.
        EXPECT_EQ(posted[0].extra, std::string("body") + '\0');
    }
}

TEST_F(MessageTest, RemoteControlInfoOnlyFromTheServers) {
    const std::string body = "<?xml version=\"1.0\"?><status>action=x</status>";
    // The driver's peer is made a registrar of the account, which is what lets its remote control
    // request through.
    std::snprintf(line().registrars[0].host, sizeof line().registrars[0].host, "%s", support::kDriverPeerHost);
    peer_sends("INFO", "", "application/remotecontrol+xml", body);
    ASSERT_EQ(answers(200).size(), 1u);
    std::vector<support::QueueMessage> posted = since_mark(PHONE_MSG_RECV_REQUEST_OUT_OF_DIALOG);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].lparam, SIPUA_INFO_REMOTE_CONTROL_KIND);
    ASSERT_EQ(posted[0].extra.size(), sizeof(sipua_ood_request_t));
    sipua_ood_request_t report{};
    std::memcpy(&report, posted[0].extra.data(), sizeof report);
    // The display name and the URI are kept, while the tag parameter that peer_sends() adds to
    // From is dropped.
    EXPECT_STREQ(report.from_name_addr, "\"Bob\" <sip:bob@192.0.2.5>");
    EXPECT_STREQ(report.content_type, "application/remotecontrol+xml");
    EXPECT_EQ(std::string(report.body), body);

    // Another kind is reported with lParam 0.
    peer_sends("INFO", "", "application/x-other", "b");
    posted = since_mark(PHONE_MSG_RECV_REQUEST_OUT_OF_DIALOG);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].lparam, 0);

    // The same request from an address that is none of the account's servers.
    std::snprintf(line().registrars[0].host, sizeof line().registrars[0].host, "%s", "192.0.2.77");
    // Both host fields are moved away from the peer's address, so neither can still make it count
    // as a server.
    std::snprintf(line().server_host, sizeof line().server_host, "%s", "192.0.2.77");
    peer_sends("INFO", "", "application/remotecontrol+xml", body);
    EXPECT_EQ(answers(403).size(), 1u);
    EXPECT_TRUE(answers(200).empty());
    EXPECT_TRUE(since_mark(PHONE_MSG_RECV_REQUEST_OUT_OF_DIALOG).empty());
}

// Builds the record of an out-of-dialog request: the target in bytes 0 to 255, the content type in
// bytes 256 to 319, and the body with its NUL from byte 320. Each replace() swaps equal lengths,
// so the record stays at 320 bytes and the zeros behind the strings end them. That holds for up to
// 255 characters of target and 63 of type.
std::string ood_record(const std::string& target, const std::string& type, const std::string& body) {
    std::string record(320, '\0');
    record.replace(0, target.size(), target);
    record.replace(256, type.size(), type);
    return record + body + '\0';
}

TEST_F(MessageTest, InfoOutsideDialogsAndItsResult) {
    ORV_MsgQueueHelper::msgObject msg =
        message_with(SIP_MSG_SEND_REQUEST_OUT_OF_DIALOG, 0, 7, ood_record("", "application/x-kind", "payload"));
    ASSERT_EQ(sipua_info_on_out_of_dialog_msg(msg), 0);
    driver_.run();
    std::vector<std::string> sent = driver_.sent_texts("INFO");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(has(sent[0], "INFO sip:alice@192.0.2.5")) << sent[0];  // own address of record
    EXPECT_TRUE(has(sent[0], "\r\nContent-Type: application/x-kind\r\n")) << sent[0];
    EXPECT_TRUE(has(sent[0], "\r\n\r\npayload")) << sent[0];

    peer_answers("INFO", 488, "", "Not Here");
    std::vector<support::QueueMessage> posted = since_mark(PHONE_MSG_SEND_REQUEST_OUT_OF_DIALOG_RESULT);
    ASSERT_EQ(posted.size(), 1u);
    // The lParam of the request comes back with its result, which lets the sender tell several
    // requests apart; the second request below uses 3.
    EXPECT_EQ(posted[0].lparam, 7);
    ASSERT_EQ(posted[0].extra.size(), 516u);
    sipua_ood_result_t result{};
    std::memcpy(&result, posted[0].extra.data(), sizeof result);
    EXPECT_EQ(result.status, 488);
    EXPECT_STREQ(result.reason, "Not Here");

    ORV_MsgQueueHelper::msgObject target_msg =
        message_with(SIP_MSG_SEND_REQUEST_OUT_OF_DIALOG, 0, 3, ood_record("sip:carol@192.0.2.5", "", ""));
    ASSERT_EQ(sipua_info_on_out_of_dialog_msg(target_msg), 0);
    driver_.run();
    peer_answers("INFO", 200, "", "OK");
    posted = since_mark(PHONE_MSG_SEND_REQUEST_OUT_OF_DIALOG_RESULT);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].lparam, 3);
    EXPECT_TRUE(has(driver_.sent_texts("INFO").back(), "INFO sip:carol@192.0.2.5 SIP/2.0\r\n"));
}

TEST_F(MessageTest, ShortOrUnterminatedOutOfDialogRecordsAreRefused) {
    // The first record is one byte short of the 320 fixed bytes. The second has the right size,
    // but its target fills all 256 bytes, so no NUL ends it inside its field.
    const std::string records[] = {std::string(319, '\0'), std::string(256, 'a') + std::string(64, '\0')};
    for (const std::string& record : records) {
        // Cleared for each record, so the second cannot pass on the line the first one logged.
        support::clear_log();
        ORV_MsgQueueHelper::msgObject msg = message_with(SIP_MSG_SEND_REQUEST_OUT_OF_DIALOG, 0, 1, record);
        EXPECT_EQ(sipua_info_on_out_of_dialog_msg(msg), -1);
        EXPECT_TRUE(support::log_contains("sroodh param err"));
    }
    EXPECT_EQ(driver_.sent_count("INFO"), 0);
}

}  // namespace
}  // namespace calltest
