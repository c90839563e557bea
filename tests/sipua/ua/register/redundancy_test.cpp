// Server redundancy: switching between the account's servers, the next hop, kept DNS targets,
// the fail-back probe's answer and REGISTER redirects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "msg/records.h"
#include "reg_texts.h"
#include "support/ua_fixture.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/dns/sipua_dns.h"
#include "ua/register/sipua_register_api.h"

namespace {

using regtest::answer_text;
using regtest::register_text;

// Indexed by server number: server s gets this host, port 5060 + s and an expiry of 600 * (s + 1),
// so each field shows which server is in use.
constexpr const char* kServers[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};

// Works on one hand-built account without a live registrar: tests set the server list, call the
// switching code or a handler, and check the account, the next hop, the noted timers and the
// messages to the phone.
class RedundancyTest : public support::UaTest {
protected:
    void SetUp() override {
        UaTest::SetUp();
        // In seconds; a switch to a backup then arms the fail-back timer with 120000 ms.
        line_->fallback_timeout = 120;
    }
    void TearDown() override {
        // The records belong to the fixture or the test, not to the registrations, so the pointers
        // are dropped before the base teardown runs.
        for (ecore_reg_t* reg = context_->registrations; reg != nullptr; reg = reg->next)
            reg->last_transaction = nullptr;  // the test's own transaction records
        sipua_dns_set_hooks(nullptr, nullptr);
        UaTest::TearDown();
    }
    // Servers 0 .. count - 1 configured, server `current` in use.
    void servers(int count, int current) {
        // Entries beyond count must be empty, because an empty entry ends the rotation. Without
        // this, a case with two servers would still see the third one of the case before.
        for (sipua_server_entry_t& entry : line_->registrars) entry = sipua_server_entry_t{};
        for (int s = 0; s < count; ++s) {
            std::strcpy(line_->registrars[s].host, kServers[s]);
            line_->registrars[s].port = 5060 + s;
            line_->registrars[s].expires = 600 * (s + 1);
            line_->registrars[s].address_family = 2;
        }
        line_->server_index = current;
        std::strcpy(line_->server_host, kServers[current]);
    }
    // Covers the whole test so far, not just the last step, so the expected counts add up from
    // case to case.
    std::vector<support::QueueMessage> server_changes() {
        std::vector<support::QueueMessage> found;
        for (const auto& message : phone_messages())
            if (message.id == PHONE_MSG_CHANGE_TO_BAK_SIP_SERVER) found.push_back(message);
        return found;
    }
    bool timer_set(uintptr_t id) const {
        // Entries read like "set 12800 120000". The space after the id keeps a shorter id such as
        // 1280 from matching 12800.
        for (const std::string& entry : timers_)
            if (entry.rfind("set " + std::to_string(id) + " ", 0) == 0) return true;
        return false;
    }
    ecore_event_t* success(const ecore_reg_t* reg) {
        return event(ECORE_REGISTRATION_SUCCESS, reg, register_text(), answer_text(200, "OK"));
    }

    // A member rather than a local, so registrations can still point to it when a failed assertion
    // leaves a test early; TearDown then clears those pointers.
    core_transaction_t transaction_{};
};

TEST_F(RedundancyTest, RotationMovesToTheNextServerAndWrapsToThePrimary) {
    const struct {
        int servers;
        int current;
        int next;
        // The fail-back probe is needed only while a backup is in use, so wrapping to the primary
        // must not arm its timer.
        bool probe_timer;
    } cases[] = {
        {3, 0, 1, true},
        {3, 1, 2, true},
        {3, 2, 0, false},
        {2, 1, 0, false},  // server 2 empty
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.servers) + " servers, from " + std::to_string(c.current));
        servers(c.servers, c.current);
        // Timers, log and the switched mark are reset per case, so that a check cannot pass on
        // what an earlier case left behind.
        timers_.clear();
        support::clear_log();
        line_->server_switched = 0;
        EXPECT_EQ(sipua_reg_switch_server(1), 0);
        EXPECT_EQ(line_->server_index, c.next);
        EXPECT_STREQ(line_->server_host, kServers[c.next]);
        EXPECT_EQ(line_->server_port, 5060 + c.next);
        EXPECT_EQ(line_->server_expires, 600 * (c.next + 1));
        EXPECT_EQ(line_->server_switched, 1);
        EXPECT_EQ(context_->options.outbound_proxy, std::string(kServers[c.next]) + " " + std::to_string(5060 + c.next));
        EXPECT_TRUE(support::log_contains(std::string("[001] change sip server to ") + kServers[c.next]));
        EXPECT_EQ(timer_set(SIPUA_TIMER_FAILBACK), c.probe_timer);
        if (c.probe_timer) {
            EXPECT_EQ(timers_.back(), "set 12800 120000");
        }
    }
    // One message for each of the four cases. The first carries the mode or mark 1 in wparam and
    // the new host as text, with its terminating zero counted in the data.
    auto changes = server_changes();
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0].wparam, 1u);
    EXPECT_EQ(changes[0].extra, std::string("127.0.0.3") + '\0');
}

TEST_F(RedundancyTest, OneServerNeverSwitchesAndUnknownModesClearTheMark) {
    servers(1, 0);
    // With a single server there is nowhere to go, so each mode returns -1 and leaves the index
    // alone.
    for (int mode : {0, 1, 2}) EXPECT_EQ(sipua_reg_switch_server(mode), -1) << mode;
    EXPECT_EQ(line_->server_index, 0);
    servers(2, 1);
    line_->server_switched = 1;
    // An unknown mode also returns -1 and stays on server 1, but it does clear the switched mark
    // set just above.
    EXPECT_EQ(sipua_reg_switch_server(7), -1);
    EXPECT_EQ(line_->server_switched, 0);
    EXPECT_EQ(line_->server_index, 1);
    // Checked at the end, so it covers both halves: no refused switch told the phone anything or
    // touched a timer.
    EXPECT_TRUE(server_changes().empty());
    EXPECT_TRUE(timers_.empty());
}

TEST_F(RedundancyTest, FallbackTimeoutBelowTenArmsTenSecondsAndAnOutboundProxyKeepsTheNextHop) {
    servers(2, 0);
    // Below the minimum of 10 s. The raised value is used for the timer (10000 ms) and also
    // written back to the account.
    line_->fallback_timeout = 5;
    // With an outbound proxy in use, requests go through it whichever server is current, so the
    // switch must leave the next-hop option as it was, here empty.
    line_->use_outbound = 1;
    std::strcpy(line_->outbound_host, "127.0.0.9");
    EXPECT_EQ(sipua_reg_switch_server(1), 0);
    EXPECT_EQ(timers_.back(), "set 12800 10000");
    EXPECT_EQ(line_->fallback_timeout, 10);
    EXPECT_STREQ(context_->options.outbound_proxy, "");
}

// Mode 0 does not rotate: it looks at the registrations and picks the lowest server number that is
// registered, without setting the switched mark or arming the fail-back timer.
TEST_F(RedundancyTest, ModeZeroFollowsTheLowestRegisteredServer) {
    servers(3, 0);
    EXPECT_EQ(sipua_reg_switch_server(0), 0);  // nothing registered, already on the primary
    EXPECT_TRUE(server_changes().empty());

    // Server 0 is added last and so heads the list; the later changes through
    // context_->registrations act on its registration.
    add_registration(2, ECORE_REG_REGISTERED);
    add_registration(1, ECORE_REG_REGISTERED);
    add_registration(0, ECORE_REG_FAILED);
    // Server 0 has failed and servers 1 and 2 are both registered, so the lower one, 1, is chosen.
    EXPECT_EQ(sipua_reg_switch_server(0), 0);
    EXPECT_EQ(line_->server_index, 1);
    EXPECT_EQ(line_->server_switched, 0);
    EXPECT_STREQ(context_->options.outbound_proxy, "");  // mode 0 leaves the next hop

    context_->registrations->state = ECORE_REG_REGISTERED;  // server 0 answers again
    EXPECT_EQ(sipua_reg_switch_server(0), 0);
    EXPECT_EQ(line_->server_index, 0);
    auto changes = server_changes();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].extra, std::string("127.0.0.3") + '\0');
    EXPECT_EQ(changes[1].extra, std::string("127.0.0.2") + '\0');
    EXPECT_FALSE(timer_set(SIPUA_TIMER_FAILBACK));

    // Another port on the same host is another server.
    std::strcpy(line_->registrars[1].host, kServers[0]);
    context_->registrations->state = ECORE_REG_FAILED;
    EXPECT_EQ(sipua_reg_switch_server(0), 0);
    EXPECT_EQ(line_->server_index, 1);
    EXPECT_EQ(line_->server_port, 5061);
    EXPECT_EQ(server_changes().size(), 3u);
}

// The host comes from the outbound proxy if one is in use, else from the server. Transport 2 turns
// port 5060 into 5061, while another port such as 5080 is kept.
TEST_F(RedundancyTest, TheNextHopIsTheOutboundProxyOrTheServerWithTlsOn5061) {
    const struct {
        int use_outbound;
        int transport;
        int port;
        const char* next_hop;
    } cases[] = {
        {0, 0, 5060, "127.0.0.2 5060"},
        {0, 2, 5060, "127.0.0.2 5061"},
        {1, 2, 5060, "127.0.0.9 5061"},
        {1, 1, 5060, "127.0.0.9 5060"},
        {1, 2, 5080, "127.0.0.9 5080"},
    };
    for (const auto& c : cases) {
        line_->use_outbound = c.use_outbound;
        line_->transport = c.transport;
        std::strcpy(line_->outbound_host, "127.0.0.9");
        // Both ports get the same value, so a case needs only one port column whichever host is
        // chosen.
        line_->outbound_port = static_cast<uint16_t>(c.port);
        line_->server_port = static_cast<uint16_t>(c.port);
        sipua_reg_set_proxy_option();
        EXPECT_STREQ(context_->options.outbound_proxy, c.next_hop);
    }
    EXPECT_EQ(line_->outbound_port, 5080);
}

int answer_with_ttl(const char* host, sipua_dns_entry_a_t* entry, int) {
    *entry = sipua_dns_entry_a_t{};
    std::strcpy(entry->name, host);
    std::strcpy(entry->addresses[0].address, std::strcmp(host, "sip1.pbx.test") == 0 ? "127.0.0.8" : "127.0.0.9");
    entry->addresses[0].type = 1;
    entry->addresses[0].ttl = std::strcmp(host, "huge.pbx.test") == 0 ? 2000000000 : 300;
    return 1;
}

// Mode 1 times the target by its TTL, mode 2 by the registration period, mode 3 by the configured
// timeout. In mode 3, 30 s becomes 60 s, 3600 s stays, and 0 keeps the target without a timer.
TEST_F(RedundancyTest, ASuccessKeepsTheResolvedTargetForItsFailbackTime) {
    const struct {
        int mode;
        int failback_timeout;
        const char* name;   // resolved host
        bool service;       // answered by SRV
        const char* target;
        // A target found by SRV keeps the candidate's port, 5070; one found by a plain host lookup
        // has none, written as -1.
        int port;
        const char* timer;  // "" for none
    } cases[] = {
        {1, 0, "pbx.test", false, "127.0.0.9", -1, "set 13056 300000"},
        {1, 0, "huge.pbx.test", false, "127.0.0.9", -1, "set 13056 86400000"},  // the TTL clamped to a day
        {2, 0, "pbx.test", false, "127.0.0.9", -1, "set 13056 1800000"},        // the registration period
        {3, 30, "pbx.test", false, "127.0.0.9", -1, "set 13056 60000"},
        {3, 3600, "pbx.test", true, "127.0.0.8", 5070, "set 13056 3600000"},
        {3, 0, "pbx.test", false, "127.0.0.9", -1, ""},
    };
    sipua_dns_set_hooks(nullptr, answer_with_ttl);
    core_dns_service_t service{};  // the test transaction's service answer, owned here
    std::strcpy(service.candidates[0].host, "sip1.pbx.test");
    service.candidates[0].port = 5070;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.name);
        // Each case starts with no kept target, so the address checked below was stored by that
        // case.
        std::memset(&context_->registered[0], 0, sizeof context_->registered[0]);
        transaction_ = core_transaction_t{};
        transaction_.stack.server_index = 0;
        if (c.service) {
            transaction_.stack.service_record = &service;
        } else {
            std::strcpy(transaction_.stack.host_record.name, c.name);
            // The record's own TTL is left at zero, so the 300 s, or the clamped day, come from
            // the hook's answer for the name.
            std::strcpy(transaction_.stack.host_record.addresses[0].address, "127.0.0.9");
        }
        line_->registrars[0].failback_mode = c.mode;
        line_->registrars[0].failback_timeout = c.failback_timeout;
        ecore_reg_t* reg = add_registration(0, ECORE_REG_NEW);
        // Mode 2 reads this period: 1800 s gives the expected 1800000 ms.
        reg->period = 1800;
        reg->last_transaction = &transaction_;
        timers_.clear();
        handle(sipua_reg_on_success, success(reg));
        EXPECT_STREQ(context_->registered[0].address, c.target);
        EXPECT_EQ(context_->registered[0].port, c.port);
        if (c.timer[0] != '\0') {
            EXPECT_EQ(timers_.back(), c.timer);
        } else {
            EXPECT_FALSE(timer_set(SIPUA_TIMER_DNS_TARGET));
        }
        // The next case overwrites transaction_ and adds another registration, so this one must
        // not go on pointing to it.
        reg->last_transaction = nullptr;
    }
    EXPECT_TRUE(support::log_contains("[001] enhance SecondaryServers priority:127.0.0.9 timeout:60 s"));

    // FailbackMode 0 keeps nothing.
    transaction_ = core_transaction_t{};
    std::strcpy(transaction_.stack.host_record.addresses[0].address, "127.0.0.7");
    line_->registrars[0].failback_mode = 0;
    ecore_reg_t* reg = add_registration(0, ECORE_REG_NEW);
    reg->last_transaction = &transaction_;
    handle(sipua_reg_on_success, success(reg));
    EXPECT_STREQ(context_->registered[0].address, "127.0.0.9");
}

// Each server has its own timer id, the base plus its index: 13056 + 1 = 13057 for server 1. Its
// expiry must clear that server's target and leave server 0's alone.
TEST_F(RedundancyTest, TheTargetTimerForgetsTheTargetAndRefreshesThatServer) {
    servers(2, 0);
    add_registration(1, ECORE_REG_REGISTERED);
    std::strcpy(context_->registered[1].address, "127.0.0.9");
    context_->registered[1].port = 5070;
    std::strcpy(context_->registered[0].address, "127.0.0.8");
    auto fired = support::ua_message(TM_TIMER, SIPUA_TIMER_DNS_TARGET + 1, 0);
    sipua_worker_on_timer(fired);
    // The timer is killed before anything else, so it does not fire again while the refresh is
    // made.
    EXPECT_EQ(timers_.front(), "kill 13057");
    EXPECT_STREQ(context_->registered[1].address, "");
    EXPECT_STREQ(context_->registered[0].address, "127.0.0.8");
    // The refresh was tried (this context has no transport to send it).
    EXPECT_TRUE(support::log_contains("[001] rrh build reg fail"));
}

TEST_F(RedundancyTest, TheProbeAnswerMovesBackToThePrimaryOnlyWhenThePhoneIsIdle) {
    const struct {
        bool script;   // the phone application answers 0x30007
        LRESULT reply;
        bool change;
    } cases[] = {{false, 0, false}, {true, 0, false}, {true, 1, true}};  // no answer is -1
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.script) + " " + std::to_string(c.reply));
        // Run for each case, because the test needs a backup in use; an answer seen while on the
        // primary is ignored.
        servers(2, 1);
        line_->redundancy_type = 1;
        line_->line_state = LS_REGISTERED;
        // Restored each time, since the accepted change sets it to 0 and the check below compares
        // against 1.
        line_->active = 1;
        if (c.script) phone_->answer(PHONE_MSG_GETWORKSTATUS, c.reply);
        support::clear_log();
        // The event has no registration; the app_type on the request is what marks it as the
        // probe. Even a 403 counts, as it proves that the server answers.
        ecore_event_t* probe = event(ECORE_MESSAGE_NEW, nullptr, register_text(), answer_text(403, "Forbidden"));
        probe->request->app_type = SIPUA_REG_APP_TYPE_PROBE;
        // The handler is looked up through the dispatcher, so this also checks that a probe's
        // answer is routed to the right place.
        EXPECT_EQ(handle(sipua_disp_find_event_handler(probe), probe), 0);
        EXPECT_TRUE(support::log_contains(c.change ? "[001] change to primary server"
                                                   : "[001] phone is talking,no change"));
        EXPECT_EQ(line_->active, c.change ? 0 : 1);
    }
    // The account restarts: registered, it unregisters first (and registers again from server 0).
    EXPECT_EQ(line_->line_state, LS_UNREGISTERING);
    // The phone is asked once per case, including the one where it gives no reply, hence three.
    int asked = 0;
    for (const auto& message : phone_->messages())
        if (message.id == PHONE_MSG_GETWORKSTATUS) {
            EXPECT_EQ(message.wparam, 0u);
            EXPECT_EQ(message.lparam, 1);
            ++asked;
        }
    EXPECT_EQ(asked, 3);
    line_states();  // waits for the broadcasts to arrive
    bool broadcast = false;
    for (const auto& message : listener_->messages())
        broadcast = broadcast || (message.id == BROAD_MSG_CONFIG_CHANGE && message.wparam == 3 && message.lparam == 1);
    EXPECT_TRUE(broadcast);
}

TEST_F(RedundancyTest, OnlyAnAnsweredProbeOnABackupIsLookedAt) {
    servers(2, 1);
    line_->redundancy_type = 1;
    line_->line_state = LS_REGISTERED;
    // The phone would allow the change, so each -1 below comes from the handler's own checks and
    // not from a busy phone.
    phone_->answer(PHONE_MSG_GETWORKSTATUS, 1);
    const auto probe = [&](const std::string& answer, int app_type) {
        ecore_event_t* made = event(ECORE_MESSAGE_NEW, nullptr, register_text(), answer);
        made->request->app_type = app_type;
        return handle(sipua_reg_on_probe_answer, made);
    };
    // An empty text leaves the event without a response.
    EXPECT_EQ(probe("", SIPUA_REG_APP_TYPE_PROBE), -1);          // ended without an answer
    EXPECT_EQ(probe(answer_text(200, "OK"), 0), -1);              // not the probe
    line_->server_index = 0;
    EXPECT_EQ(probe(answer_text(200, "OK"), SIPUA_REG_APP_TYPE_PROBE), -1);  // on the primary already
    // All three are turned down before the phone is asked, so its application is not bothered by
    // other messages.
    EXPECT_EQ(phone_->count(PHONE_MSG_GETWORKSTATUS), 0);
    EXPECT_EQ(line_->active, 1);
}

// A redirect's Contact becomes the next hop, with 5060 when it names no port. Its expires
// parameter decides whether a start time for the later return to the primary is noted.
TEST_F(RedundancyTest, ARedirectWithExpiresSetsTheRedirectTimeAndTheContactAsNextHop) {
    const struct {
        const char* contact;
        bool timed;
        const char* next_hop;
    } cases[] = {
        {"<sip:bob@127.0.0.5:5070>;expires=60", true, "127.0.0.5 5070"},
        {"<sip:127.0.0.6>", false, "127.0.0.6 5060"},
    };
    for (const auto& c : cases) {
        ecore_reg_t* reg = add_registration(0, ECORE_REG_NEW);
        handle(sipua_reg_on_failure, event(ECORE_REGISTRATION_FAILURE, reg, register_text(),
                                           answer_text(302, "Moved", std::string("Contact: ") + c.contact + "\r\n")));
        EXPECT_EQ(reg->fallback_start > 0, c.timed) << c.contact;
        EXPECT_STREQ(context_->options.outbound_proxy, c.next_hop);
    }
    ecore_reg_t* reg = add_registration(0, ECORE_REG_NEW);
    // A value no code would produce, so any write to the next hop by the redirect handler shows
    // up.
    std::strcpy(context_->options.outbound_proxy, "unchanged 1");
    EXPECT_EQ(handle(sipua_reg_on_redirect, event(ECORE_REGISTRATION_FAILURE, reg, register_text(),
                                                  answer_text(305, "Use Proxy"))),
              0);  // no Contact: nothing changes
    EXPECT_STREQ(context_->options.outbound_proxy, "unchanged 1");
    EXPECT_EQ(reg->fallback_start, 0);
}

}  // namespace
