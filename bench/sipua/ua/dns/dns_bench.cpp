// Server resolution: the whole chain from the account's caches, and a cold A question to dnsmasq.
#include <ares.h>
#include <benchmark/benchmark.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "stack/context/ecore_context.h"
#include "support/dnsmasq_server.h"
#include "support/phone_root.h"
#include "ua/core/sipua_account_file.h"
#include "ua/dns/dnsutils.h"
#include "ua/dns/sipua_dns.h"

namespace {

// An account on the calling thread whose caches hold the NAPTR, SRV and A answers of one domain.
struct CachedAccount {
    // Fills the three caches so that each answer names the next key: the NAPTR record's
    // replacement is the SRV entry's query_name, and the SRV targets carry the names of the A
    // entries. If one of these strings is changed alone, the chain breaks at that link. The thread
    // key has to exist before the context is allocated.
    CachedAccount() {
        ecore_context_key_create();
        context = ecore_context_alloc();
        line = std::make_unique<LineContext>();
        line->dns_cache_type = 1;
        context->line_context = line.get();
        sipua_dns_caches_t& caches = context->dns_caches;
        std::strcpy(caches.naptr[0].domain, "example.com");
        std::strcpy(caches.naptr[0].records[0].service, "SIP+D2U");
        std::strcpy(caches.naptr[0].records[0].replacement, "_sip._udp.example.com");
        // INT_MAX, here and in the SRV and A entries, keeps the answers from expiring during a
        // run.
        caches.naptr[0].records[0].expiry = INT_MAX;
        std::strcpy(caches.srv[0].domain, "example.com");
        std::strcpy(caches.srv[0].query_name, "_sip._udp.example.com");
        caches.srv[0].expiry = INT_MAX;
        for (int i = 0; i < 2; ++i) {
            sipua_dns_target_t& target = caches.srv[0].targets[i];
            std::snprintf(target.name, sizeof target.name, "sip%d.example.com", i);
            target.port = 5060;
            std::snprintf(caches.a[i].name, sizeof caches.a[i].name, "sip%d.example.com", i);
            caches.a[i].addresses[0] = sipua_dns_address_t{1, 1, 300, INT_MAX, ""};
            std::snprintf(caches.a[i].addresses[0].address, sizeof caches.a[i].addresses[0].address, "192.0.2.%d", i + 1);
        }
    }
    // The body runs before the members are destroyed, so the LineContext that the context points
    // to still exists while the context is freed.
    ~CachedAccount() { ecore_context_free(); }

    ecore_context_t* context = nullptr;
    std::unique_ptr<LineContext> line;
};

void BM_ResolveServerAllCached(benchmark::State& state) {
    CachedAccount account;
    sipua_dns_result_t result;
    for (auto _ : state) {
        sipua_dns_resolve_server("example.com", 0, ECORE_TRANSPORT_DNS_NAPTR, 2, &result);
        benchmark::DoNotOptimize(result.host.addresses[0].address[0]);
    }
    if (std::strcmp(result.host.addresses[0].address, "192.0.2.1") != 0) state.SkipWithError("not served by the caches");
}
BENCHMARK(BM_ResolveServerAllCached);

// Global because the channel hook is a plain function that receives nothing but the channel; it
// must be filled before the hook is installed.
std::string g_servers;
void point_at_server(ares_channel channel) { ares_set_servers_ports_csv(channel, g_servers.c_str()); }

// One A question per iteration, no cache: channel set-up, the exchange with dnsmasq, the parse.
void BM_ColdQueryToDnsmasq(benchmark::State& state) {
    if (!support::DnsmasqServer::available()) {
        state.SkipWithError("dnsmasq is not installed");
        return;
    }
    ares_library_init(ARES_LIB_INIT_ALL);
    support::PhoneRoot root;
    support::DnsmasqServer::Options options;
    options.records = {"host-record=pbx.example.com,192.0.2.10"};
    support::DnsmasqServer server(root, options);
    g_servers = server.server_csv();
    dnsutils_set_channel_hook(point_at_server);
    sipua_dns_entry_a_t entry;
    int failed = 0;
    // A failed query is counted and the loop goes on, so the times stand for answered questions
    // when the "failed" counter is 0 out of 500.
    for (auto _ : state)
        if (dnsutils_dns_query("pbx.example.com", &entry, nullptr, 2) != DNSUTILS_SUCCESS) ++failed;
    dnsutils_set_channel_hook(nullptr);
    ares_library_cleanup();
    state.counters["failed"] = failed;
}
BENCHMARK(BM_ColdQueryToDnsmasq)->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace
