// The answer parser and the cache rules of the DNS query layer, fed with crafted answers.
#include <ares.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dns_wire.h"
#include "support/sip_clock_hook.h"
#include "support/sipua_fakes.h"
#include "ua/dns/dnsutils.h"

namespace {

using dns_test::a_record;
using dns_test::Answer;
using dns_test::Bytes;
using dns_test::naptr_record;
using dns_test::Record;
using dns_test::srv_record;

// Crafted answers go straight into the callback that takes c-ares results, so parsing, sorting,
// caching and expiry are checked without a network. The fixture holds one query context whose
// pointers lead to its own result entries and caches: an answer fills the entry of its record type
// and the matching cache, and the tests compare both. Some tests skip the callback and drive the
// cache functions directly. Time stands still unless a test advances the hooked clock, which makes
// expiries exact sums: TTL 60 gives kNow + 60 = 360.
constexpr int kNow = 300;  // sipua_dns_now() with the clock at its origin

// Result entries and caches live for different spans within a test. reset_entries() begins a new
// run on the same caches, which the eviction and replacement tests depend on; a test that wants
// empty caches has to zero caches_ itself.
class DnsAnswerTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::capture_log();
        // caches_ has no initialiser, and an empty name is what marks a slot as free, so the
        // memory has to be zeroed before the first answer is stored.
        std::memset(&caches_, 0, sizeof caches_);
        reset_entries();
    }
    void TearDown() override { support::reset_sipua_fakes(); }

    // Empties the three result entries and points a new context at them, leaving caches_ as it is.
    // Calling it between two answers therefore looks like two queries of one account.
    void reset_entries() {
        naptr_ = {};
        srv_ = {};
        a_ = {};
        // As a run sets them before it asks.
        std::strcpy(naptr_.domain, "example.com");
        std::strcpy(srv_.domain, "example.com");
        std::strcpy(srv_.query_name, "_sip._udp.example.com");
        // Built last and from scratch, so a change a test made to ctx_, such as a null a_cache, is
        // undone here. The context holds plain pointers into the fixture, which outlives each
        // callback.
        ctx_ = dnsutils_query_ctx_t{1, "example.com", &naptr_, caches_.naptr, &srv_, caches_.srv, &a_, caches_.a};
    }
    // Hands the bytes to the callback in a buffer of exactly their size (ASan sees any overread).
    void answer(const Bytes& bytes, int status = ARES_SUCCESS) {
        std::vector<unsigned char> exact(bytes);
        // The argument itself carries just the address entry; NAPTR and SRV results can reach
        // naptr_ and srv_ only through ctx_.
        dnsutils_answer_arg_t share{&ctx_, &a_};
        dnsutils_on_answer(&share, status, 0, exact.empty() ? nullptr : exact.data(), static_cast<int>(exact.size()));
    }
    // Skips empty slots instead of stopping at the first, so the result is the filled slots in
    // slot order and a gap between them does not show.
    static std::vector<std::string> addresses(const sipua_dns_entry_a_t& entry) {
        std::vector<std::string> out;
        for (const auto& address : entry.addresses)
            if (address.address[0] != '\0') out.push_back(address.address);
        return out;
    }
    // Stops at the first free slot, unlike addresses(): entries are expected to be packed from
    // slot 0. An empty result thus means that slot 0 is free.
    static std::vector<std::string> cached_names(const sipua_dns_entry_a_t* cache) {
        std::vector<std::string> out;
        for (int i = 0; i < SIPUA_DNS_A_CACHE_ENTRIES && cache[i].name[0] != '\0'; ++i) out.push_back(cache[i].name);
        return out;
    }

    support::SipClockHook clock_{0};
    sipua_dns_caches_t caches_;
    sipua_dns_entry_naptr_t naptr_;
    sipua_dns_entry_srv_t srv_;
    sipua_dns_entry_a_t a_;
    dnsutils_query_ctx_t ctx_;
};

TEST_F(DnsAnswerTest, EightAddressesKeepTheFirstFiveAndAreCachedUnderTheOwner) {
    Answer message{"pbx.example.com", 1, {}, {}, {}};
    for (int i = 1; i <= 8; ++i) message.answers.push_back(a_record("pbx.example.com", "192.0.2." + std::to_string(i), 60));
    answer(message.bytes());
    EXPECT_EQ(ctx_.answered, 0);
    EXPECT_EQ(addresses(a_), (std::vector<std::string>{"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4", "192.0.2.5"}));
    EXPECT_STREQ(a_.name, "pbx.example.com");
    EXPECT_EQ(a_.addresses[0].type, 1);
    EXPECT_EQ(a_.addresses[0].ttl, 60);
    EXPECT_EQ(a_.addresses[0].expiry, kNow + 60);
    EXPECT_EQ(cached_names(caches_.a), std::vector<std::string>{"pbx.example.com"});
    EXPECT_EQ(addresses(caches_.a[0]).size(), 5u);
}

// The cache keeps its entries in order of their last answer. After host0 to host19, a new answer
// for host3 takes it out of slot 3 and appends it, so host4 slides into slot 3. The next new name
// then pushes out slot 0, which is host0, and host1 becomes the first.
TEST_F(DnsAnswerTest, ReansweredNameMovesToTheEndAndTheTwentyFirstEvictsTheFirst) {
    auto answer_name = [&](const std::string& name) {
        reset_entries();
        answer(Answer{name, 1, {a_record(name, "192.0.2.9")}, {}, {}}.bytes());
    };
    for (int i = 0; i < SIPUA_DNS_A_CACHE_ENTRIES; ++i) answer_name("host" + std::to_string(i) + ".example.com");
    answer_name("host3.example.com");
    std::vector<std::string> names = cached_names(caches_.a);
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(names[3], "host4.example.com");
    EXPECT_EQ(names[19], "host3.example.com");
    answer_name("new.example.com");
    names = cached_names(caches_.a);
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(names[0], "host1.example.com");
    EXPECT_EQ(names[19], "new.example.com");
}

// The name is stored as v6 and looked up as V6, so the match ignores case. The AF_INET lookup
// misses because the entry holds just an IPv6 address, and it leaves the entry in place for the
// AF_INET6 lookup that follows.
TEST_F(DnsAnswerTest, CachedAddressesServeOnlyTheirFamilyAndExpire) {
    answer(Answer{"v6.example.com", 28, {a_record("v6.example.com", "2001:db8::5", 30)}, {}, {}}.bytes());
    sipua_dns_entry_a_t out;
    EXPECT_EQ(dnsutils_a_cache_find(caches_.a, "V6.example.com", &out, AF_INET), DNSUTILS_NOT_IN_CACHE);
    EXPECT_TRUE(support::log_contains("[DNS] V6.example.com is not found in dns cache \n"));
    ASSERT_EQ(dnsutils_a_cache_find(caches_.a, "V6.example.com", &out, AF_INET6), DNSUTILS_SUCCESS);
    EXPECT_EQ(addresses(out), std::vector<std::string>{"2001:db8::5"});
    // The clock counts milliseconds: 30000 moves now from 300 to 330, which equals the expiry of
    // 300 + 30. An entry is already stale at its expiry second, and the lookup that finds it stale
    // also deletes it.
    clock_.advance(30000);
    EXPECT_EQ(dnsutils_a_cache_find(caches_.a, "v6.example.com", &out, AF_INET6), DNSUTILS_NOT_IN_CACHE);
    EXPECT_TRUE(support::log_contains("[DNS] DNS record 'v6.example.com' expired Delete it! \n"));
    EXPECT_TRUE(cached_names(caches_.a).empty());
}

TEST_F(DnsAnswerTest, AddedAddressesFillFreeOrEqualSlotsThenDropTheOldest) {
    sipua_dns_address_t address{1, 1, 60, kNow + 60, ""};
    for (const char* text : {"192.0.2.1", "192.0.2.2", "192.0.2.1", "192.0.2.3", "192.0.2.4", "192.0.2.5", "192.0.2.6"}) {
        std::strcpy(address.address, text);
        dnsutils_a_cache_add_address(caches_.a, "pbx.example.com", &address);
    }
    EXPECT_EQ(addresses(caches_.a[0]),
              (std::vector<std::string>{"192.0.2.2", "192.0.2.3", "192.0.2.4", "192.0.2.5", "192.0.2.6"}));
    // pbx.example.com already holds slot 0, so h0 to h18 fill slots 1 to 19 and h19 finds the
    // cache full. Dropping pbx shifts the rest down by one: h0 lands in slot 0 and h19 in slot 19.
    for (int i = 0; i < SIPUA_DNS_A_CACHE_ENTRIES; ++i)
        dnsutils_a_cache_add_address(caches_.a, ("h" + std::to_string(i)).c_str(), &address);
    EXPECT_TRUE(support::log_contains("[DNS] dns cache full \n"));
    EXPECT_STREQ(caches_.a[0].name, "h0");
    EXPECT_STREQ(caches_.a[19].name, "h19");
}

TEST_F(DnsAnswerTest, NaptrRecordsAreSortedCappedAtFiveAndCached) {
    Answer message{"example.com", 35, {}, {}, {}};
    // Pairs of order and preference. The limit of five is applied in order of arrival, before any
    // ranking: {5, 5} would sort first but comes sixth and is skipped. The five kept are sorted by
    // order, then preference, so 10-10 precedes 10-20 and 20-5 precedes 20-10.
    const int orders[][2] = {{20, 10}, {10, 20}, {10, 10}, {30, 5}, {20, 5}, {5, 5}};
    for (const auto& o : orders)
        message.answers.push_back(
            naptr_record("example.com", o[0], o[1], "SIP+D2U", "_sip._udp." + std::to_string(o[0]) + "-" + std::to_string(o[1])));
    answer(message.bytes());
    EXPECT_TRUE(support::log_contains("[DNS] Get enough naptr record, skip the other records \n"));
    std::vector<std::string> kept;
    for (const auto& record : naptr_.records) kept.push_back(record.replacement);
    EXPECT_EQ(kept, (std::vector<std::string>{"_sip._udp.10-10", "_sip._udp.10-20", "_sip._udp.20-5", "_sip._udp.20-10",
                                              "_sip._udp.30-5"}));
    EXPECT_STREQ(naptr_.records[0].service, "SIP+D2U");
    EXPECT_STREQ(naptr_.records[0].flags, "S");
    EXPECT_STREQ(caches_.naptr[0].domain, "example.com");
    EXPECT_STREQ(caches_.naptr[0].records[0].replacement, "_sip._udp.10-10");
}

TEST_F(DnsAnswerTest, NaptrWithTtlZeroLivesUntilItsExpiryAndTheFullCacheKeepsItsEntries) {
    sipua_dns_entry_naptr_t made_up{};
    std::strcpy(made_up.domain, "example.com");
    std::strcpy(made_up.records[0].replacement, "_sip._udp.example.com");
    // A TTL of 0 would make a record from the network stale at once. The lookup goes by expiry
    // alone, so this entry is served at second 899 and gone at 900, which is 300 + 600.
    made_up.records[0].ttl = 0;
    made_up.records[0].expiry = kNow + 600;
    dnsutils_naptr_cache_add(caches_.naptr, &made_up);
    sipua_dns_entry_naptr_t out;
    clock_.advance(599000);
    EXPECT_EQ(dnsutils_naptr_cache_find(caches_.naptr, "example.com", &out), DNSUTILS_SUCCESS);
    clock_.advance(1000);
    EXPECT_EQ(dnsutils_naptr_cache_find(caches_.naptr, "example.com", &out), DNSUTILS_NOT_IN_CACHE);
    EXPECT_TRUE(support::log_contains("[DNS] NAPTR cache 'example.com' expired, delete it \n"));
    EXPECT_EQ(caches_.naptr[0].domain[0], '\0');

    // One name more than there are slots. d0 is still in slot 0 afterwards, so a full NAPTR cache
    // turns the newcomer away, where the address and SRV caches drop their oldest entry. Adding
    // does not check the expiry either: now is 900, the very expiry these entries carry.
    for (int i = 0; i < SIPUA_DNS_NAPTR_CACHE_ENTRIES + 1; ++i) {
        std::snprintf(made_up.domain, sizeof made_up.domain, "d%d.example.com", i);
        dnsutils_naptr_cache_add(caches_.naptr, &made_up);
    }
    EXPECT_STREQ(caches_.naptr[0].domain, "d0.example.com");
    EXPECT_STREQ(caches_.naptr[4].domain, "d4.example.com");

    // A domain stored again (a static entry served before the network, say) keeps one entry.
    std::memset(caches_.naptr, 0, sizeof caches_.naptr);
    std::strcpy(made_up.domain, "example.com");
    dnsutils_naptr_cache_add(caches_.naptr, &made_up);
    std::strcpy(made_up.records[0].replacement, "_sip._tcp.example.com");
    dnsutils_naptr_cache_add(caches_.naptr, &made_up);
    // The second add overwrote the record in slot 0, and slot 1 stayed free: the domain is the
    // key, and the newer entry wins.
    EXPECT_STREQ(caches_.naptr[0].records[0].replacement, "_sip._tcp.example.com");
    EXPECT_EQ(caches_.naptr[1].domain[0], '\0');
}

// Targets are ranked by ascending priority, then descending weight. The table of 20 is full before
// the new target comes, so it can get in only by beating the last one, priority 10 and weight 10:
// 10/11 wins, while the tie 10/10 and the worse priority 11/99 lose.
TEST_F(DnsAnswerTest, SrvTargetsSortAndTheTwentyFirstReplacesTheLastOnlyWhenBetter) {
    const struct {
        int priority;
        int weight;
        bool replaces;
    } cases[] = {{5, 10, true}, {10, 11, true}, {10, 10, false}, {11, 99, false}};
    for (const auto& c : cases) {
        sipua_dns_entry_srv_t entry{};
        sipua_dns_target_t target{};
        for (int i = 0; i < SIPUA_DNS_TARGETS; ++i) {
            std::snprintf(target.name, sizeof target.name, "t%02d", i);
            target.priority = i < 10 ? 1 : 10;  // the last of the sorted targets: priority 10, weight 10
            // Weights rise from 0 to 9 in the first half and fall from 19 to 10 in the second, so
            // the first half has to be reordered by the sort while t19 ends up last.
            target.weight = i < 10 ? i : 10 + (19 - i);
            dnsutils_srv_add_target(&entry, &target);
        }
        std::strcpy(target.name, "new");
        target.priority = c.priority;
        target.weight = c.weight;
        dnsutils_srv_add_target(&entry, &target);
        EXPECT_STREQ(entry.targets[0].name, "t09") << c.priority << "/" << c.weight;  // priority 1, weight 9
        // The winner simply takes slot 19. Even priority 5, which belongs before the targets of
        // priority 10, is not sorted forward by this add.
        EXPECT_EQ(std::strcmp(entry.targets[19].name, "new") == 0, c.replaces) << c.priority << "/" << c.weight;
    }
}

TEST_F(DnsAnswerTest, SrvAnswerIsSortedCachedAndItsAdditionalRecordsFillTheCaches) {
    Answer message{"_sip._udp.example.com", 33, {}, {}, {}};
    // Sent as b (20/5), a (10/1), c (10/9) and expected as c, a, b. The TTLs differ on purpose:
    // 120 comes from b, first in the answer, so an expiry taken after the sort would be 360 rather
    // than 420.
    message.answers = {srv_record("_sip._udp.example.com", 20, 5, 5062, "b.example.com", 120),
                       srv_record("_sip._udp.example.com", 10, 1, 5060, "a.example.com", 90),
                       srv_record("_sip._udp.example.com", 10, 9, 5061, "c.example.com", 60),
                       srv_record("_sip._udp.example.com", 10, 9, 5069, "", 60)};  // "." offers nothing
    // The authority record must leave no trace: ns.example.com is missing from the cached names
    // checked below.
    message.authorities = {a_record("ns.example.com", "192.0.2.53")};
    // Each additional record takes another path: IPv4 and IPv6 addresses go to the address cache,
    // TTL 0 is passed over, an SRV record gets its own slot in the SRV cache, and type 16 is
    // logged without stopping the run.
    message.additionals = {a_record("a.example.com", "192.0.2.1"), a_record("c.example.com", "2001:db8::c"),
                           a_record("b.example.com", "192.0.2.2", 0), srv_record("_sip._tcp.example.com", 1, 1, 5060, "t.example.com", 50),
                           Record{dns_test::name_bytes("x.example.com"), 16, 30, {1, 'x'}}};
    answer(message.bytes());
    std::vector<std::string> order;
    for (int i = 0; i < 3; ++i) order.push_back(srv_.targets[i].name);
    EXPECT_EQ(order, (std::vector<std::string>{"c.example.com", "a.example.com", "b.example.com"}));
    EXPECT_EQ(srv_.targets[3].name[0], '\0');
    EXPECT_EQ(srv_.expiry, kNow + 120);  // TTL of the first target answered, before the sort
    EXPECT_EQ(srv_.targets[0].port, 5061);
    EXPECT_GE(srv_.targets[0].draw, 1);
    EXPECT_LE(srv_.targets[0].draw, 90000);
    EXPECT_STREQ(caches_.srv[0].query_name, "_sip._udp.example.com");
    EXPECT_STREQ(caches_.srv[1].query_name, "_sip._tcp.example.com");
    EXPECT_STREQ(caches_.srv[1].domain, "example.com");
    EXPECT_EQ(caches_.srv[1].expiry, kNow + 50);
    EXPECT_EQ(cached_names(caches_.a), (std::vector<std::string>{"a.example.com", "c.example.com"}));  // not TTL 0
    EXPECT_TRUE(support::log_contains("[DNS] unknown type '16' in additional record \n"));
}

TEST_F(DnsAnswerTest, WithoutAnACacheTheAdditionalRecordsAreLeft) {
    // Set after SetUp(), since reset_entries() would restore the pointer. The SRV answer itself
    // must still be cached; just the additional address has nowhere to go.
    ctx_.a_cache = nullptr;
    answer(Answer{"_sip._udp.example.com", 33, {srv_record("_sip._udp.example.com", 1, 1, 5060, "a.example.com")}, {},
                  {a_record("a.example.com", "192.0.2.1")}}
               .bytes());
    EXPECT_STREQ(caches_.srv[0].query_name, "_sip._udp.example.com");
    EXPECT_TRUE(cached_names(caches_.a).empty());
}

TEST_F(DnsAnswerTest, SrvCacheAddsTargetsToItsNameAndDropsTheOldestWhenFull) {
    for (int i = 0; i < SIPUA_DNS_SRV_CACHE_ENTRIES; ++i) {
        sipua_dns_entry_srv_t entry{};
        std::snprintf(entry.query_name, sizeof entry.query_name, "_sip._udp.d%d", i);
        std::strcpy(entry.targets[0].name, "first");
        entry.targets[0].port = 5060;
        dnsutils_srv_cache_add(caches_.srv, &entry);
    }
    sipua_dns_entry_srv_t more{};
    std::strcpy(more.query_name, "_sip._udp.d2");
    std::strcpy(more.targets[0].name, "second");
    // The stored target has priority 0, so -1 sorts ahead of it. This shows that adding to a known
    // name merges into its sorted target list, and the entry stays in slot 2 instead of moving to
    // the end.
    more.targets[0].priority = -1;
    dnsutils_srv_cache_add(caches_.srv, &more);
    EXPECT_STREQ(caches_.srv[2].targets[0].name, "second");
    EXPECT_STREQ(caches_.srv[2].targets[1].name, "first");
    EXPECT_TRUE(support::log_contains("[DNS] Add srventry 'second' to srv cache 2: '_sip._udp.d2'\n"));
    std::strcpy(more.query_name, "_sip._udp.d5");
    dnsutils_srv_cache_add(caches_.srv, &more);
    EXPECT_TRUE(support::log_contains("[DNS] srv cache full \n"));
    // d0 was the oldest and is gone, the others moved down one slot, and d5 took the last.
    EXPECT_STREQ(caches_.srv[0].query_name, "_sip._udp.d1");
    EXPECT_STREQ(caches_.srv[4].query_name, "_sip._udp.d5");
}

TEST_F(DnsAnswerTest, AnswerWithoutRecordsLeavesTheRunUnanswered) {
    answer(Answer{"pbx.example.com", 28, {}, {}, {}}.bytes(), ARES_ENODATA);
    // The flag reads the other way round from its name: 0 after an answer that gave records, 1
    // after one that gave none.
    EXPECT_EQ(ctx_.answered, 1);
    EXPECT_TRUE(support::log_contains("[DNS] query error: '"));
    answer({}, ARES_ETIMEOUT);  // no buffer at all
    EXPECT_EQ(ctx_.answered, 1);
}

// As a signed 32-bit number 0x80000000 is negative, and adding it would put the expiry far in the
// past. Counted as 0, it gives an expiry of exactly kNow.
TEST_F(DnsAnswerTest, TtlWithTheTopBitSetCountsAsZero) {
    answer(Answer{"pbx.example.com", 1, {a_record("pbx.example.com", "192.0.2.1", 0x80000000u)}, {}, {}}.bytes());
    EXPECT_EQ(a_.addresses[0].ttl, 0);
    EXPECT_EQ(a_.addresses[0].expiry, kNow);
}

// Broken answers end the parsing where they break; what came before stays.
TEST_F(DnsAnswerTest, BrokenAnswersStopParsingAndKeepWhatWasStored) {
    const Bytes good = Answer{"pbx.example.com", 1, {a_record("pbx.example.com", "192.0.2.1"),
                                                      a_record("pbx.example.com", "192.0.2.2")}, {}, {}}.bytes();
    // Offset of the second answer record: header, question, first record (owner, 10, 4).
    const size_t second = 12 + (17 + 4) + (17 + 10 + 4);
    Bytes rdata_past_end = good;
    // Past the 17 bytes of the owner come type, class and TTL, 8 bytes together, so this is the
    // high byte of the rdata length. The low byte stays 4: 0x0104 = 260.
    rdata_past_end[second + 17 + 8] = 0x01;  // rdata length 260
    Bytes loop = good;
    loop.resize(second);
    // second is 12 + 21 + 31 = 64, so the two bytes are 0xc0 0x40, a compression pointer to offset
    // 64, where it stands itself. A parser that follows it without a limit would not return.
    loop.insert(loop.end(), {static_cast<unsigned char>(0xc0 | (second >> 8)), static_cast<unsigned char>(second)});
    loop.insert(loop.end(), good.begin() + second + 17, good.end());  // the owner points at itself
    Bytes past_buffer = good;
    past_buffer.resize(second);
    past_buffer.push_back(40);  // a label of 40 bytes, two of which follow
    past_buffer.insert(past_buffer.end(), {'a', 'b'});
    Bytes pointer_out = good;
    pointer_out.resize(second);
    // The low 14 bits give offset 0x0fff = 4095, far beyond the 66 bytes of this message.
    pointer_out.insert(pointer_out.end(), {0xcf, 0xff});

    const struct {
        const char* name;
        Bytes bytes;
        size_t kept;
    } cases[] = {{"short header", Bytes(good.begin(), good.begin() + 11), 0},
                 {"rdata past the end", rdata_past_end, 1},
                 {"compression loop", loop, 1},
                 {"name past the buffer", past_buffer, 1},
                 {"pointer past the buffer", pointer_out, 1},
                 {"cut in the question", Bytes(good.begin(), good.begin() + 20), 0}};
    for (const auto& c : cases) {
        // The cases share one owner name, so addresses cached by an earlier case would otherwise
        // be counted in the next one.
        std::memset(&caches_, 0, sizeof caches_);
        reset_entries();
        answer(c.bytes);
        EXPECT_EQ(addresses(a_).size(), c.kept) << c.name;
        EXPECT_EQ(addresses(caches_.a[0]).size(), c.kept) << c.name;
    }
}

}  // namespace
