// Server resolution against a real DNS server: dnsmasq on port 53 of the test namespace, named by
// the root's /etc/resolv.conf, its query log the witness of what was asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "orv_msg.h"
#include "stack/context/ecore_context.h"
#include "support/dnsmasq_server.h"
#include "support/env.h"
#include "support/phone_root.h"
#include "support/queue_stub.h"
#include "support/sip_dns_hooks.h"
#include "support/sipua_fakes.h"
#include "support/wait.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/dns/dnsutils.h"
#include "ua/dns/sipua_dns.h"

namespace {

using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

// Server names are resolved end to end, from NAPTR over SRV to addresses, against a dnsmasq that
// serves this zone. The fixture sets up the context of account 1 and its line settings; a test
// changes settings, resolves, and then compares the result, the account's caches and the questions
// dnsmasq logged. The question log shows whether an answer came from the network or a cache, so
// caches and log must be cleared between cases. The zone gives each path its own host: d2t prefers
// TCP by order 10 over 20, udponly offers just UDP, and example.com has SRV but no NAPTR records.
const Strings kZone = {
    "host-record=pbx.example.com,192.0.2.10",
    "host-record=a.example.com,192.0.2.11",
    "host-record=a.example.com,192.0.2.21",
    "host-record=b.example.com,192.0.2.12",
    "srv-host=_sip._udp.example.com,a.example.com,5060,10,50",
    "srv-host=_sip._udp.example.com,b.example.com,5070,20,50",
    "srv-host=_sip._tcp.example.com,b.example.com,5060,10,50",
    "srv-host=_sips._tcp.example.com,b.example.com,5061,10,50",
    "naptr-record=d2u.example.com,10,50,S,SIP+D2U,,_sip._udp.d2u.example.com",
    "srv-host=_sip._udp.d2u.example.com,a.example.com,5060,10,50",
    "naptr-record=d2t.example.com,20,50,S,SIP+D2U,,_sip._udp.d2t.example.com",
    "naptr-record=d2t.example.com,10,50,S,SIP+D2T,,_sip._tcp.d2t.example.com",
    "srv-host=_sip._udp.d2t.example.com,a.example.com,5060,10,50",
    "srv-host=_sip._tcp.d2t.example.com,b.example.com,5060,10,50",
    "naptr-record=tls.example.com,10,50,S,SIPS+D2T,,_sips._tcp.tls.example.com",
    "srv-host=_sips._tcp.tls.example.com,b.example.com,5061,10,50",
    "naptr-record=udponly.example.com,10,50,S,SIP+D2U,,_sip._udp.udponly.example.com",
    "srv-host=_sip._udp.udponly.example.com,a.example.com,5060,10,50",
    "host-record=udponly.example.com,192.0.2.30",
};

// The resolver gets no context as a parameter: it works on the one allocated in SetUp(), whose
// line_context points to line_. Tests may therefore change line_ at any time and the next query
// follows it.
class DnsChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::in_test_namespace(), "runs inside tests/support/netns-run");
        SUPPORT_REQUIRE(support::DnsmasqServer::available(), "dnsmasq (dnsmasq-base) is not installed");
        support::capture_log();
        support::ares_library_once();
        ecore_context_key_create();
        context_ = ecore_context_alloc();
        // Shows up as the [001] prefix in the log lines the tests look for.
        context_->account_index = 1;
        line_ = std::make_unique<LineContext>();
        // With type 1 the targets of an SRV answer are asked for one by one; tests that want the
        // additional records used switch to type 2.
        line_->dns_cache_type = 1;
        context_->line_context = line_.get();
        support::DnsmasqServer::Options options;
        options.records = kZone;
        // The TTL of the zone's answers, from which the timer test derives its numbers.
        options.ttl = 10;
        server_ = std::make_unique<support::DnsmasqServer>(root_, options);
    }
    void TearDown() override {
        // context_ is still null if a requirement in SetUp() was not met, as it is allocated after
        // those checks.
        if (context_ != nullptr) ecore_context_free();
        // Static cache entries that a test loaded from system.ini would stay for the next one. The
        // file has to be emptied first, because sipua_dns_load_settings() reads it again.
        root_.write("/config/system/system.ini", "");
        sipua_dns_load_settings();
        sipua_disp_reset_hooks();
        support::reset_sipua_fakes();
    }

    // The questions of what ran since the last call, once `count` of them are logged.
    Strings asked(size_t count) {
        // The log may lag behind the resolver, hence the wait. Its result is not checked: after 3
        // seconds the list is returned as it is, and the caller's comparison fails. Questions
        // beyond count that are already logged are returned too, so an unexpected one also shows.
        support::wait_until([&] { return server_->queries().size() >= count; }, milliseconds(3000));
        Strings found = server_->queries();
        server_->clear_queries();
        return found;
    }
    // Clears what earlier queries left: the account's caches, the question log and the captured
    // log. Line settings and the static caches stay, so a loop over cases must set again what a
    // resolution may have changed.
    void fresh_account() {
        std::memset(&context_->dns_caches, 0, sizeof context_->dns_caches);
        server_->clear_queries();
        support::clear_log();
    }
    static Strings addresses(const sipua_dns_entry_a_t& entry) {
        Strings out;
        for (const auto& address : entry.addresses)
            if (address.address[0] != '\0') out.push_back(address.address);
        return out;
    }
    // For answers and questions whose order is not fixed, such as two address records of one name.
    static Strings sorted(Strings items) {
        std::sort(items.begin(), items.end());
        return items;
    }

    support::PhoneRoot root_;
    ecore_context_t* context_ = nullptr;
    std::unique_ptr<LineContext> line_;
    std::unique_ptr<support::DnsmasqServer> server_;
};

// A given port makes NAPTR and SRV needless, even for transport 3, which without a port begins
// with NAPTR. The service part of the result stays empty.
TEST_F(DnsChainTest, PortGivenAsksOnlyForAddresses) {
    for (int transport : {3, 0, 2}) {
        fresh_account();
        sipua_dns_result_t result;
        EXPECT_EQ(sipua_dns_resolve_server("pbx.example.com", 5070, transport, 2, &result), 0);
        EXPECT_EQ(asked(1), Strings{"A pbx.example.com"}) << transport;
        EXPECT_EQ(addresses(result.host), Strings{"192.0.2.10"});
        EXPECT_EQ(result.service.targets[0].name[0], '\0');
    }
    // fresh_account() clears the log in each round, so this line can come from the last round
    // only, transport 2.
    EXPECT_TRUE(support::log_contains("[001] host=pbx.example.com, transport=2, port=5070, family=2\n"));
}

// Both targets asked in one run: the slots are filled in target order, each name is cached with
// its own addresses.
TEST_F(DnsChainTest, NoPortAsksSrvOfTheTransportThenTheTargetsInOneRun) {
    const struct {
        int transport;
        const char* srv;
        Strings targets;
    } cases[] = {{0, "SRV _sip._udp.example.com", {"A a.example.com", "A b.example.com"}},
                 {1, "SRV _sip._tcp.example.com", {"A b.example.com"}},
                 {2, "SRV _sips._tcp.example.com", {"A b.example.com"}}};
    for (const auto& c : cases) {
        fresh_account();
        sipua_dns_result_t result;
        EXPECT_EQ(sipua_dns_resolve_server("example.com", 0, c.transport, 2, &result), 0) << c.transport;
        // The SRV question must come first, since its answer names the targets. The address
        // questions of one run may reach the server in either order, so they are sorted before
        // comparing.
        const Strings queries = asked(1 + c.targets.size());
        ASSERT_EQ(queries.size(), 1 + c.targets.size()) << c.transport;
        EXPECT_EQ(queries[0], c.srv);
        EXPECT_EQ(sorted(Strings(queries.begin() + 1, queries.end())), c.targets);
        EXPECT_STREQ(result.service.domain, "example.com");
    }
    fresh_account();
    sipua_dns_result_t result;
    ASSERT_EQ(sipua_dns_resolve_server("example.com", 0, 0, 2, &result), 0);
    EXPECT_STREQ(result.service.targets[0].name, "a.example.com");
    EXPECT_EQ(result.service.targets[0].port, 5060);
    EXPECT_STREQ(result.service.targets[1].name, "b.example.com");
    const Strings found = addresses(result.host);
    ASSERT_EQ(found.size(), 3u);
    // a.example.com has priority 10 and fills the first two slots, its two addresses in either
    // order; b.example.com has priority 20 and follows in the third, whichever answer came in
    // first.
    EXPECT_EQ(sorted({found[0], found[1]}), (Strings{"192.0.2.11", "192.0.2.21"}));
    EXPECT_EQ(found[2], "192.0.2.12");
    const sipua_dns_entry_a_t* cache = context_->dns_caches.a;
    // The cache is filled as answers come in, so either name may be in slot 0. A set checks the
    // names, and the count of 2 for a and 1 for b shows that the addresses were not mixed.
    std::set<std::string> names;
    for (int i = 0; i < 2; ++i) {
        names.insert(cache[i].name);
        EXPECT_EQ(addresses(cache[i]).size(), std::string(cache[i].name) == "a.example.com" ? 2u : 1u) << cache[i].name;
    }
    EXPECT_EQ(names, (std::set<std::string>{"a.example.com", "b.example.com"}));
    EXPECT_TRUE(support::log_contains("[001] SRV query:Successful completion\n"));
}

// Each answer supplies the name for the next question, so the order of the three is fixed and
// compared as it is. For d2t both services are offered, and the TCP record wins with order 10
// against 20, which sets transport 1.
TEST_F(DnsChainTest, NaptrFirstAndTheWinningRecordSetsTheTransport) {
    const struct {
        const char* host;
        const char* srv;
        const char* target;
        int transport;
    } cases[] = {{"d2u.example.com", "SRV _sip._udp.d2u.example.com", "A a.example.com", 0},
                 {"d2t.example.com", "SRV _sip._tcp.d2t.example.com", "A b.example.com", 1},
                 {"tls.example.com", "SRV _sips._tcp.tls.example.com", "A b.example.com", 2}};
    for (const auto& c : cases) {
        fresh_account();
        // The resolver writes the chosen transport into the line, so the value of the previous
        // case has to be put back.
        line_->transport = 3;
        sipua_dns_result_t result;
        EXPECT_EQ(sipua_dns_resolve_server(c.host, 0, 3, 2, &result), 0) << c.host;
        EXPECT_EQ(asked(3), (Strings{std::string("NAPTR ") + c.host, c.srv, c.target})) << c.host;
        EXPECT_EQ(line_->transport, c.transport) << c.host;
        EXPECT_NE(result.host.addresses[0].address[0], '\0') << c.host;
    }
}

// The host offers UDP alone while the line accepts TCP alone, so no record fits. Exactly two
// questions show that the SRV name of the unfit record is not tried; the host itself is looked up,
// and the transport falls from 3 to 0.
TEST_F(DnsChainTest, NaptrOfferingOnlyAnotherServiceEndsInAPlainAddressLookup) {
    fresh_account();
    line_->dns_srv_type = 2;  // only "SIP+D2T"
    line_->transport = 3;
    sipua_dns_result_t result;
    EXPECT_EQ(sipua_dns_resolve_server("udponly.example.com", 0, 3, 2, &result), 0);
    EXPECT_EQ(asked(2), (Strings{"NAPTR udponly.example.com", "A udponly.example.com"}));
    EXPECT_EQ(line_->transport, 0);
    EXPECT_EQ(addresses(result.host), Strings{"192.0.2.30"});
    EXPECT_EQ(result.service.targets[0].name[0], '\0');
}

TEST_F(DnsChainTest, NaptrMissIsMadeUpAndServedFromTheCacheWithin600Seconds) {
    line_->naptr_build = 1;
    for (int cache_type : {1, 2}) {
        fresh_account();
        line_->dns_cache_type = cache_type;
        sipua_dns_entry_naptr_t entry;
        // Return value 1 stands for a result that did not come from a network answer, here the
        // made-up entry; 0 stands for one that did.
        EXPECT_EQ(sipua_dns_query_naptr("example.com", &entry), 1);
        EXPECT_STREQ(entry.records[2].replacement, "_sips._tcp.example.com");
        EXPECT_TRUE(support::log_contains("[001] no naptr record, make it\n"));
        EXPECT_EQ(asked(1), Strings{"NAPTR example.com"});
        EXPECT_EQ(sipua_dns_query_naptr("example.com", &entry), 1);
        EXPECT_STREQ(entry.records[0].replacement, "_sip._udp.example.com");
        // The first call returned records up to slot 2, but the copy served from the cache holds
        // just the first, the UDP one.
        EXPECT_EQ(entry.records[1].replacement[0], '\0');
        sipua_dns_entry_a_t sentinel;  // a question after it shows the log is up to date
        sipua_dns_query_a("pbx.example.com", &sentinel, 2);
        // Had the second call gone to the network, its NAPTR question would stand before this one
        // and the comparison would fail.
        EXPECT_EQ(asked(1), Strings{"A pbx.example.com"}) << cache_type;
    }
}

TEST_F(DnsChainTest, NoDataIsAQueryError) {
    fresh_account();
    sipua_dns_entry_a_t entry;
    // Family 10 is AF_INET6 on Linux. The name exists but has no IPv6 address, and the result is
    // the same error as for the unknown name below.
    EXPECT_EQ(dnsutils_dns_query("pbx.example.com", &entry, nullptr, 10), DNSUTILS_QUERY_ERROR);
    EXPECT_STREQ(dnsutils_result_text(DNSUTILS_QUERY_ERROR), "DNS query error");
    EXPECT_EQ(sipua_dns_query_a("missing.example.com", &entry, 2), DNSUTILS_QUERY_ERROR);
    EXPECT_TRUE(support::log_contains("[001] DNS query:DNS query error\n"));
}

TEST_F(DnsChainTest, AdditionalRecordsFillTheCachesWithCacheTypeTwo) {
    fresh_account();
    line_->dns_cache_type = 2;
    sipua_dns_result_t result;
    // dnsmasq sends the targets' addresses along with the SRV answer. With type 2 they go into the
    // cache and serve the targets, so a single question is enough and the result is 1 instead of
    // 0.
    EXPECT_EQ(sipua_dns_resolve_server("example.com", 0, 0, 2, &result), 1);  // the targets from the cache
    EXPECT_EQ(asked(1), Strings{"SRV _sip._udp.example.com"});
    EXPECT_EQ(sorted(addresses(result.host)), (Strings{"192.0.2.11", "192.0.2.21"}));  // the first cached name
    sipua_dns_entry_a_t entry;
    // b.example.com was not among the addresses of the result, yet it was cached from the same
    // answer: 1 here, against 0 for pbx.example.com, which has to be asked.
    EXPECT_EQ(sipua_dns_query_a("b.example.com", &entry, 2), 1);
    EXPECT_EQ(sipua_dns_query_a("pbx.example.com", &entry, 2), 0);
    EXPECT_EQ(asked(1), Strings{"A pbx.example.com"});
}

TEST_F(DnsChainTest, StaticCachesBeforeOrAfterTheNetwork) {
    root_.write("/config/system/system.ini",
                "[DNSCacheA0]\nname=static.example.com\nip=192.0.2.77\n"
                "[DNSCacheA1]\nname=pbx.example.com\nip=192.0.2.78\n"
                "[DNSCacheSRV0]\nname=_sip._udp.static.example.com\ntarget=static.example.com\nport=5080\n");
    sipua_dns_load_settings();
    const struct {
        int priority;
        Strings queries;
        const char* pbx;  // the address of pbx.example.com
    } cases[] = {{1, {}, "192.0.2.78"},
                 {0, {"SRV _sip._udp.static.example.com", "A static.example.com", "A pbx.example.com"}, "192.0.2.10"}};
    for (const auto& c : cases) {
        fresh_account();
        line_->static_cache_pri = c.priority;
        sipua_dns_result_t result;
        EXPECT_EQ(sipua_dns_resolve_server("static.example.com", 0, 0, 2, &result), 1) << c.priority;
        EXPECT_EQ(addresses(result.host), Strings{"192.0.2.77"});
        EXPECT_EQ(result.service.targets[0].port, 5080);
        EXPECT_STREQ(result.service.domain, "static.example.com");
        EXPECT_TRUE(support::log_contains("[001] found srv in static cache\n"));
        sipua_dns_entry_a_t entry;
        sipua_dns_query_a("pbx.example.com", &entry, 2);
        EXPECT_EQ(addresses(entry), Strings{c.pbx}) << c.priority;
        if (c.priority == 1) {  // nothing was asked: a sentinel question shows the log is current
            line_->static_cache_pri = 0;
            // The sentinel has to reach the server. An address left in the account's cache by the
            // lookup above would answer it locally, and asked(1) would wait in vain.
            std::memset(&context_->dns_caches, 0, sizeof context_->dns_caches);
            sipua_dns_query_a("pbx.example.com", &entry, 2);
            EXPECT_EQ(asked(1), Strings{"A pbx.example.com"});
        } else {
            EXPECT_EQ(asked(c.queries.size()), c.queries);
        }
    }
}

// Global because the timer hooks below are lambdas without captures; each step clears it before it
// looks at the calls.
std::vector<std::string> g_timer_calls;

// An SRV answer from the network with TTL 10 arms the refresh of that server with 30 s + 3 s; the
// timer resolves the server again.
TEST_F(DnsChainTest, SrvTtlArmsTheServersTimerWhichResolvesItAgain) {
    // Stands in for the queue of account 1 and has to exist before the resolution, which posts the
    // timer message to it.
    support::QueueStub own(root_, "app_sipClient1");
    fresh_account();
    line_->srv_ttl_timer = 1;
    // The timer belongs to a configured server, so the resolved name must match one. Registrar 0
    // matches, which gives index 0 in the log line and in the message.
    std::strcpy(line_->registrars[0].host, "example.com");
    line_->registrars[0].address_family = 2;
    sipua_dns_result_t result;
    ASSERT_EQ(sipua_dns_resolve_server("example.com", 0, 0, 2, &result), 0);
    EXPECT_TRUE(support::log_contains("[001] set dns srv ttl timer:0 expire=30 s\n"));
    const auto posted = own.wait_for(SIP_MSG_SRV_TTL_TIMER, support::with_params(0, 30), std::chrono::seconds(5));
    ASSERT_TRUE(posted.has_value());

    g_timer_calls.clear();
    sipua_disp_hooks()->set_timer = [](uintptr_t id, int ms) {
        g_timer_calls.push_back("set " + std::to_string(id) + " " + std::to_string(ms));
        return 1;
    };
    sipua_disp_hooks()->kill_timer = [](uintptr_t id) {
        g_timer_calls.push_back("kill " + std::to_string(id));
        return 1;
    };
    // No worker runs here, so the captured parameters are put into a message again and handed to
    // the handler on this thread, where the account context is.
    ORV_MsgQueueHelper::msgObject ttl_msg(SIP_MSG_SRV_TTL_TIMER, posted->wparam, posted->lparam, nullptr, 0, nullptr);
    sipua_worker_on_srv_ttl(ttl_msg);
    // 13312 is SIPUA_TIMER_SRV_TTL plus server index 0, and 33000 ms is 30 s + 3 s. The old timer
    // is killed first, so a server has one timer at a time.
    EXPECT_EQ(g_timer_calls, (Strings{"kill 13312", "set 13312 33000"}));

    // Takes the SRV question and the two address questions of the first resolution out of the log,
    // so that the last check sees the refresh alone.
    asked(3);
    // Without this the refresh could be served from the cache and would ask nothing.
    std::memset(&context_->dns_caches, 0, sizeof context_->dns_caches);
    g_timer_calls.clear();
    ORV_MsgQueueHelper::msgObject fired(TM_TIMER, SIPUA_TIMER_SRV_TTL + 0, 0, nullptr, 0, nullptr);
    sipua_worker_on_timer(fired);
    // The fired timer is killed and not set again by this handler; arming belongs to
    // sipua_worker_on_srv_ttl().
    EXPECT_EQ(g_timer_calls, Strings{"kill 13312"});
    EXPECT_EQ(asked(3)[0], "SRV _sip._udp.example.com");
}

}  // namespace
