// The registrar's answers and time-outs, the retry timers and the reg event package.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "orv_msg.h"
#include "reg_texts.h"
#include "support/ua_fixture.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/register/sipua_register_api.h"

namespace {

using regtest::answer_text;
using regtest::register_text;
using support::UaTest;

using AnswersTest = UaTest;

TEST_F(AnswersTest, SuccessStoresTheGrantedExpiryAtLeastThirtyAndReportsOnce) {
    // A granted 10 is raised to 30 seconds, which keeps a server from forcing constant refreshes.
    // The expiry may come from the Expires header or from the parameter of the Contact.
    const struct {
        std::string answer_extra;
        int period;
    } cases[] = {
        {"Expires: 10\r\n", 30},
        {"Contact: <sip:alice@127.0.0.1:5060>;expires=120\r\n", 120},
        {"", 3600},  // nothing granted: the period stays
    };
    for (const auto& c : cases) {
        // A new registration in state 0 for each answer, so each pass counts as a first success
        // and its period is not left over from the pass before.
        ecore_reg_t* reg = add_registration(0, 0);
        EXPECT_EQ(handle(sipua_reg_on_success, event(ECORE_REGISTRATION_SUCCESS, reg, register_text(),
                                                     answer_text(200, "OK", c.answer_extra))),
                  0);
        EXPECT_EQ(reg->period, c.period) << c.answer_extra;
        EXPECT_EQ(reg->state, 2);
    }
    auto states = line_states();
    // Three successes but one report: the line is already registered after the first, and an
    // unchanged state is not sent to the phone again.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].lparam, LS_REGISTERED);
    EXPECT_TRUE(support::log_contains("[001] reg expire updated to (30)"));
    // Subscriptions re-created once per new registration.
    EXPECT_EQ(std::count(timers_.begin(), timers_.end(), "set 6535 120000"), 3);
    // The first timer step outside the subscription check stops the retry of server 0.
    const auto own = std::find_if(timers_.begin(), timers_.end(),
                                  [](const std::string& t) { return t.find(" 6535") == std::string::npos; });
    ASSERT_NE(own, timers_.end());
    EXPECT_EQ(*own, "kill 12288");
}

TEST_F(AnswersTest, SuccessKeepsTheAssociatedIdentityAndAdaptsTheServerType) {
    ecore_reg_t* reg = add_registration(0, 0);
    handle(sipua_reg_on_success,
           event(ECORE_REGISTRATION_SUCCESS, reg, register_text(),
                 answer_text(200, "OK", "P-Associated-URI: <sip:+15551234@example.com>\r\nUser-Agent: KOVARIN pbx\r\n")));
    // Stored as received, with the angle brackets.
    EXPECT_STREQ(line_->associated_identity, "<sip:+15551234@example.com>");
    // The type is taken from what the registrar says of itself, in User-Agent here and in Server
    // for the next answer. The later answer replaces the type of the earlier one.
    EXPECT_EQ(line_->server_type, 82);
    handle(sipua_reg_on_success, event(ECORE_REGISTRATION_SUCCESS, reg, register_text(),
                                       answer_text(200, "OK", "Server: innovaphone IP800\r\n")));
    EXPECT_EQ(line_->server_type, 0x4000);
}

TEST_F(AnswersTest, ARemovalAnsweredOutsideUnregisteringIsBeUnregistered) {
    ecore_reg_t* reg = add_registration(0, 2);
    line_->line_state = LS_REGISTERED;
    // State 7 is a registration being removed, and the REGISTER carries an expiry of 0. The line
    // itself is still registered, so nobody on the phone asked for the removal, and the success is
    // reported as a removal by the network side.
    reg->state = 7;
    handle(sipua_reg_on_success, event(ECORE_REGISTRATION_SUCCESS, reg, register_text("0"), answer_text(200, "OK")));
    EXPECT_EQ(line_->line_state, LS_BE_UNREGISTERED);
    // With an empty expiry in the request the handler cannot tell a removal from a refresh, and it
    // logs this.
    handle(sipua_reg_on_success, event(ECORE_REGISTRATION_SUCCESS, reg, register_text(""), answer_text(200, "OK")));
    EXPECT_TRUE(support::log_contains("[001] rsh expire null"));
    EXPECT_EQ(sipua_reg_on_success(nullptr), -1);
    EXPECT_TRUE(support::log_contains("[001] rsh param err"));
}

TEST_F(AnswersTest, ChallengesAreLeftToTheStackUntilTheThirdRetry) {
    ecore_reg_t* reg = add_registration(0, 0);
    line_->line_state = LS_REGISTERING;
    // With a retry count of 1 or 2 the stack can still answer the challenge itself, so nothing may
    // change yet: no state, no timer, no report.
    for (int retries : {1, 2}) {
        reg->retry_count = retries;
        handle(sipua_reg_on_failure,
               event(ECORE_REGISTRATION_FAILURE, reg, register_text(), answer_text(401, "Unauthorized")));
    }
    EXPECT_EQ(reg->state, 0);
    EXPECT_TRUE(timers_.empty());
    // At a count of 3 the 401 is final. The registration goes to state 3, the reason is sent to
    // the phone and the retry timer starts.
    reg->retry_count = 3;
    handle(sipua_reg_on_failure, event(ECORE_REGISTRATION_FAILURE, reg, register_text(), answer_text(401, "Unauthorized")));
    EXPECT_EQ(reg->state, 3);
    auto states = line_states();
    ASSERT_EQ(states.size(), 1u);
    // The text for the phone includes its terminating NUL, which a comparison with a C string
    // would miss.
    EXPECT_EQ(states[0].extra, std::string("<info failid=\"401\" failreason=\"Unauthorized\"/>") + '\0');
    ASSERT_EQ(timers_.size(), 1u);
    EXPECT_EQ(timers_[0], "set 12288 30000");
    EXPECT_TRUE(support::log_contains("[001] [Server0]: try reg again after (30) s"));
}

TEST_F(AnswersTest, RetryAfterAndRetryIntervalsAreClampedToADay) {
    // A Retry-After wins over the configured interval, and its parameters are ignored:
    // "120;duration=60" gives 120 seconds. 4294967301 is 2^32 + 5 and would become 5 if cut to 32
    // bits; it is held at 86400 instead. An interval of 3000000 seconds would be 3000000000 ms,
    // more than a signed 32-bit value holds, so it is limited in the same way. An interval of 0
    // without the header means no retry.
    const struct {
        std::string retry_after;
        int interval;
        std::string timer;
        std::string log;
    } cases[] = {
        {"5", 30, "set 12288 5000", "[001] try reg again after (5) s"},
        {"120;duration=60", 30, "set 12288 120000", "[001] try reg again after (120) s"},
        {"4294967301", 30, "set 12288 86400000", "[001] try reg again after (86400) s"},
        {"", 3000000, "set 12288 86400000", "[001] [Server0]: try reg again after (86400) s"},
        {"", 0, "", ""},
    };
    for (const auto& c : cases) {
        // Timers and log are cleared in each round, but the line states are not: the check after
        // the loop wants a single report for all five failures.
        timers_.clear();
        support::clear_log();
        line_->reg_fail_retry_interval = c.interval;
        ecore_reg_t* reg = add_registration(0, 0);
        const std::string extra = c.retry_after.empty() ? "" : "Retry-After: " + c.retry_after + "\r\n";
        handle(sipua_reg_on_failure,
               event(ECORE_REGISTRATION_FAILURE, reg, register_text(), answer_text(503, "Service Unavailable", extra)));
        // The registration counts as failed even when no retry is scheduled.
        EXPECT_EQ(reg->state, 3);
        if (c.timer.empty()) {
            EXPECT_TRUE(timers_.empty());
            continue;
        }
        ASSERT_EQ(timers_.size(), 1u) << c.retry_after;
        EXPECT_EQ(timers_[0], c.timer);
        EXPECT_TRUE(support::log_contains(c.log)) << c.log;
    }
    auto states = line_states();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].extra, std::string("<info failid=\"503\" failreason=\"Service Unavailable\"/>") + '\0');
}

TEST_F(AnswersTest, FailuresSwitchServersAsTheRedundancySettingsSay) {
    // On server 1 of three: mode 0 goes back to the primary, mode 1 on to server 2.
    const struct {
        int redundancy_type;
        int with_reg_fail;
        int server_after;
    } cases[] = {{0, 0, 0}, {1, 1, 2}, {1, 0, 1}};
    std::strcpy(line_->registrars[1].host, "127.0.0.3");
    std::strcpy(line_->registrars[2].host, "127.0.0.4");
    for (const auto& c : cases) {
        line_->redundancy_type = c.redundancy_type;
        line_->redundancy_with_reg_fail = c.with_reg_fail;
        // The round before may have moved the account, so the index and the host are both put back
        // on server 1.
        line_->server_index = 1;
        std::strcpy(line_->server_host, "127.0.0.3");
        ecore_reg_t* reg = add_registration(1, 0);
        handle(sipua_reg_on_failure, event(ECORE_REGISTRATION_FAILURE, reg, register_text(), answer_text(403, "Forbidden")));
        EXPECT_EQ(line_->server_index, c.server_after) << c.redundancy_type << "/" << c.with_reg_fail;
        // The host in use has to follow the index; with only the index changed, requests would
        // still go to the old server.
        EXPECT_STREQ(line_->server_host, line_->registrars[c.server_after].host);
    }
    // An event without a registration is logged and leaves the handler early.
    handle(sipua_reg_on_failure, event(ECORE_REGISTRATION_FAILURE, nullptr, register_text(), answer_text(403, "Forbidden")));
    EXPECT_TRUE(support::log_contains("[001] reg with current id not found"));
}

TEST_F(AnswersTest, RedirectsGoToServerRedundancy) {
    ecore_reg_t* reg = add_registration(0, 0);
    handle(sipua_reg_on_failure, event(ECORE_REGISTRATION_FAILURE, reg, register_text(),
                                       answer_text(302, "Moved Temporarily", "Contact: <sip:127.0.0.3>\r\n")));
    EXPECT_STREQ(context_->options.outbound_proxy, "127.0.0.3 5060");  // the Contact is the next hop
    EXPECT_EQ(reg->fallback_start, -1);                               // no expires: no return to the primary
    // A redirect is not a failure: the state stays 0 and does not go to 3.
    EXPECT_EQ(reg->state, 0);
}

TEST_F(AnswersTest, TimeOutReportsRequestTimeoutUnlessToleratedWithExpansionModules) {
    ecore_reg_t* reg = add_registration(0, 0);
    line_->line_state = LS_REGISTERING;
    // A DNS cache entry is filled by hand so that its removal can be seen after the time-out.
    std::strcpy(context_->dns_caches.a[0].name, "pbx1.example.com");
    std::strcpy(context_->dns_caches.a[0].addresses[0].address, "192.0.2.10");
    // The empty answer text stands for no answer at all, which the failure handler treats as a
    // time-out.
    handle(sipua_reg_on_failure, event(ECORE_REGISTRATION_FAILURE, reg, register_text(), ""));
    EXPECT_EQ(reg->state, 3);
    EXPECT_EQ(context_->dns_caches.a[0].name[0], '\0');  // the account's DNS caches are flushed
    auto states = line_states();
    ASSERT_EQ(states.size(), 1u);
    // No answer means no status to pass on, so 408 and its text are supplied locally. The text is
    // compared byte for byte.
    EXPECT_EQ(states[0].extra, std::string("<info failid=\"408\" failreason=\"request timout!\"/>") + '\0');
    EXPECT_EQ(timers_.back(), "set 12288 30000");

    // Registered with two expansion modules: two time-outs pass unreported, the third fails.
    PhoneContext* phone = sipua_phone_context_get();
    ASSERT_NE(phone, nullptr);
    ASSERT_EQ(sipua_cfg_set_ext_count(2), 0);
    reg->state = 2;
    line_->line_state = LS_REGISTERED;
    line_->reg_timeout_count = 0;
    for (int n = 0; n < 3; ++n) {
        // Put back to registered before each time-out, so each round starts from the same state.
        reg->state = 2;
        handle(sipua_reg_on_timeout, event(ECORE_REGISTRATION_FAILURE, reg, register_text(), ""));
    }
    // The count goes to 1 and then 2 without a report. The third time-out finds the allowance of
    // two used up, fails the line and does not raise the count further.
    EXPECT_EQ(line_->reg_timeout_count, 2);
    EXPECT_EQ(line_->line_state, LS_REGISTER_FAIL);
    sipua_cfg_set_ext_count(0);
    reg->state = 2;
    line_->line_state = LS_REGISTERED;
    line_->reg_timeout_count = 0;
    // Without modules there is no allowance, and the very first time-out fails the line.
    handle(sipua_reg_on_timeout, event(ECORE_REGISTRATION_FAILURE, reg, register_text(), ""));
    EXPECT_EQ(line_->line_state, LS_REGISTER_FAIL);
    sipua_phone_context_discard();
}

TEST_F(AnswersTest, TimeOutSwapsOutboundProxiesAndRefreshesThroughTheNewOne) {
    ecore_reg_t* reg = add_registration(0, 0);
    line_->use_outbound = 1;
    std::strcpy(line_->outbound_host, "127.0.0.5");
    line_->outbound_port = 5060;
    std::strcpy(line_->outbound_copy_host, "127.0.0.5");
    std::strcpy(line_->backup_outbound_host, "127.0.0.6");
    line_->backup_outbound_port = 5070;
    // Time-outs go through a handler of their own here. It first exchanges the two proxies and
    // then tries to refresh over the one now in front.
    handle(sipua_reg_on_timeout, event(ECORE_REGISTRATION_FAILURE, reg, register_text(), ""));
    EXPECT_STREQ(line_->outbound_host, "127.0.0.6");
    EXPECT_EQ(line_->outbound_port, 5070);
    EXPECT_STREQ(line_->backup_outbound_host, "127.0.0.5");
    EXPECT_TRUE(support::log_contains("[001] change outbound order: 127.0.0.5 -> 127.0.0.6"));
    // The refresh through the new proxy could not be built here: the retry timer runs instead.
    EXPECT_TRUE(support::log_contains("[001] rrh build reg fail:"));
    // Emptied so that the last entry checked below belongs to the second time-out, which changes
    // the proxies back.
    timers_.clear();
    handle(sipua_reg_on_timeout, event(ECORE_REGISTRATION_FAILURE, reg, register_text(), ""));
    EXPECT_STREQ(line_->outbound_host, "127.0.0.5");
    EXPECT_EQ(timers_.back(), "set 12288 30000");
}

TEST_F(AnswersTest, BootMarksAreClearedByFailures) {
    line_->power_on_registration = 1;
    line_->registrars[0].unregister_on_reboot_mark = 1;
    ecore_reg_t* reg = add_registration(0, 0);
    ecore_event_t* removal = event(ECORE_REGISTRATION_FAILURE, reg, register_text("0"), answer_text(401, "Unauthorized"));
    // The type marks the request as the removal sent at boot. The handler looks at the request and
    // not only at the registration, since the same registration also carries the ordinary
    // REGISTER.
    removal->request->app_type = SIPUA_REG_APP_TYPE_UNREGISTER_ON_REBOOT;
    reg->retry_count = 1;
    handle(sipua_reg_on_failure, removal);
    EXPECT_EQ(line_->registrars[0].unregister_on_reboot_mark, 1);  // a challenge is the stack's
    EXPECT_EQ(line_->power_on_registration, 1);
    removal = event(ECORE_REGISTRATION_FAILURE, reg, register_text("0"), answer_text(500, "Server Error"));
    removal->request->app_type = SIPUA_REG_APP_TYPE_UNREGISTER_ON_REBOOT;
    handle(sipua_reg_on_failure, removal);
    // A 500 ends the removal, so its mark is cleared. The power-on flag stays, because the real
    // REGISTER is still to follow; only the failure of that one clears it below.
    EXPECT_EQ(line_->registrars[0].unregister_on_reboot_mark, 0);
    EXPECT_TRUE(support::log_contains("[001] unregister on reboot fail,begin to reg"));
    EXPECT_EQ(line_->power_on_registration, 1);
    handle(sipua_reg_on_failure, event(ECORE_REGISTRATION_FAILURE, reg, register_text(), answer_text(500, "Server Error")));
    EXPECT_EQ(line_->power_on_registration, 0);
    EXPECT_TRUE(support::log_contains("[001] reg on boot fail"));
}

// ---- Retry timers through the worker's timer dispatch ------------------------------------

TEST_F(AnswersTest, ARegisterThatCannotBeStartedFromItsTimerRetriesEveryThreeSeconds) {
    line_->line_state = LS_REGISTERING;
    line_->registrars[0].expires = 3600;
    std::strcpy(line_->registrars[0].host, "");  // nothing to register: the start fails
    auto timer = support::ua_message(TM_TIMER, SIPUA_TIMER_REG_REBOOT, 0);
    sipua_worker_on_timer(timer);
    // The timer that fired is stopped before it is set again, so no two of them run side by side.
    // The new delay is 3000 ms and not the configured retry interval.
    ASSERT_EQ(timers_.size(), 2u);
    EXPECT_EQ(timers_[0], "kill 12544");
    EXPECT_EQ(timers_[1], "set 12544 3000");
    auto states = line_states();
    ASSERT_EQ(states.size(), 1u);
    // No request went out, so there is neither a code nor a reason; both attributes are sent
    // empty.
    EXPECT_EQ(states[0].extra, std::string("<info failid=\"\" failreason=\"\"/>") + '\0');
}

TEST_F(AnswersTest, TheRetryTimerReplacesARotatedAwayRegistration) {
    line_->redundancy_type = 1;
    std::strcpy(line_->registrars[1].host, "127.0.0.3");
    line_->registrars[1].port = 5060;
    line_->registrars[1].expires = 3600;
    // The account has moved on to server 1, while the registration added below still belongs to
    // server 0 and has failed.
    line_->server_index = 1;
    line_->server_switched = 1;
    ecore_reg_t* reg = add_registration(0, 3);
    // Copied before the timer runs, because the handler removes the registration and reg must not
    // be read afterwards.
    const int old_id = reg->id;
    auto timer = support::ua_message(TM_TIMER, SIPUA_TIMER_REG_RETRY, 0);
    sipua_worker_on_timer(timer);
    ecore_reg_t* found = nullptr;
    // -6 says that no registration has the old id, so it was removed and not merely reused for the
    // new server.
    EXPECT_EQ(ecore_reg_find_id(&found, old_id), -6);
    EXPECT_EQ(line_->server_switched, 0);
    // The new REGISTER names the host of server 1; its port 5060 is the default and is left out of
    // the URI.
    EXPECT_TRUE(support::log_contains("[001] reg acc:\"Alice\"<sip:alice@127.0.0.3>"));
}

// ---- Reg event -------------------------------------------------------------------------------

using RegEventTest = UaTest;

// Event 3 is "shortened", matched without regard to case, 5 is "deactivated", and 9 covers an
// unknown event as well as a missing contact.
TEST_F(RegEventTest, ReginfoContactsAreRead) {
    const struct {
        std::string body;
        int result;
        int event;
        int expires;
    } cases[] = {
        {"<reginfo><registration><contact event=\"Shortened\" expires=\"600\"/></registration></reginfo>", 0, 3, 600},
        {"<reginfo><registration><contact event=\"deactivated\"/></registration></reginfo>", 0, 5, -1},
        {"<reginfo><registration><contact event=\"gone\"/></registration></reginfo>", 0, 9, -1},
        {"<reginfo><registration/></reginfo>", 0, 9, -1},
        {"<other/>", -1, 9, -1},
        {"<reginfo><unclosed>", -1, 9, -1},
    };
    for (const auto& c : cases) {
        // The structure starts zeroed, so the 9 and the -1 must be written by the parser, even for
        // a body that it refuses with -1.
        sipua_reginfo_t info{};
        EXPECT_EQ(sipua_reg_parse_reginfo(c.body.c_str(), c.body.size(), &info), c.result) << c.body;
        EXPECT_EQ(info.event, c.event) << c.body;
        EXPECT_EQ(info.expires, c.expires) << c.body;
    }
}

// Builds a NOTIFY of the reg package with one contact. An empty expires leaves the attribute out,
// which differs from giving it an empty value. Content-Length is taken from the finished body, so
// the XML can be changed freely.
std::string notify_text(const std::string& event, const std::string& expires) {
    const std::string body = "<?xml version=\"1.0\"?><reginfo xmlns=\"urn:ietf:params:xml:ns:reginfo\"><registration "
                             "aor=\"sip:alice@127.0.0.2\" id=\"a7\" state=\"terminated\"><contact id=\"76\" "
                             "state=\"terminated\" event=\"" +
                             event + "\"" + (expires.empty() ? "" : " expires=\"" + expires + "\"") +
                             ">sip:alice@127.0.0.1</contact></registration></reginfo>";
    return "NOTIFY sip:alice@127.0.0.1 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.2:5060;branch=z9hG4bKn1\r\n"
           "From: <sip:alice@127.0.0.2>;tag=n1\r\n"
           "To: <sip:alice@127.0.0.2>;tag=s1\r\n"
           "Call-ID: sub1@127.0.0.1\r\n"
           "CSeq: 2 NOTIFY\r\n"
           "Event: reg\r\n"
           "Content-Type: application/reginfo+xml\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(RegEventTest, ShortenedSetsTheNetworkSideExpiry) {
    EXPECT_EQ(handle(sipua_reg_notify, event(ECORE_SUBSCRIPTION_NOTIFY, nullptr, notify_text("shortened", "600"), "")), 0);
    // This is the value that takes the place of the normal expiry when the refresh is timed; 600
    // makes a refresh due after 300 seconds with the default overlap.
    EXPECT_EQ(line_->server_granted_expires, 600);
    EXPECT_TRUE(support::log_contains("[001] network side change reg expire to 600"));
    EXPECT_TRUE(support::log_contains("[001] reg expire set to 600"));
    // A request without a reginfo body is refused and must not touch the stored expiry.
    EXPECT_EQ(handle(sipua_reg_notify, event(ECORE_SUBSCRIPTION_NOTIFY, nullptr, register_text(), "")), -1);
}

TEST_F(RegEventTest, DeactivatedWithoutRetryUnregistersForGood) {
    line_->deactive_retry_register = 0;
    line_->line_state = LS_REGISTERED;
    add_registration(0, 2);
    // A call is needed to show that it is ended too; its id 4001 comes back as wParam of the
    // finish message.
    const ecore_call_t* call = support::add_call_in_dialog(4001);
    ASSERT_NE(call, nullptr);
    handle(sipua_reg_notify, event(ECORE_SUBSCRIPTION_NOTIFY, nullptr, notify_text("deactivated", ""), ""));
    // The account is switched off, so a later refresh is refused and no retry brings it back.
    EXPECT_EQ(line_->active, 0);
    // State 7 marks the removal as under way, as in the test of a removal answered outside
    // unregistering.
    EXPECT_EQ(context_->registrations->state, 7);
    auto states = line_states();
    // Both steps are reported in order: first that the line is unregistering, then that the
    // network side ended the registration.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].lparam, LS_UNREGISTERING);
    EXPECT_EQ(states[1].lparam, LS_BE_UNREGISTERED);
    // The account's calls end with the registration.
    auto sent = phone_messages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, PHONE_MSG_CALL_FINISHED);
    EXPECT_EQ(sent[0].wparam, 4001);
    EXPECT_EQ(sent[1].id, PHONE_MSG_REG_EVENT_UPDATE);
    // The 5 is the event code for "deactivated" that the reginfo parser returns.
    EXPECT_EQ(sent[1].lparam, 5);
    EXPECT_TRUE(support::log_contains("[001] UNSUB type=-1"));
}

TEST_F(RegEventTest, DeactivatedWithRetryRestartsTheAccount) {
    line_->line_state = LS_REGISTERED;
    // Unlike the test above, deactive_retry_register keeps its value from the fixture, so the
    // account is started again and not removed.
    handle(sipua_reg_notify, event(ECORE_SUBSCRIPTION_NOTIFY, nullptr, notify_text("deactivated", ""), ""));
    // No account file in this root: the restart finds the account no longer usable.
    auto states = line_states();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].lparam, LS_REGISTERING);
    EXPECT_EQ(states[1].lparam, LS_DISABLE);
    auto sent = phone_messages();
    // There is no call in this test, so the event update is the only message.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, PHONE_MSG_REG_EVENT_UPDATE);
}

}  // namespace
