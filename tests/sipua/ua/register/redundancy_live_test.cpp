// Server redundancy and keep-alive requests through a real stack instance: where the fail-back
// probe, the REGISTERs of a server with a kept target and the keep-alive requests go.
#include <cstring>

#include "live_fixture.h"
#include "msg/records.h"
#include "stack/context/ecore_events.h"
#include "stack/engine/core_transaction.h"

namespace {

using namespace std::chrono_literals;
using regtest::g_timers;
using regtest::LiveRegTest;
using regtest::Registrar;

// pbx.test resolves by SRV to one target: sip1 (127.0.0.2) or, once moved, sip2 (127.0.0.3).
struct srv_answer_t {
    int port = 0;
    const char* target = "sip1.pbx.test";
};
// Shared by the test body and the resolver hook. The hook reads it at each lookup, so assigning a
// new value moves pbx.test from the next resolution on.
srv_answer_t g_srv;

// Clears the whole result first, so that one target is filled and the other slots stay empty. A
// host other than pbx.test gets -2 and an empty result.
int resolve_pbx(const char* host, int, int, int, sipua_dns_result_t* result) {
    *result = sipua_dns_result_t{};
    if (std::strcmp(host, "pbx.test") != 0) return -2;
    std::strcpy(result->service.domain, host);
    std::strcpy(result->service.query_name, "_sip._udp.pbx.test");
    std::strcpy(result->service.targets[0].name, g_srv.target);
    result->service.targets[0].port = g_srv.port;
    // The kept-target test expects 60 s on its timer, so this 300 s TTL is visibly not what sets
    // it there.
    result->service.targets[0].ttl = 300;
    return 0;
}

// Second half of the lookup: turns the target name from resolve_pbx into an address. An unknown
// name returns -2 with only the name filled in.
int address_of_target(const char* host, sipua_dns_entry_a_t* entry, int) {
    *entry = sipua_dns_entry_a_t{};
    std::strcpy(entry->name, host);
    const char* address = std::strcmp(host, "sip1.pbx.test") == 0   ? "127.0.0.2"
                          : std::strcmp(host, "sip2.pbx.test") == 0 ? "127.0.0.3"
                                                                    : nullptr;
    if (address == nullptr) return -2;
    std::strcpy(entry->addresses[0].address, address);
    entry->addresses[0].type = 1;
    entry->addresses[0].ttl = 300;
    return 0;
}

class RedundancyLiveTest : public LiveRegTest {
protected:
    // The hooks go first, so that neither the base teardown nor a later test resolves through
    // these functions.
    void TearDown() override {
        sipua_dns_set_hooks(nullptr, nullptr);
        LiveRegTest::TearDown();
    }
    // The first registration, answered 200 by the registrar.
    void register_first(Registrar& registrar) {
        // The helper returns void because the ASSERT macros leave it with a bare return. Both
        // steps matter: the REGISTER must arrive before it can be answered, and the 200 takes
        // effect only once the stack's events are drained.
        start();
        auto first = registrar.receive();
        ASSERT_TRUE(first);
        registrar.answer(*first, 200, "OK", "Expires: 3600\r\n");
        ASSERT_TRUE(drain_until([&] { return line_state_is(LS_REGISTERED); }));
    }
};

// The account moves to server 1, the fail-back timer expires, and the probe to server 0 is
// answered. The two servers have different expiry times (3600 and 1800), which shows whose
// settings the probe uses.
TEST_F(RedundancyLiveTest, TheProbeRegistersNothingAndItsAnswerBringsThePrimaryBack) {
    create_account("RedundancyType = 1\nFallbackTimeout = 60\n",
                   server_section(1, "127.0.0.2", registrar_.port(), 3600) +
                       server_section(2, "127.0.0.3", second_.port(), 1800));
    register_first(registrar_);
    ASSERT_EQ(sipua_reg_switch_server(1), 0);
    // FallbackTimeout = 60 is in seconds and the timer in milliseconds, hence 60000.
    EXPECT_EQ(g_timers.back(), "set 12800 60000");

    // Timer calls are only noted as text in g_timers, so the test hands the expiry to the worker
    // itself.
    auto fired = ORV_MsgQueueHelper::msgObject(TM_TIMER, SIPUA_TIMER_FAILBACK, 0, nullptr, 0, nullptr);
    sipua_worker_on_message(fired);
    EXPECT_TRUE(support::log_contains("[001] CN_REG_TEST msg send succ"));
    auto probe = registrar_.receive();
    ASSERT_TRUE(probe);
    // The probe goes to the primary although server 1 is the one in use, and it carries the
    // primary's 3600 seconds rather than the 1800 of server 1.
    EXPECT_EQ(probe->rfind("REGISTER sip:127.0.0.2:" + std::to_string(registrar_.port()) + " SIP/2.0", 0), 0u) << *probe;
    EXPECT_NE(Registrar::header(*probe, "From:").find("\"Alice\" <sip:alice@127.0.0.2:"), std::string::npos);
    EXPECT_EQ(Registrar::header(*probe, "Expires:"), "3600");
    // Still one entry after the probe: it is sent without a registration record of its own, so its
    // answer cannot change the account's registration.
    int registrations = 0;
    for (const ecore_reg_t* reg = ecore_context_get()->registrations; reg != nullptr; reg = reg->next) ++registrations;
    EXPECT_EQ(registrations, 1);

    // Must be scripted before the probe is answered, because handling that answer asks the phone
    // whether it is idle. A reply of 1 permits the change.
    phone_->answer(PHONE_MSG_GETWORKSTATUS, 1);
    registrar_.answer(*probe, 403, "Forbidden");  // an answer of any kind: the primary is reachable
    ASSERT_TRUE(drain_until([&] { return support::log_contains("[001] change to primary server"); }));
    // The account unregisters and then registers from server 0 again.
    auto removal = registrar_.receive();
    ASSERT_TRUE(removal);
    EXPECT_EQ(Registrar::header(*removal, "Expires:"), "0");
    registrar_.answer(*removal, 200, "OK");
    std::optional<std::string> again;
    // The short receive alternates with event handling. One long blocking receive would keep the
    // stack from processing the 200 that leads to this REGISTER.
    drain_until([&] { return (again = registrar_.receive(10ms)).has_value(); });
    ASSERT_TRUE(again);
    // A sequence number of 1 shows a fresh registration, not a refresh of the one just removed.
    EXPECT_EQ(Registrar::header(*again, "CSeq:"), "1 REGISTER");
    EXPECT_EQ(line()->server_index, 0);
}

// Registers through SRV, moves the DNS answer, and refreshes twice: once while the target is kept
// and once after its timer has fired.
TEST_F(RedundancyLiveTest, AKeptTargetTakesTheServersRequestsUntilItsTimerFires) {
    g_srv = srv_answer_t{registrar_.port(), "sip1.pbx.test"};
    sipua_dns_set_hooks(resolve_pbx, address_of_target);
    // With port = 0 the port comes from the SRV answer, so registered[0].port below equals
    // g_srv.port. FailBackTimeOut = 30 is raised to 60 s, which is the 60000 in the timer entry.
    create_account("", "[sipserver1]\nserver = pbx.test\nport = 0\nexpires = 3600\nFailbackMode = 3\n"
                       "FailBackTimeOut = 30\n");
    register_first(registrar_);
    EXPECT_STREQ(ecore_context_get()->registered[0].address, "127.0.0.2");
    EXPECT_EQ(ecore_context_get()->registered[0].port, registrar_.port());
    EXPECT_EQ(g_timers.back(), "set 13056 60000");
    EXPECT_TRUE(support::log_contains("[001] enhance SecondaryServers priority:127.0.0.2 timeout:60 s"));

    // DNS now names another target; the kept one still gets the refresh.
    g_srv = srv_answer_t{second_.port(), "sip2.pbx.test"};
    const int id = ecore_context_get()->registrations->id;
    ASSERT_EQ(sipua_reg_refresh(id), 0);
    auto refresh = registrar_.receive();
    ASSERT_TRUE(refresh);
    // An expiry different from the first 3600 gives a log line that only this refresh can produce,
    // so the wait below cannot end early.
    registrar_.answer(*refresh, 200, "OK", "Expires: 1800\r\n");
    ASSERT_TRUE(drain_until([&] { return support::log_contains("[001] reg expire updated to (1800)"); }));
    EXPECT_STREQ(ecore_context_get()->registered[0].address, "127.0.0.2");  // the target that answered

    auto fired = ORV_MsgQueueHelper::msgObject(TM_TIMER, SIPUA_TIMER_DNS_TARGET, 0, nullptr, 0, nullptr);
    sipua_worker_on_message(fired);  // forgotten: the refresh is resolved again
    // The target is already empty when the worker call returns. The refresh made by the same call
    // therefore resolves again and reaches sip2 at 127.0.0.3.
    EXPECT_STREQ(ecore_context_get()->registered[0].address, "");
    auto moved = second_.receive();
    ASSERT_TRUE(moved);
    // The Request-URI keeps the configured name without a port; only the destination follows DNS.
    EXPECT_EQ(moved->rfind("REGISTER sip:pbx.test SIP/2.0", 0), 0u) << *moved;
}

// A 302 sends the REGISTER on to the second server. The test then compares what went over the wire
// with what the registration keeps for later requests.
TEST_F(RedundancyLiveTest, ServerTypeSevenKeepsTheRedirectTargetAndTheServersNameInTheUri) {
    create_account("SIPServerType = 7\n");
    start();
    auto first = registrar_.receive();
    ASSERT_TRUE(first);
    const std::string target = "127.0.0.3:" + std::to_string(second_.port());
    registrar_.answer(*first, 302, "Moved Temporarily", "Contact: <sip:bob@" + target + ">;expires=60\r\n");
    std::optional<std::string> redirected;
    drain_until([&] { return (redirected = second_.receive(10ms)).has_value(); });
    ASSERT_TRUE(redirected);
    EXPECT_EQ(redirected->rfind("REGISTER sip:" + target + " SIP/2.0", 0), 0u) << *redirected;  // without user
    // The next hop is stored as host and port separated by a space, not by a colon.
    EXPECT_STREQ(ecore_context_get()->options.outbound_proxy, ("127.0.0.3 " + std::to_string(second_.port())).c_str());
    second_.answer(*redirected, 200, "OK", "Expires: 3600\r\n");
    ASSERT_TRUE(drain_until([&] { return line_state_is(LS_REGISTERED); }));

    const ecore_context_t* context = ecore_context_get();
    EXPECT_STREQ(context->registered[0].address, "127.0.0.3");
    EXPECT_EQ(context->registered[0].port, second_.port());
    const core_message_t* kept = context->registrations->last_transaction->orig_request;
    EXPECT_EQ(kept->app_type, SIPUA_REG_APP_TYPE_REDIRECTED);
    EXPECT_STREQ(kept->req_uri->host, "127.0.0.2");
    EXPECT_STREQ(kept->req_uri->port, std::to_string(registrar_.port()).c_str());
    EXPECT_GT(context->registrations->fallback_start, 0);  // the Contact's expires: back to the primary later
}

TEST_F(RedundancyLiveTest, KeepAliveRequestsGoToWhereEachRegistrationWent) {
    // Types 2 and 3 each produce a SIP request with the method given here; types 0 and 1 must
    // produce none.
    const struct {
        int type;
        const char* method;  // nullptr: nothing is sent
    } cases[] = {{2, "OPTIONS"}, {3, "NOTIFY"}, {0, nullptr}, {1, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // From the second case on, the previous case's stack is still up. Its line context is
        // destroyed before the stack context, and started_ is reset so the next case can start a
        // new one.
        if (started_) {
            sipua_misc_line_context_destroy();
            ecore_context_free();
            started_ = false;
        }
        create_account("Enable 100Rel = 1\n[NAT]\nEnableUDPUpdate = " + std::to_string(c.type) +
                       "\nUDPUpdateTime = 3600\n");
        register_first(registrar_);
        // The send function is called directly, with the stack lock held around it, so the test
        // does not depend on the 3600 s update time.
        ecore_lock();
        sipua_misc_send_keepalive();
        ecore_unlock();
        // Silence can only be shown by waiting, so the cases that expect no request wait just 300
        // ms, while the others may take up to 5 s.
        auto request = registrar_.receive(c.method != nullptr ? 5000ms : 300ms);
        if (c.method == nullptr) {
            // Type 1 is the transport's own keep-alive: no SIP request.
            if (request) {
                EXPECT_EQ(request->find("SIP/2.0"), std::string::npos) << *request;
            }
            continue;
        }
        ASSERT_TRUE(request);
        const std::string port = std::to_string(registrar_.port());
        EXPECT_EQ(request->rfind(std::string(c.method) + " sip:127.0.0.2:" + port + " SIP/2.0", 0), 0u) << *request;
        EXPECT_EQ(Registrar::header(*request, "To:"), "<sip:127.0.0.2:" + port + ">");
        EXPECT_NE(Registrar::header(*request, "From:").find("\"Alice\" <sip:alice@127.0.0.2:" + port + ">"),
                  std::string::npos);
        EXPECT_EQ(Registrar::header(*request, "Event:"), "keep-alive");
        EXPECT_EQ(Registrar::header(*request, "Allow:"),
                  "INVITE, INFO, PRACK, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REGISTER, SUBSCRIBE, REFER, PUBLISH, "
                  "UPDATE, MESSAGE");
        EXPECT_NE(Registrar::header(*request, "Supported:").find("100rel"), std::string::npos);
    }
}

}  // namespace
