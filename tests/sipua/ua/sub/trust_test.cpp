// Out-of-dialog NOTIFY requests that act on the phone are honoured only from the account's
// servers: the stack answers the others 403 and raises no event.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "sub_ua_fixture.h"
#include "support/sipua_fakes.h"
#include "ua/sipua_account_file.h"
#include "ua/sipua_config.h"
#include "ua/sipua_msg_ids.h"
#include "ua/sipua_notify_api.h"

namespace subua {
namespace {

using TrustTest = SubUaTest;

std::string out_of_dialog(const std::string& event, int n) {
    return "NOTIFY sip:alice@192.0.2.10 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bKood" + std::to_string(n) + "\r\n"
           "From: <sip:pbx@192.0.2.5>;tag=o" + std::to_string(n) + "\r\n"
           "To: <sip:alice@192.0.2.10>\r\n"
           "Call-ID: ood-" + std::to_string(n) + "@192.0.2.5\r\n"
           "CSeq: 1 NOTIFY\r\n"
           "Event: " + event + "\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

TEST_F(TrustTest, PackagesThatActOnThePhoneOnlyFromServers) {
    const char* const acting[] = {"check-sync", "resync;reboot=true", "resubscribe-all", "led_control",
                                  "call_invoke", "answer=true", "line-seize", "trelvik-xml"};
    const struct {
        const char* server;
        int direct_ip;
        bool trusted;
    } sources[] = {{kServer, 0, true}, {"192.0.2.77", 0, false}, {kServer, 1, false}};
    int n = 0;
    for (const auto& source : sources) {
        std::strcpy(line_->registrars[0].host, source.server);
        line_->direct_ip = source.direct_ip;
        for (const char* package : acting) {
            const size_t refused = driver_.sent_texts("", 403).size();
            ASSERT_EQ(driver_.receive(out_of_dialog(package, ++n)), 0);
            int raised = 0;
            for (int type : driver_.take_event_types()) raised += type == ECORE_MESSAGE_NEW ? 1 : 0;
            EXPECT_EQ(driver_.sent_texts("", 403).size() - refused, source.trusted ? 0u : 1u)
                << package << " from " << source.server;
            EXPECT_EQ(raised, source.trusted ? 1 : 0) << package;
        }
    }
    EXPECT_TRUE(support::log_contains("[001] out of dialog notify from [192.0.2.5] refused"));
    // Other packages are not concerned.
    line_->direct_ip = 0;
    std::strcpy(line_->registrars[0].host, "192.0.2.77");
    const size_t refused = driver_.sent_texts("", 403).size();
    driver_.receive(out_of_dialog("message-summary", ++n));
    EXPECT_EQ(driver_.sent_texts("", 403).size(), refused);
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
