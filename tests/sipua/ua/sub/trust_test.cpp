// Out-of-dialog NOTIFY requests that act on the phone are honoured only from the account's
// servers: the stack answers the others 403 and raises no event.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "msg/util.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/context/ecore_options.h"
#include "stack/engine/core_transaction.h"
#include "sub_ua_fixture.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_util.h"
#include "ua/message/sipua_message.h"
#include "ua/sub/sipua_notify_api.h"

namespace subua {
namespace {

using TrustTest = SubUaTest;

// The To header has no tag, so the request belongs to no dialog. The number n goes into the
// branch, From tag and Call-ID, so two requests with different n are separate transactions and
// neither passes for a retransmission of the other. Via and From name the server whoever sends the
// text; the tests vary only the source address and port given to receive(). An empty event leaves
// the Event header out altogether.
std::string out_of_dialog(const std::string& event, int n) {
    return "NOTIFY sip:alice@192.0.2.10 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bKood" + std::to_string(n) + "\r\n"
           "From: <sip:pbx@192.0.2.5>;tag=o" + std::to_string(n) + "\r\n"
           "To: <sip:alice@192.0.2.10>\r\n"
           "Call-ID: ood-" + std::to_string(n) + "@192.0.2.5\r\n"
           "CSeq: 1 NOTIFY\r\n" +
           (event.empty() ? std::string() : "Event: " + event + "\r\n") + "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

// Built like out_of_dialog(): no To tag, and n keeps the branch, From tag and Call-ID distinct.
// Refer-To names carol, the target that the test later expects the phone to be told to call.
std::string refer_out_of_dialog(int n) {
    return "REFER sip:alice@192.0.2.10 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bKref" + std::to_string(n) + "\r\n"
           "From: <sip:pbx@192.0.2.5>;tag=r" + std::to_string(n) + "\r\n"
           "To: <sip:alice@192.0.2.10>\r\n"
           "Call-ID: ref-" + std::to_string(n) + "@192.0.2.5\r\n"
           "CSeq: 1 REFER\r\nContact: <sip:pbx@192.0.2.5>\r\nRefer-To: <sip:carol@192.0.2.5>\r\n"
           "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

// Each kind of out-of-dialog NOTIFY that acts on the phone, from a stranger, from the server's
// host on another port, from the server, and from the server of a direct-IP account.
TEST_F(TrustTest, PackagesThatActOnThePhoneOnlyFromServers) {
    // The empty entry is a NOTIFY without an Event header, which counts as acting on the phone
    // too. The profile type is given once quoted and once bare, since both spellings must be
    // recognised.
    const char* const acting[] = {"check-sync", "resync;reboot=true", "resubscribe-all", "led_control",
                                  "call_invoke", "answer=true", "line-seize", "trelvik-xml",
                                  "message-summary", "", "ua-profile;profile-type=\"device\"",
                                  "ua-profile;profile-type=user"};
    // The last two sources have the same address and port and differ only in direct_ip, so a
    // direct-IP account refuses even the address that an ordinary account accepts.
    const struct {
        const char* host;
        int port;
        int direct_ip;
        bool trusted;
    } sources[] = {{"192.0.2.77", 5060, 0, false},
                   {kServer, 5070, 0, false},
                   {kServer, 5060, 0, true},
                   {kServer, 5060, 1, false}};
    // The counter runs on over both loops, so the 48 requests (4 sources by 12 packages) all have
    // their own transaction and Call-ID.
    int n = 0;
    for (const auto& source : sources) {
        line_->direct_ip = source.direct_ip;
        for (const char* package : acting) {
            SCOPED_TRACE(std::string(package) + " from " + source.host + ":" + std::to_string(source.port));
            // Earlier rounds leave their 403 answers in the count, so each request is judged by
            // the increase and not by the total.
            const size_t refused = driver_.sent_texts("", 403).size();
            ASSERT_EQ(driver_.receive(out_of_dialog(package, ++n), source.host, source.port), 0);
            int raised = 0;
            for (int type : driver_.take_event_types()) raised += type == ECORE_MESSAGE_NEW ? 1 : 0;
            EXPECT_EQ(driver_.sent_texts("", 403).size() - refused, source.trusted ? 0u : 1u);
            // Refusal and event exclude each other: a refused request gives one 403 and no
            // ECORE_MESSAGE_NEW, an accepted one gives the event and no 403.
            EXPECT_EQ(raised, source.trusted ? 1 : 0);
        }
    }
    EXPECT_TRUE(support::log_contains("[001] out of dialog notify from [192.0.2.5:5070] refused"));
    // Other packages are not concerned.
    line_->direct_ip = 0;
    // The source is the stranger refused above, so only the package name can explain that no 403
    // is added.
    const size_t refused = driver_.sent_texts("", 403).size();
    driver_.receive(out_of_dialog("conference", ++n), "192.0.2.77", 5060);
    EXPECT_EQ(driver_.sent_texts("", 403).size(), refused);
}

// The account's servers by address and port: a configured address at its port (5060, or 5061 for
// TLS, when it names none), a name the account's A cache resolved, the outbound proxy while it is
// used, where a registration last sent its REGISTER and an address kept for a server.
TEST_F(TrustTest, ServersAreKnownByAddressAndPort) {
    // Each server below gets an address of its own, so a match in the table can come from one
    // source of knowledge only. Port 0 stands for a port that is not configured: registrar 0 is
    // then expected at 5060 and registrar 1, being TLS, at 5061.
    ecore_context_t* context = driver_.context();
    std::strcpy(line_->registrars[0].host, "pbx.example.test");
    line_->registrars[0].port = 0;
    std::strcpy(line_->registrars[1].host, "192.0.2.20");
    line_->registrars[1].port = 0;
    line_->registrars[1].transport = ECORE_TRANSPORT_TLS;
    std::strcpy(line_->outbounds[0].host, "192.0.2.30");
    line_->outbounds[0].port = 5090;
    std::strcpy(context->dns_caches.a[0].name, "pbx.example.test");
    std::strcpy(context->dns_caches.a[0].addresses[1].address, "192.0.2.5");
    ecore_reg_t* reg = driver_.new_registration();
    core_transaction_t* last = driver_.send(support::driver_request_text("REGISTER"));
    ASSERT_NE(last, nullptr);
    reg->last_transaction = last;
    ASSERT_EQ(core_nict_set_destination(last->nict_context, core_util_strdup("192.0.2.40"), 5062), 0);
    std::strcpy(context->registered[2].address, "192.0.2.50");
    // A kept address with port -1 is expected to match at 5060, but not at 5070.
    context->registered[2].port = -1;

    const struct {
        const char* host;
        int port;
        int use_outbound;
        int trusted;
    } cases[] = {
        {"192.0.2.5", 5060, 0, 1},  {"192.0.2.5", 5061, 0, 0},  {"192.0.2.20", 5061, 0, 1},
        {"192.0.2.20", 5060, 0, 0}, {"192.0.2.30", 5090, 1, 1}, {"192.0.2.30", 5090, 0, 0},
        {"192.0.2.40", 5062, 0, 1}, {"192.0.2.40", 5060, 0, 0}, {"192.0.2.50", 5060, 0, 1},
        {"192.0.2.50", 5070, 0, 0}, {"192.0.2.77", 5060, 0, 0}, {"", 5060, 0, 0},
    };
    for (const auto& c : cases) {
        line_->use_outbound = c.use_outbound;
        EXPECT_EQ(sipua_util_source_address_is_server(c.host, c.port, -1), c.trusted) << c.host << ":" << c.port;
    }
    // The transaction was only lent to the registration, so it is detached before the fixture is
    // torn down.
    reg->last_transaction = nullptr;
}

// An out-of-dialog REFER makes the phone call only when the account's server sent it.
TEST_F(TrustTest, AReferOutOfDialogOnlyFromTheServer) {
    const struct {
        const char* host;
        int port;
        bool trusted;
    } sources[] = {{"192.0.2.77", 5060, false}, {kServer, 5070, false}, {kServer, 5060, true}};
    int n = 0;
    for (const auto& source : sources) {
        SCOPED_TRACE(std::string(source.host) + ":" + std::to_string(source.port));
        const size_t refused = driver_.sent_texts("", 403).size();
        const size_t accepted = driver_.sent_texts("", 202).size();
        ASSERT_EQ(driver_.receive(refer_out_of_dialog(++n), source.host, source.port), 0);
        // The test does the worker's part and passes new-message events to the handler itself. The
        // engine runs afterwards, so that the handler's answer is among the sent texts when they
        // are counted.
        for (ecore_event_t* e : driver_.take_events())
            if (e->type == ECORE_MESSAGE_NEW) sipua_msg_on_message_new(e);
        driver_.run();
        EXPECT_EQ(driver_.sent_texts("", 403).size() - refused, source.trusted ? 0u : 1u);
        EXPECT_EQ(driver_.sent_texts("", 202).size() - accepted, source.trusted ? 1u : 0u);
        std::vector<support::QueueMessage> dialled;
        for (const auto& message : phone_messages())
            if (message.id == PHONE_MSG_CALL_CONTROL_CMD) dialled.push_back(message);
        // Emptied before the assertions, so a call command from this source cannot be counted for
        // the next one.
        fresh_phone();
        ASSERT_EQ(dialled.size(), source.trusted ? 1u : 0u);
        if (source.trusted) {
            // The URI has 19 characters; length 20 takes in the closing NUL, which is part of the
            // message's extra data.
            EXPECT_EQ(dialled[0].extra, std::string("sip:carol@192.0.2.5", 20));
        }
    }
    EXPECT_TRUE(support::log_contains("refer out of call from no server refused"));
}

TEST_F(TrustTest, TheWorkerChecksTheSourceOfWhatItHandles) {
    ASSERT_NE(sipua_phone_context_get(), nullptr);
    ASSERT_EQ(driver_.receive(out_of_dialog("check-sync", 1)), 0);
    std::vector<ecore_event_t*> events = driver_.take_events();
    ecore_event_t* request = nullptr;
    for (ecore_event_t* e : events)
        if (e->type == ECORE_MESSAGE_NEW) request = e;
    ASSERT_NE(request, nullptr);
    sipua_notify_out_of_dialog(request);
    auto sent = phone_messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, BROAD_MSG_UPDATE_CONFIG);

    // Drops the update message of the first run, so the empty check below speaks for the second
    // run alone.
    fresh_phone();
    std::strcpy(line_->registrars[0].host, "192.0.2.77");
    sipua_notify_out_of_dialog(request);
    EXPECT_TRUE(phone_messages().empty());
}

TEST_F(TrustTest, InsideASubscriptionNothingChanges) {
    std::strcpy(line_->registrars[0].host, "192.0.2.77");
    ecore_subscribe_t* s = subscribe(3, "<sip:bob@192.0.2.5>", "check-sync");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->dialogs, nullptr);
    const std::string request = last_subscribe();
    const size_t refused = driver_.sent_texts("", 403).size();
    // To match the dialog, the NOTIFY swaps the roles of the SUBSCRIBE: its From tag is the To tag
    // of the 200, its To is the SUBSCRIBE's whole From with the tag, and the Call-ID is the same.
    // With any of these wrong it would count as out of dialog.
    ASSERT_EQ(driver_.receive("NOTIFY sip:alice@192.0.2.10 SIP/2.0\r\n"
                              "Via: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bKins1\r\n"
                              "From: <sip:bob@192.0.2.5>;tag=" + last_tag_ + "\r\n"
                              "To: " + header(request, "From") + "\r\n"
                              "Call-ID: " + header(request, "Call-ID") + "\r\n"
                              "CSeq: 1 NOTIFY\r\nContact: <sip:bob@192.0.2.5>\r\nEvent: check-sync\r\n"
                              "Subscription-State: active\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n"),
              0);
    EXPECT_EQ(driver_.sent_texts("", 403).size(), refused);
    EXPECT_EQ(driver_.sent_texts("", 200).size(), 1u);
    int notified = 0;
    for (int type : driver_.take_event_types()) notified += type == ECORE_SUBSCRIPTION_NOTIFY ? 1 : 0;
    EXPECT_EQ(notified, 1);
}

}  // namespace
}  // namespace subua
