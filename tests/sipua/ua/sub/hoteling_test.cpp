// Hoteling log-on and log-off with the challenge answer, call-centre status and call park on the
// stack driver: the SetHoteling documents, the NOTIFY reports and the 481 re-subscription.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "feature_fixture.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "support/env.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/sub/sipua_hoteling_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace subua {
namespace {

// Used both for the header expected in sent SUBSCRIBEs and for the NOTIFYs fed to the handler.
constexpr const char* kHotelingType = "application/x-broadworks-hoteling+xml";

// Helpers for the log-on exchange: hoteling() creates the subscription, log_on() posts the
// credentials that go out inside it, and challenge() builds the NOTIFY body that asks for the
// digest. The call-centre and call-park tests share the fixture but create their own
// subscriptions.
class HotelingTest : public FeatureTest {
protected:
    // Tests call this before log_on(), because the SetHoteling document travels in a SUBSCRIBE of
    // this subscription.
    ecore_subscribe_t* hoteling() { return subscribe(30, "<sip:alice@192.0.2.5>", "x-broadworks-hoteling"); }

    void log_on(const std::string& user, const std::string& password) {
        // The user and the password travel as one record of two fields; wparam 1 means log on and
        // 0 log off.
        PhoneRequest request(SIP_MSG_HOTELING_ACTION, 1, 0, two_fields(user, password));
        EXPECT_EQ(sipua_hoteling_on_action_msg(request.msg()), 0);
        // Lets the stack work off the request before the caller looks at what was sent.
        driver_.run();
    }

    // The nonce goes into the XML as it is, so a caller that wants markup characters in it must
    // pass them already escaped.
    static std::string challenge(const std::string& nonce) {
        return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<HotelingEvent>\r\n<authenticationData>\r\n<nonce>" +
               nonce + "</nonce>\r\n</authenticationData>\r\n</HotelingEvent>\r\n";
    }
};

// Ports 0 and 5060 are left out of the address, others are added. The last row pairs an IPv6 host
// with the family of the IPv4 rows and still expects brackets, so the family alone does not decide
// them.
TEST_F(HotelingTest, GuestAddressByHostPortAndFamily) {
    const struct {
        const char* host;
        int port;
        int family;
        const char* address;
    } cases[] = {
        {"192.0.2.5", 5060, 2, "2001@192.0.2.5"},
        {"192.0.2.5", 0, 2, "2001@192.0.2.5"},
        {"192.0.2.5", 5070, 2, "2001@192.0.2.5:5070"},
        {"pbx.example.com", 5070, 2, "2001@pbx.example.com:5070"},
        {"2001:db8::5", 5060, 10, "2001@[2001:db8::5]"},
        {"2001:db8::5", 5070, 2, "2001@[2001:db8::5]:5070"},
    };
    for (const auto& c : cases) {
        char out[64];
        ASSERT_EQ(sipua_hoteling_guest_address("2001", c.host, c.port, c.family, out, sizeof out), 0) << c.host;
        EXPECT_STREQ(out, c.address);
    }
    // The address needs 14 characters and a NUL, so 8 bytes cannot hold it and the call fails
    // instead of cutting it.
    char small[8];
    EXPECT_EQ(sipua_hoteling_guest_address("2001", "192.0.2.5", 5060, 2, small, sizeof small), -1);
}

TEST_F(HotelingTest, LogOnAndLogOffSendSetHotelingInTheSubscription) {
    hoteling();
    // A port other than 5060 must show up in the guest address below.
    line_->server_port = 5070;
    log_on("2001", "guest-secret");
    std::string sent = last_subscribe();
    EXPECT_EQ(header(sent, "Expires"), "3600");
    EXPECT_EQ(header(sent, "Event"), "x-broadworks-hoteling");
    EXPECT_EQ(header(sent, "Content-Type"), kHotelingType);
    std::string body = body_of(sent);
    // rfind() from position 0 matches at the start or not at all, which makes it a prefix test.
    // The expected text stops inside the xmlns attribute, and the next check picks up at its
    // closing quote, so the namespace value itself is not compared.
    EXPECT_EQ(body.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<SetHoteling xmlns=\"", 0), 0u) << body;
    EXPECT_NE(body.find("\">\r\n<guestAddress>2001@192.0.2.5:5070</guestAddress>\r\n</SetHoteling>\r\n"),
              std::string::npos)
        << body;
    // No nonce has arrived yet, so the first log-on carries the guest address without a digest.
    EXPECT_EQ(body.find("authenticationData"), std::string::npos);

    // A log-off needs no credentials: the same document goes out with an empty guestAddress
    // element.
    PhoneRequest off(SIP_MSG_HOTELING_ACTION, 0, 0);
    sipua_hoteling_on_action_msg(off.msg());
    body = body_of(last_subscribe());
    EXPECT_NE(body.find("\">\r\n<guestAddress/>\r\n</SetHoteling>\r\n"), std::string::npos) << body;
    EXPECT_TRUE(support::log_contains("[001] hoteling Action login\n"));
    EXPECT_TRUE(support::log_contains("[001] hoteling Action logout\n"));
    // Every line of the document ends with CR LF.
    for (size_t at = body.find('\n'); at != std::string::npos; at = body.find('\n', at + 1))
        EXPECT_EQ(body[at - 1], '\r');

    // A log-on without credentials sends nothing.
    const size_t before = driver_.sent_texts("SUBSCRIBE").size();
    // The missing credentials are tried both ways, as a message without a record and as null
    // pointers in a direct call.
    PhoneRequest empty(SIP_MSG_HOTELING_ACTION, 1, 0);
    sipua_hoteling_on_action_msg(empty.msg());
    EXPECT_EQ(sipua_hoteling_send(1, nullptr, nullptr), -1);
    EXPECT_TRUE(support::log_contains("[001] hoteling param err\n"));
    driver_.run();
    EXPECT_EQ(driver_.sent_texts("SUBSCRIBE").size(), before);
}

TEST_F(HotelingTest, AChallengeIsAnsweredWithTheDigestOfNonceAndPassword) {
    // The expected digest comes from the openssl program, so the MD5 code is checked against a
    // separate implementation.
    SUPPORT_REQUIRE(have_program("openssl"), "openssl is not installed");
    ecore_subscribe_t* s = hoteling();
    // The colon and the space in the password must enter the digest unchanged, although a colon
    // also separates nonce and password.
    log_on("2001", "pa:ss word");
    // Counted after the log-on, so that the difference below is the answer to the challenge alone.
    const size_t before = driver_.sent_texts("SUBSCRIBE").size();
    handle(sipua_hoteling_on_notify,
           in_dialog(ECORE_SUBSCRIPTION_NOTIFY, s, notify_with("x-broadworks-hoteling", kHotelingType,
                                                               challenge("4b1d9c2e77a0"))));
    driver_.run();
    const std::vector<std::string> sent = driver_.sent_texts("SUBSCRIBE");
    ASSERT_EQ(sent.size(), before + 1);
    const std::string body = body_of(sent.back());
    // The digest covers nonce, colon and password, without the user: 4b1d9c2e77a0:pa:ss word. It
    // is written as 32 hex digits.
    const std::string response = openssl_md5(root_, "4b1d9c2e77a0:pa:ss word");
    ASSERT_EQ(response.size(), 32u);
    // The answer repeats the guest address of the log-on, taken from the kept credentials, and
    // adds the nonce it answers.
    const std::string expected = "<guestAddress>2001@192.0.2.5</guestAddress>\r\n<authenticationData>\r\n"
                                 "<nonce>4b1d9c2e77a0</nonce>\r\n<algorithm>MD5</algorithm>\r\n<response>" +
                                 response + "</response>\r\n</authenticationData>\r\n</SetHoteling>\r\n";
    EXPECT_NE(body.find(expected), std::string::npos) << body;
    // A second challenge is answered afresh.
    handle(sipua_hoteling_on_notify, in_dialog(ECORE_SUBSCRIPTION_NOTIFY, s,
                                               notify_with("x-broadworks-hoteling", kHotelingType, challenge("n2"))));
    // The password must survive the first answer, since the new nonce n2 needs it again for
    // another digest.
    EXPECT_NE(body_of(last_subscribe()).find("<response>" + openssl_md5(root_, "n2:pa:ss word") + "</response>"),
              std::string::npos);
}

TEST_F(HotelingTest, MarkupInGuestIdOrNonceStaysWellFormed) {
    SUPPORT_REQUIRE(have_program("xmllint"), "xmllint (libxml2-utils) is not installed");
    ecore_subscribe_t* s = hoteling();
    // The guest id holds all five characters that XML reserves, and each must leave as its entity.
    log_on("a<b&\"c'd>", "pw");
    std::string body = body_of(last_subscribe());
    EXPECT_TRUE(well_formed_xml(root_, body)) << body;
    EXPECT_NE(body.find("<guestAddress>a&lt;b&amp;&quot;c&apos;d&gt;@192.0.2.5</guestAddress>"), std::string::npos)
        << body;
    // The nonce is read from the NOTIFY as x&y<z" and must be escaped again on the way out. The
    // text therefore comes back as it arrived; escaping without decoding would give &amp;amp;
    // instead.
    handle(sipua_hoteling_on_notify, in_dialog(ECORE_SUBSCRIPTION_NOTIFY, s,
                                               notify_with("x-broadworks-hoteling", kHotelingType,
                                                           challenge("x&amp;y&lt;z&quot;"))));
    body = body_of(last_subscribe());
    EXPECT_TRUE(well_formed_xml(root_, body)) << body;
    EXPECT_NE(body.find("<nonce>x&amp;y&lt;z&quot;</nonce>"), std::string::npos) << body;
}

TEST_F(HotelingTest, NotifiesReportTheGuestOrItsAbsence) {
    ecore_subscribe_t* s = hoteling();
    const std::string logged_on =
        "<?xml version=\"1.0\"?><HotelingEvent><guestAddress>2001@192.0.2.5</guestAddress></HotelingEvent>";
    // An empty guestAddress means that nobody is logged on: the phone gets wparam 0 and no text,
    // where a guest gives wparam 1 and the address.
    const std::string no_guest = "<?xml version=\"1.0\"?><HotelingEvent><guestAddress></guestAddress></HotelingEvent>";
    // Both NOTIFYs are handled before the queue is read, so the two messages also prove that their
    // order is kept.
    handle(sipua_hoteling_on_notify,
           in_dialog(ECORE_SUBSCRIPTION_NOTIFY, s, notify_with("x-broadworks-hoteling", kHotelingType, logged_on)));
    handle(sipua_hoteling_on_notify,
           in_dialog(ECORE_SUBSCRIPTION_NOTIFY, s, notify_with("x-broadworks-hoteling", kHotelingType, no_guest)));
    auto sent = phone_messages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, PHONE_MSG_HOTELING_STATUS_UPDATE);
    EXPECT_EQ(sent[0].wparam, 1);
    EXPECT_EQ(sent[0].extra, "2001@192.0.2.5");
    EXPECT_EQ(sent[1].wparam, 0);
    EXPECT_TRUE(sent[1].extra.empty());
    EXPECT_TRUE(support::log_contains("[001] hoteling guestAddress=2001@192.0.2.5\n"));

    // What is discarded, ignored or refused: nothing reaches the phone.
    const struct {
        std::string content_type;
        int state;
        // False sets the dialog id of the event to 0, which marks a NOTIFY outside the
        // subscription's dialog.
        bool dialog;
        const char* log;  // "": nothing
    } cases[] = {
        {kHotelingType, 2, false, "[001] hoteling notify discard\n"},
        {kHotelingType, 3, true, "[001] hoteling notify terminited discard\n"},
        {"", 2, true, "[001] hoteling content null\n"},
        {"application/xml", 2, true, "[001] hoteling xml parse err\n"},
        {"text/plain", 2, true, ""},
    };
    // Drops the two reports above. Every row below then carries the valid logged_on document, so a
    // refusal comes from its type, state or dialog and not from the body.
    fresh_phone();
    for (const auto& c : cases) {
        // Cleared for each row, or a line logged by an earlier one could satisfy the check.
        support::clear_log();
        ecore_event_t* e = in_dialog(ECORE_SUBSCRIPTION_NOTIFY, s,
                                     notify_with("x-broadworks-hoteling", c.content_type, logged_on), c.state);
        if (!c.dialog) e->dialog_id = 0;
        handle(sipua_hoteling_on_notify, e);
        // The row without a log text is checked just by the empty phone queue after the loop.
        if (c.log[0] != '\0') {
            EXPECT_TRUE(support::log_contains(c.log)) << c.log;
        }
    }
    // The last row cleared the log, so the parse error found here belongs to this broken document
    // and not to the application/xml row.
    handle(sipua_hoteling_on_notify, in_dialog(ECORE_SUBSCRIPTION_NOTIFY, s,
                                               notify_with("x-broadworks-hoteling", kHotelingType, "<broken")));
    EXPECT_TRUE(support::log_contains("[001] hoteling xml parse err\n"));
    EXPECT_TRUE(phone_messages().empty());
    EXPECT_EQ(sipua_hoteling_on_notify(nullptr), -1);
}

TEST_F(HotelingTest, CallCentreStatusSubscribesAndPostsEveryBodyPart) {
    // Here wparam 0 subscribes and 1 ends the subscription, the reverse of the hoteling action.
    PhoneRequest on(SIP_MSG_CALL_CENTER_STATUS_ACTION, 0, 0);
    sipua_callcenter_on_action_msg(on.msg());
    const std::string subscribe_text = last_subscribe();
    EXPECT_EQ(header(subscribe_text, "Event"), "x-broadworks-call-center-status");
    EXPECT_EQ(header(subscribe_text, "To"), "<sip:alice@192.0.2.5>");
    EXPECT_EQ(header(subscribe_text, "Expires"), "3600");
    ecore_subscribe_t* s = driver_.context()->subscriptions;
    ASSERT_NE(s, nullptr);
    // The 200 answer with a To tag sets up the dialog that the NOTIFYs below belong to.
    ASSERT_EQ(driver_.receive(support::StackDriver::response_text(s->outgoing_subscribe, 200, "cc1", "Expires: 3600\r\n")),
              0);
    // Takes away the events that the answer raised, as the test hands its own events to the
    // handler.
    driver_.take_events();

    // The phone gets the whole multipart text, boundary lines included, and not one of its parts.
    const std::string multipart =
        "--b1\r\nContent-Type: application/rlmi+xml\r\n\r\n<list/>\r\n"
        "--b1\r\nContent-Type: application/x-broadworks-call-center-status+xml\r\n\r\n<CallCenterStatus/>\r\n--b1--\r\n";
    handle(sipua_callcenter_on_notify,
           in_dialog(ECORE_SUBSCRIPTION_NOTIFY, s,
                     notify_with("x-broadworks-call-center-status", "multipart/related;boundary=b1", multipart)));
    ecore_event_t* outside = in_dialog(ECORE_SUBSCRIPTION_NOTIFY, s,
                                       notify_with("x-broadworks-call-center-status", "application/xml", "<x/>"));
    // The same subscription with dialog id 0 is discarded, which is why two NOTIFYs give one
    // message.
    outside->dialog_id = 0;
    handle(sipua_callcenter_on_notify, outside);
    EXPECT_TRUE(support::log_contains("[001] call center notify discard\n"));
    const auto sent = phone_messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, PHONE_MSG_CALL_CENTER_STATUS);
    EXPECT_EQ(sent[0].wparam, 1);
    EXPECT_NE(sent[0].extra.find("<list/>"), std::string::npos) << sent[0].extra;
    EXPECT_NE(sent[0].extra.find("<CallCenterStatus/>"), std::string::npos) << sent[0].extra;
    EXPECT_NE(sent[0].extra.find("--b1"), std::string::npos) << sent[0].extra;

    PhoneRequest off(SIP_MSG_CALL_CENTER_STATUS_ACTION, 1, 0);
    sipua_callcenter_on_action_msg(off.msg());
    EXPECT_EQ(header(last_subscribe(), "Expires"), "0");
    // The unsubscribe marks the subscription with state 3; it is not gone from memory at this
    // point.
    EXPECT_EQ(s->state, 3);
}

TEST_F(HotelingTest, CallParkPostsItsOwnDocumentsAndResubscribesAfter481) {
    ecore_subscribe_t* s = subscribe(31, "<sip:alice@192.0.2.5>", "x-broadworks-callpark");
    const std::string park = "<?xml version=\"1.0\"?><callpark><park/></callpark>";
    // The generic XML type is ignored even with a valid body. The second NOTIFY has the call-park
    // type in mixed case and is posted, so types are compared without regard to case.
    handle(sipua_callpark_on_notify,
           in_dialog(ECORE_SUBSCRIPTION_NOTIFY, s, notify_with("x-broadworks-callpark", "application/xml", park)));
    handle(sipua_callpark_on_notify,
           in_dialog(ECORE_SUBSCRIPTION_NOTIFY, s,
                     notify_with("x-broadworks-callpark", "Application/X-BroadWorks-CallPark-Info+XML", park)));
    const auto sent = phone_messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, PHONE_MSG_BROADWORKS_CALLPARK_NOTIFY);
    EXPECT_EQ(sent[0].wparam, 1);
    EXPECT_EQ(sent[0].extra, park);

    // Any other failure leaves the subscription; 481 replaces it by a new one.
    const std::string request = "SUBSCRIBE sip:alice@192.0.2.5 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.10;branch=z9hG4bKr\r\n"
                                "From: <sip:alice@192.0.2.5>;tag=f\r\nTo: <sip:alice@192.0.2.5>;tag=" +
                                last_tag_ +
                                "\r\nCall-ID: park@192.0.2.10\r\nCSeq: 2 SUBSCRIBE\r\nEvent: x-broadworks-callpark\r\n"
                                "Content-Length: 0\r\n\r\n";
    // Builds the failure event for s with the given status code. The parsed text cannot carry an
    // application type, so it is set by hand to 31, the value that s was created with.
    const auto failure = [&](int code) {
        ecore_event_t* e = in_dialog(ECORE_SUBSCRIPTION_REQUESTFAILURE, s, request);
        e->request->app_type = 31;
        e->response = support::StackDriver::parse("SIP/2.0 " + std::to_string(code) +
                                                  " No\r\nVia: SIP/2.0/UDP 192.0.2.10;branch=z9hG4bKr\r\n"
                                                  "From: <sip:alice@192.0.2.5>;tag=f\r\nTo: <sip:alice@192.0.2.5>\r\n"
                                                  "Call-ID: park@192.0.2.10\r\nCSeq: 2 SUBSCRIBE\r\n"
                                                  "Content-Length: 0\r\n\r\n");
        handle(sipua_sub_on_failure, e);
    };
    const size_t before = driver_.sent_texts("SUBSCRIBE").size();
    failure(500);
    // After a 500 the same object is still the head of the list.
    EXPECT_EQ(driver_.context()->subscriptions, s);
    failure(481);
    driver_.run();
    const std::vector<std::string> texts = driver_.sent_texts("SUBSCRIBE");
    // One request for the 481 and none for the 500.
    ASSERT_EQ(texts.size(), before + 1);
    EXPECT_EQ(header(texts.back(), "Event"), "x-broadworks-callpark");
    EXPECT_EQ(header(texts.back(), "To"), "<sip:alice@192.0.2.5>");
    ASSERT_NE(driver_.context()->subscriptions, nullptr);
    EXPECT_EQ(driver_.context()->subscriptions->next, nullptr) << "the old one is removed";
}

TEST_F(HotelingTest, CredentialRecordsAreCheckedAndThePasswordNeverLogged) {
    hoteling();
    const size_t before = driver_.sent_texts("SUBSCRIBE").size();
    // This record has the right size, two fields of 100 bytes, but its user fills the whole field
    // without a NUL. The other one, at 150 bytes, has the wrong size. Both must be refused before
    // a string is read from them.
    const std::string open_field = std::string(100, 'u') + std::string(100, '\0');
    for (const std::string& extra : {std::string(150, 'u'), open_field}) {
        support::clear_log();
        PhoneRequest bad(SIP_MSG_HOTELING_ACTION, 1, 0, extra);
        sipua_hoteling_on_action_msg(bad.msg());
        EXPECT_TRUE(support::log_contains("message 0x40029")) << extra.size();
    }
    driver_.run();
    EXPECT_EQ(driver_.sent_texts("SUBSCRIBE").size(), before);

    // From here the log holds the log-on and the challenge answer, the two steps that handle the
    // password.
    support::clear_log();
    log_on("2001", "Hot3l-Secret");
    handle(sipua_hoteling_on_notify, in_dialog(ECORE_SUBSCRIPTION_NOTIFY, driver_.context()->subscriptions,
                                               notify_with("x-broadworks-hoteling", kHotelingType, challenge("n"))));
    driver_.run();
    // One SUBSCRIBE for the log-on and one for the challenge answer; without the second, the log
    // check would not cover the digest step.
    EXPECT_EQ(driver_.sent_texts("SUBSCRIBE").size(), before + 2);
    for (const support::log_line& line : support::logged_lines())
        EXPECT_EQ(line.text.find("Hot3l-Secret"), std::string::npos) << line.text;
    // The password stays with the account, because a later challenge is answered from it.
    EXPECT_STREQ(line_->hoteling_credentials.password, "Hot3l-Secret");
    // A new log-on replaces the kept credentials whole.
    log_on("2002", "p2");
    EXPECT_STREQ(line_->hoteling_credentials.password, "p2");
    // p2 and its NUL take 3 of the 100 bytes. The other 97 must be zero, or the tail 3l-Secret of
    // the longer old password would remain.
    EXPECT_EQ(std::memcmp(line_->hoteling_credentials.password + 3, std::string(97, '\0').data(), 97), 0);
}

}  // namespace
}  // namespace subua
