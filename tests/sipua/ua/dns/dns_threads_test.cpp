// Several account workers resolving at once against dnsmasq while the main thread reloads the
// DNS settings (static caches and resolver options).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "stack/context/ecore_context.h"
#include "support/dnsmasq_server.h"
#include "support/env.h"
#include "support/phone_root.h"
#include "support/sip_dns_hooks.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "ua/dns/sipua_dns.h"

namespace {

// Runs four workers that resolve a server through dnsmasq, look up a static name and flush their
// caches, while another thread keeps rewriting and loading the settings file. Each worker has its
// own context and line settings, so the static tables and resolver options are what the threads
// contend for. The 60 server lookups must all succeed. Static hits merely have to occur, because a
// lookup made before the first load finds no entry.
constexpr int kWorkers = 4;
constexpr int kRounds = 15;

TEST(DnsThreads, WorkersResolveWhileTheMainThreadReloads) {
    SUPPORT_REQUIRE(support::in_test_namespace(), "runs inside tests/support/netns-run");
    SUPPORT_REQUIRE(support::DnsmasqServer::available(), "dnsmasq (dnsmasq-base) is not installed");
    support::capture_log();
    support::ares_library_once();
    // This setup is done before the threads start, so the workers can allocate their contexts
    // without racing for it.
    ecore_context_key_create();
    support::PhoneRoot root;
    support::DnsmasqServer::Options options;
    // Target a has priority 10 and b has 20. The lower number is preferred, so a.example.com is
    // expected first.
    options.records = {"host-record=a.example.com,192.0.2.11", "host-record=b.example.com,192.0.2.12",
                       "srv-host=_sip._udp.example.com,a.example.com,5060,10,50",
                       "srv-host=_sip._udp.example.com,b.example.com,5070,20,50"};
    support::DnsmasqServer server(root, options);

    std::atomic<int> resolved{0};
    std::atomic<int> static_hits{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        // w is copied because the loop goes on changing it; the counters are shared by reference
        // and outlive the threads, which are joined below.
        workers.emplace_back([&, w] {
            ecore_context_t* context = ecore_context_alloc();
            context->account_index = w;
            // The line settings live on the worker's stack, and the context pointing to them is
            // freed before they go out of scope.
            LineContext line{};
            line.dns_cache_type = 1;
            line.static_cache_pri = 1;
            context->line_context = &line;
            for (int round = 0; round < kRounds; ++round) {
                sipua_dns_result_t result;
                if (sipua_dns_resolve_server("example.com", 0, 0, 2, &result) >= 0 &&
                    std::strcmp(result.service.targets[0].name, "a.example.com") == 0)
                    ++resolved;
                sipua_dns_entry_a_t entry;
                if (sipua_dns_query_a("static.example.com", &entry, 2) == 1) ++static_hits;
                // Emptying the account caches makes the next round go back to dnsmasq and to the
                // static table being reloaded.
                sipua_dns_flush_caches();
            }
            ecore_context_free();
        });
    }
    std::thread reloader([&] {
        for (int i = 0; !done.load(); ++i) {
            // The timeout alternates between 2 and 3 seconds and the last octet runs from 1 to 50,
            // so consecutive loads differ.
            root.write("/config/system/system.ini",
                       "[DNS]\nDnsTimeout=" + std::to_string(2 + i % 2) +
                           "\nDnsTries=2\n[DNSCacheA0]\nname=static.example.com\nip=192.0.2." + std::to_string(1 + i % 50) + "\n");
            sipua_dns_load_settings();
        }
    });
    for (std::thread& worker : workers) worker.join();
    // Set after the workers are joined, so that reloading goes on for as long as any of them is
    // resolving.
    done = true;
    reloader.join();
    EXPECT_EQ(resolved.load(), kWorkers * kRounds);
    EXPECT_GT(static_hits.load(), 0);
    root.write("/config/system/system.ini", "");
    sipua_dns_load_settings();
    support::reset_sipua_fakes();
}

}  // namespace
