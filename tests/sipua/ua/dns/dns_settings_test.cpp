// DNS settings of the network settings file: resolver options, static caches and their use by
// the lookups of an account, the cache flush and the SRV TTL message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "orv_msg.h"
#include "stack/context/ecore_context.h"
#include "support/phone_root.h"
#include "support/ports.h"
#include "support/queue_stub.h"
#include "support/sip_clock_hook.h"
#include "support/sip_dns_hooks.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/dns/dnsutils.h"
#include "ua/dns/sipua_dns.h"

namespace {

// Writes settings text under a phone root, loads it with sipua_dns_load_settings and compares the
// resolver options, static tables, account lookups and log that follow. The fixture gives a test
// one context for account 1 and aims network lookups at a closed port, so an answer has to come
// from a cache or be made up. Static tables and resolver options outlive the fixture, which is why
// teardown loads an empty file and sets the options again. With the hooked clock at 0, an expected
// expiry is 300 plus the ttl.
constexpr const char* kSettings = "/config/system/system.ini";

class DnsSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::capture_log();
        // A load may have left other values behind, so the options start from the same pair that
        // TearDown restores.
        dnsutils_set_options(3000, 3);
        ecore_context_key_create();
        context_ = ecore_context_alloc();
        // The number shows up in the log prefix, [001] here, and picks the queue app_sipClient1 in
        // the SRV TTL test.
        context_->account_index = 1;
        line_ = std::make_unique<LineContext>();
        // With type 1 a lookup stores its result in context_->dns_caches; the tests switch to 0 or
        // 2 where they need another behaviour.
        line_->dns_cache_type = 1;
        context_->line_context = line_.get();
        // Any question that reaches the network is refused at once by a closed loopback port.
        refused_ = std::make_unique<support::DnsServersOverride>("127.0.0.1:" +
                                                                 std::to_string(support::pick_free_port("127.0.0.1")));
    }
    // The context goes before line_, which is a member and dies after this method, so
    // context_->line_context stays valid until ecore_context_free has run. root_ is still there
    // too, as the empty settings file is written through it.
    void TearDown() override {
        refused_.reset();
        ecore_context_free();
        root_.write(kSettings, "");
        sipua_dns_load_settings();  // empty static caches for the next test
        dnsutils_set_options(3000, 3);
        support::reset_sipua_fakes();
    }
    // A failed assertion here leaves only this helper, and the calling test goes on with whatever
    // was loaded.
    void load(const std::string& ini) {
        root_.write(kSettings, ini);
        ASSERT_EQ(sipua_dns_load_settings(), 0);
    }
    // Empty slots are skipped instead of ending the loop, and the stored order is kept, so a
    // comparison also checks the order of the addresses.
    static std::vector<std::string> addresses(const sipua_dns_entry_a_t& entry) {
        std::vector<std::string> out;
        for (const auto& address : entry.addresses)
            if (address.address[0] != '\0') out.push_back(address.address);
        return out;
    }

    support::PhoneRoot root_;
    support::SipClockHook clock_{0};
    ecore_context_t* context_ = nullptr;
    std::unique_ptr<LineContext> line_;
    std::unique_ptr<support::DnsServersOverride> refused_;
};

// DnsTimeout counts seconds and the option milliseconds, so 2 becomes 2000. An empty [DNS] section
// gives 3000 and 2, while a missing file leaves the 3000 and 3 set before it. Negative values turn
// into 5000 and 4. The huge timeout is held at 2147483 whole seconds, the most that fits a signed
// 32-bit count of milliseconds.
TEST_F(DnsSettingsTest, ResolverOptions) {
    const struct {
        const char* ini;  // null: no file
        int timeout_ms;
        int tries;
    } cases[] = {{nullptr, 3000, 3},
                 {"[DNS]\n", 3000, 2},
                 {"[DNS]\nDnsTimeout=2\nDnsTries=1\n", 2000, 1},
                 {"[DNS]\nDnsTimeout=-1\nDnsTries=-3\n", 5000, 4},
                 {"[DNS]\nDnsTimeout=99999999\n", 2147483000, 2}};
    for (const auto& c : cases) {
        // Without this reset a row would inherit the options of the row before, and the missing
        // file case could not show that nothing was changed.
        dnsutils_set_options(3000, 3);
        if (c.ini == nullptr) {
            std::remove(root_.path(kSettings).c_str());
            // load() would create the file again and insist on a return of 0, so the loader is
            // called directly.
            sipua_dns_load_settings();
        } else {
            load(c.ini);
        }
        int timeout_ms = 0, tries = 0;
        dnsutils_get_options(&timeout_ms, &tries);
        EXPECT_EQ(timeout_ms, c.timeout_ms) << (c.ini ? c.ini : "no file");
        EXPECT_EQ(tries, c.tries) << (c.ini ? c.ini : "no file");
    }
    // Negative values handed straight to the setter end in the same 5000 and 4 as the negative row
    // of the table, so the fallback does not depend on the file.
    dnsutils_set_options(-1, -1);
    int timeout_ms = 0, tries = 0;
    dnsutils_get_options(&timeout_ms, &tries);
    EXPECT_EQ(timeout_ms, 5000);
    EXPECT_EQ(tries, 4);
}

TEST_F(DnsSettingsTest, StaticASectionsMergeByNameAndStopAtTheFirstIncompleteOne) {
    load("[DNSCacheA0]\nname=pbx.example.com\nip=192.0.2.1\nttl=60\n"
         "[DNSCacheA1]\nname=PBX.example.com\nip=2001:db8::1\n"
         "[DNSCacheA2]\nname=pbx.example.com\nip=192.0.2.1\n"  // already there
         "[DNSCacheA3]\nname=gap.example.com\nip=\n"
         "[DNSCacheA4]\nname=late.example.com\nip=192.0.2.4\n");
    sipua_dns_entry_a_t entry{};
    ASSERT_TRUE(sipua_dns_static_find_a("pbx.example.com", &entry));
    EXPECT_EQ(addresses(entry), (std::vector<std::string>{"192.0.2.1", "2001:db8::1"}));
    // These are DNS record types, 1 for A and 28 for AAAA, derived from the form of the address.
    EXPECT_EQ(entry.addresses[0].type, 1);
    EXPECT_EQ(entry.addresses[1].type, 28);
    EXPECT_EQ(entry.addresses[0].expiry, 300 + 60);
    // Section 1 gives no ttl, so the default of 300 applies.
    EXPECT_EQ(entry.addresses[1].ttl, 300);
    EXPECT_FALSE(sipua_dns_static_find_a("late.example.com", &entry));
    // The second address of the first name is logged under the indexes 0 and 1, with its ttl at
    // the end.
    EXPECT_TRUE(support::log_contains("[DNS] dns cache  0  1: pbx.example.com/2001:db8::1/300\n"));

    // The last octet, 300, is above 255. Section 1 is well formed, so its absence shows that a bad
    // address ends the load just as an empty one does.
    load("[DNSCacheA0]\nname=bad.example.com\nip=192.0.2.300\n[DNSCacheA1]\nname=x.example.com\nip=192.0.2.5\n");
    EXPECT_FALSE(sipua_dns_static_find_a("x.example.com", &entry));  // not an address: the load stops
}

// Records of one name are ordered by priority or order, lowest first: target a with 10 passes b
// with 20 although b was read earlier. The third SRV section names a again in capitals, so it is
// dropped and port 5062 stays. Port 0 ends the SRV sections, but the NAPTR sections are still
// read.
TEST_F(DnsSettingsTest, StaticSrvAndNaptrSectionsMergeSorted) {
    load("[DNSCacheSRV0]\nname=_sip._udp.example.com\ntarget=b.example.com\nport=5060\npriority=20\n"
         "[DNSCacheSRV1]\nname=_sip._udp.example.com\ntarget=a.example.com\nport=5062\npriority=10\nweight=5\n"
         "[DNSCacheSRV2]\nname=_sip._udp.example.com\ntarget=A.example.com\nport=5063\n"  // target present
         "[DNSCacheSRV3]\nname=_sip._tcp.example.com\ntarget=t.example.com\nport=0\n"     // ends the load
         "[DNSCacheSRV4]\nname=_sip._tls.example.com\ntarget=t.example.com\nport=5061\n"
         "[DNSCacheNAPTR0]\nname=example.com\nservice=SIP+D2T\nreplacement=_sip._tcp.example.com\norder=20\n"
         "[DNSCacheNAPTR1]\nname=example.com\nservice=SIP+D2U\nreplacement=_sip._udp.example.com\norder=10\n"
         "preference=5\nflags=s\nttl=30\n"
         "[DNSCacheNAPTR2]\nname=example.com\nreplacement=\n");
    sipua_dns_entry_srv_t srv{};
    ASSERT_TRUE(sipua_dns_static_find_srv("_sip._udp.example.com", &srv));
    EXPECT_STREQ(srv.targets[0].name, "a.example.com");
    EXPECT_EQ(srv.targets[0].port, 5062);
    EXPECT_STREQ(srv.targets[1].name, "b.example.com");
    EXPECT_EQ(srv.targets[2].name[0], '\0');
    // No SRV section gives a ttl, so the second 300 is the default.
    EXPECT_EQ(srv.expiry, 300 + 300);
    EXPECT_FALSE(sipua_dns_static_find_srv("_sip._tls.example.com", &srv));
    sipua_dns_entry_naptr_t naptr{};
    ASSERT_TRUE(sipua_dns_static_find_naptr("EXAMPLE.com", &naptr));
    EXPECT_STREQ(naptr.records[0].replacement, "_sip._udp.example.com");
    EXPECT_STREQ(naptr.records[0].flags, "s");
    EXPECT_EQ(naptr.records[0].expiry, 300 + 30);
    EXPECT_STREQ(naptr.records[1].service, "SIP+D2T");
    EXPECT_EQ(naptr.records[2].replacement[0], '\0');
    // The indexes are positions after sorting: b.example.com came from section 0 but is logged as
    // 1, and the NAPTR record from section 1 is logged as 0.
    EXPECT_TRUE(support::log_contains("[DNS] srv cache  0  1: /b.example.com/_sip._udp.example.com/300\n"));
    EXPECT_TRUE(support::log_contains("[DNS] naptr cache  0  0: example.com/_sip._udp.example.com/30\n"));
}

// A reload builds the tables afresh: removed and changed entries do not survive it.
TEST_F(DnsSettingsTest, ReloadDropsRemovedAndChangedEntries) {
    load("[DNSCacheA0]\nname=pbx.example.com\nip=192.0.2.1\n[DNSCacheA1]\nname=old.example.com\nip=192.0.2.9\n"
         "[DNSCacheSRV0]\nname=_sip._udp.example.com\ntarget=old.example.com\nport=5060\n");
    load("[DNSCacheA0]\nname=pbx.example.com\nip=192.0.2.2\n");
    sipua_dns_entry_a_t entry{};
    ASSERT_TRUE(sipua_dns_static_find_a("pbx.example.com", &entry));
    EXPECT_EQ(addresses(entry), std::vector<std::string>{"192.0.2.2"});
    EXPECT_FALSE(sipua_dns_static_find_a("old.example.com", &entry));
    sipua_dns_entry_srv_t srv{};
    EXPECT_FALSE(sipua_dns_static_find_srv("_sip._udp.example.com", &srv));
}

TEST_F(DnsSettingsTest, StaticHitServesEveryFamilyAndFillsTheAccountCache) {
    load("[DNSCacheA0]\nname=pbx.example.com\nip=192.0.2.1\n[DNSCacheA1]\nname=pbx.example.com\nip=2001:db8::1\n");
    // With 1 the static table answers before any question is sent. With 0 the query is logged
    // first, the closed port refuses it, and the static table answers afterwards.
    for (int priority : {1, 0}) {  // static first, or after the network failed
        line_->static_cache_pri = priority;
        // The first round leaves pbx.example.com in slot 0, so without clearing it the name check
        // at the end of the second round would prove nothing.
        std::memset(&context_->dns_caches, 0, sizeof context_->dns_caches);
        sipua_dns_entry_a_t entry{};
        support::clear_log();
        // Asking with 10 still returns the IPv4 address next to the IPv6 one, and the call further
        // down with 2 is served from the same entry.
        EXPECT_EQ(sipua_dns_query_a("pbx.example.com", &entry, 10), DNSUTILS_FOUND_IN_CACHE) << priority;
        EXPECT_EQ(addresses(entry), (std::vector<std::string>{"192.0.2.1", "2001:db8::1"})) << priority;
        EXPECT_TRUE(support::log_contains("[001] found dns in static cache\n")) << priority;
        EXPECT_TRUE(support::log_contains("[001] DNS query:Found in Cache\n")) << priority;
        EXPECT_EQ(support::log_contains("[DNS] About to query 'pbx.example.com' IN A/AAAA\n"), priority == 0) << priority;
        EXPECT_STREQ(context_->dns_caches.a[0].name, "pbx.example.com") << priority;
    }
    line_->dns_cache_type = 0;  // no dynamic cache to fill
    std::memset(&context_->dns_caches, 0, sizeof context_->dns_caches);
    sipua_dns_entry_a_t entry{};
    EXPECT_EQ(sipua_dns_query_a("pbx.example.com", &entry, 2), DNSUTILS_FOUND_IN_CACHE);
    EXPECT_EQ(context_->dns_caches.a[0].name[0], '\0');
}

// The first lookup returns three made-up records. With cache type 1 or 2 the second lookup finds
// one record and asks nobody; with type 0 nothing was stored, so it queries again and makes up all
// three.
TEST_F(DnsSettingsTest, NaptrMissIsMadeUpAndCachedForSixHundredSeconds) {
    line_->naptr_build = 1;
    const struct {
        int cache_type;
        size_t second_records;  // records of the second lookup
    } cases[] = {{1, 1}, {2, 1}, {0, 3}};
    for (const auto& c : cases) {
        line_->dns_cache_type = c.cache_type;
        std::memset(&context_->dns_caches, 0, sizeof context_->dns_caches);
        support::clear_log();
        sipua_dns_entry_naptr_t entry{};
        // Made-up records report this code even though the cache was just emptied, so the return
        // value cannot tell the two lookups apart. The log and the record count do that.
        EXPECT_EQ(sipua_dns_query_naptr("example.com", &entry), DNSUTILS_FOUND_IN_CACHE);
        EXPECT_TRUE(support::log_contains("[001] no naptr record, make it\n"));
        EXPECT_STREQ(entry.records[0].service, "SIP+D2U");
        EXPECT_STREQ(entry.records[0].replacement, "_sip._udp.example.com");
        EXPECT_STREQ(entry.records[1].replacement, "_sip._tcp.example.com");
        EXPECT_STREQ(entry.records[2].service, "SIPS+D2T");
        EXPECT_STREQ(entry.records[2].replacement, "_sips._tcp.example.com");
        EXPECT_EQ(entry.records[0].expiry, 300 + 600);
        // This stops one second short of the 600 second lifetime.
        clock_.advance(599000);
        support::clear_log();
        // entry still holds the three records of the first lookup, so a count of 1 shows that the
        // cached answer also cleared the rest.
        EXPECT_EQ(sipua_dns_query_naptr("example.com", &entry), DNSUTILS_FOUND_IN_CACHE);
        size_t records = 0;
        while (records < 5 && entry.records[records].replacement[0] != '\0') ++records;
        EXPECT_EQ(records, c.second_records) << c.cache_type;
        EXPECT_EQ(support::log_contains("[DNS] About to query 'example.com' IN NAPTR"), c.cache_type == 0)
            << c.cache_type;
        // The next row expects 300 + 600 again, which holds only with the clock back at 0.
        clock_.set(0);
    }
}

// A slot counts as empty when its name begins with a null byte, so one name in each of the three
// tables is enough to see that it was cleared.
TEST_F(DnsSettingsTest, FlushEmptiesTheAccountCaches) {
    std::strcpy(context_->dns_caches.a[0].name, "a.example.com");
    std::strcpy(context_->dns_caches.srv[0].query_name, "_sip._udp.example.com");
    std::strcpy(context_->dns_caches.naptr[0].domain, "example.com");
    sipua_dns_flush_caches();
    EXPECT_EQ(context_->dns_caches.a[0].name[0], '\0');
    EXPECT_EQ(context_->dns_caches.srv[0].query_name[0], '\0');
    EXPECT_EQ(context_->dns_caches.naptr[0].domain[0], '\0');
}

TEST_F(DnsSettingsTest, SrvTtlGoesToTheWorkersOwnQueueForAConfiguredServer) {
    support::QueueStub own(root_, "app_sipClient1");
    line_->srv_ttl_timer = 1;
    // The match is placed in the second registrar and differs in case from the domain, so the
    // search has to go past the first one and ignore case.
    std::strcpy(line_->registrars[1].host, "Example.com");
    sipua_dns_entry_srv_t entry{};
    std::strcpy(entry.domain, "example.com");
    const struct {
        int ttl;
        LPARAM posted;
    } cases[] = {{10, 30}, {30, 30}, {3600, 3600}};
    for (const auto& c : cases) {
        entry.targets[0].ttl = c.ttl;
        EXPECT_EQ(sipua_dns_post_srv_ttl(&entry), 0);
        const auto got = own.wait_for(SIP_MSG_SRV_TTL_TIMER, support::with_params(1, c.posted), std::chrono::seconds(5));
        EXPECT_TRUE(got.has_value()) << c.ttl;
    }
    EXPECT_TRUE(support::log_contains("[001] set dns srv ttl timer:1 expire=30 s\n"));
    std::strcpy(entry.domain, "other.example.com");
    EXPECT_EQ(sipua_dns_post_srv_ttl(&entry), -1);
    EXPECT_TRUE(support::log_contains("[001] other.example.com is not a server, ignore\n"));
    context_->account_index = 2;  // no queue of that name
    std::strcpy(entry.domain, "example.com");
    EXPECT_EQ(sipua_dns_post_srv_ttl(&entry), -1);
    EXPECT_TRUE(support::log_contains("[002] get thread err\n "));
    // With the timer off the call returns 0 even though account 2 still has no queue, which gave
    // -1 just above.
    line_->srv_ttl_timer = 0;
    EXPECT_EQ(sipua_dns_post_srv_ttl(&entry), 0);
    // The three rows of the table posted one message each; the foreign domain, the missing queue
    // and the disabled timer added none.
    EXPECT_EQ(own.count(SIP_MSG_SRV_TTL_TIMER), 3);
}

}  // namespace
