// SIP server resolution: the NAPTR, SRV and A chain over the static caches, the account's caches
// and the network, the cache flush and the SRV TTL refresh.
#include "ua/dns/sipua_dns.h"

#include <arpa/inet.h>
#include <strings.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "orv_msg.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_util.h"
#include "ua/dns/dnsutils.h"

namespace {

// Finds the addresses of a SIP host for the account bound to the calling thread.
// sipua_dns_resolve_server chooses from port and transport where to enter the chain, and the later
// stages fill the service and host parts of one shared result, falling back to the host's own
// addresses when SRV gives none. Each kind of lookup asks the static table before the query layer
// or after it has failed, as the account sets, and offers a static hit to the account's cache.
// Negative results mean failure, and a fresh SRV answer, as opposed to a cached one, can also lead
// to a TTL message for the worker.
constexpr int kMadeUpNaptrSeconds = 600;
constexpr unsigned kShortestSrvTtl = 30;

// Shared by all threads. A caller loads the pointer once and calls that loaded value, so a hook
// replaced in between cannot turn into a null call.
std::atomic<sipua_dns_resolve_hook_fn> g_resolve_hook{nullptr};
std::atomic<sipua_dns_query_a_hook_fn> g_query_a_hook{nullptr};

// The calling worker's account: its line context and caches (none on a thread without stack
// context), and the caches each lookup hands to the query layer by DnsCacheType.
struct account_t {
    LineContext* line = nullptr;
    sipua_dns_caches_t* caches = nullptr;

    // Type 0 switches the account's caches off, because the getters below then give null. A
    // context without a line counts as type 1, so its caches stay in use.
    int cache_type() const { return line != nullptr ? line->dns_cache_type : 1; }
    bool static_first() const { return line != nullptr && line->static_cache_pri == 1; }
    sipua_dns_entry_a_t* a_cache() const { return caches != nullptr && cache_type() != 0 ? caches->a : nullptr; }
    sipua_dns_entry_srv_t* srv_cache() const {
        return caches != nullptr && cache_type() != 0 ? caches->srv : nullptr;
    }
    sipua_dns_entry_naptr_t* naptr_cache() const {
        return caches != nullptr && cache_type() != 0 ? caches->naptr : nullptr;
    }
    // The caches that also take the records that come with an answer (DnsCacheType 2).
    sipua_dns_entry_srv_t* srv_cache_for_additional() const { return cache_type() == 2 ? srv_cache() : nullptr; }
    sipua_dns_entry_a_t* a_cache_for_additional() const { return cache_type() == 2 ? a_cache() : nullptr; }
};

// The result only borrows pointers into the bound context, so the lookups build it anew instead of
// storing it.
account_t current_account() {
    account_t account;
    if (ecore_context_t* context = ecore_context_bound()) {
        account.line = context->line_context;
        account.caches = &context->dns_caches;
    }
    return account;
}

bool is_empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// Expects a zeroed entry and a host already known to be numeric, which is why anything that does
// not parse as IPv6 is marked as an A record. The parsed bytes are dropped and the text is stored
// as given.
void put_numeric(sipua_dns_entry_a_t* entry, const char* host) {
    in6_addr ipv6{};
    entry->addresses[0].type = inet_pton(AF_INET6, host, &ipv6) == 1 ? DNSUTILS_TYPE_AAAA : DNSUTILS_TYPE_A;
    std::snprintf(entry->addresses[0].address, sizeof entry->addresses[0].address, "%s", host);
}

// A static A hit: logged and put into the account's A cache; 1.
int static_a_hit(const account_t& account, sipua_dns_entry_a_t* entry) {
    SLOG_LINE(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "found dns in static cache\n");
    if (sipua_dns_entry_a_t* cache = account.a_cache()) dnsutils_a_cache_put(cache, entry);
    return DNSUTILS_FOUND_IN_CACHE;
}

// A or AAAA of a name: static cache and query layer in the account's order.
int lookup_a(const char* host, sipua_dns_entry_a_t* entry, int family) {
    const account_t account = current_account();
    if (account.static_first() && sipua_dns_static_find_a(host, entry)) return static_a_hit(account, entry);
    const int result = dnsutils_dns_query(host, entry, account.a_cache(), family);
    // The static table is a fallback for negative results only; a result of 0 or more without
    // addresses does not reach it.
    if (result < 0 && !account.static_first() && sipua_dns_static_find_a(host, entry))
        return static_a_hit(account, entry);
    return result;
}

int static_srv_hit(const account_t& account, const char* host, sipua_dns_entry_srv_t* entry) {
    // The static lookup has overwritten the whole entry, and the loader sets no domain, so the
    // host must be written again before the entry goes into the cache.
    std::snprintf(entry->domain, sizeof entry->domain, "%s", host);
    SLOG_LINE(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "found srv in static cache\n");
    if (sipua_dns_entry_srv_t* cache = account.srv_cache()) dnsutils_srv_cache_add(cache, entry);
    return DNSUTILS_FOUND_IN_CACHE;
}

int static_naptr_hit(const account_t& account, sipua_dns_entry_naptr_t* entry) {
    SLOG_LINE(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "found naptr in static cache\n");
    if (sipua_dns_entry_naptr_t* cache = account.naptr_cache()) dnsutils_naptr_cache_add(cache, entry);
    return DNSUTILS_FOUND_IN_CACHE;
}

void set_record(sipua_dns_naptr_record_t* record, const char* service, const char* prefix, const char* domain,
                int expiry) {
    std::snprintf(record->service, sizeof record->service, "%s", service);
    std::snprintf(record->replacement, sizeof record->replacement, "%s.%s", prefix, domain);
    // The expiry passed in carries the lifetime of a made-up record, so the TTL stays 0. Flags,
    // order and preference keep the zeros of the caller's memset.
    record->ttl = 0;
    record->expiry = expiry;
}

// The NAPTR entry that stands in for a missing answer for 600 s: UDP in the account's cache,
// TCP and TLS added to the copy with NaptrBuild 1.
void make_up_naptr(const account_t& account, const char* domain, sipua_dns_entry_naptr_t* entry) {
    SLOG_LINE(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "no naptr record, make it\n");
    std::memset(entry, 0, sizeof *entry);
    std::snprintf(entry->domain, sizeof entry->domain, "%s", domain);
    // An absolute time shared by all records made here: at time 1000 they expire at 1600.
    const int expiry = sipua_dns_now() + kMadeUpNaptrSeconds;
    set_record(&entry->records[0], "SIP+D2U", "_sip._udp", domain, expiry);
    // The cache is fed before the TCP and TLS records are written, so what it is given holds UDP
    // alone. Moving this call below them would change what is cached.
    if (sipua_dns_entry_naptr_t* cache = account.naptr_cache()) dnsutils_naptr_cache_add(cache, entry);
    if (account.line != nullptr && account.line->naptr_build == 1) {
        set_record(&entry->records[1], "SIP+D2T", "_sip._tcp", domain, expiry);
        set_record(&entry->records[2], "SIPS+D2T", "_sips._tcp", domain, expiry);
    }
}

// DnsSrvType 0 takes every service, 1 to 3 only theirs.
bool service_wanted(int srv_type, const char* service) {
    static const char* const kOnly[] = {nullptr, "SIP+D2U", "SIP+D2T", "SIPS+D2T"};
    // This range test also protects the array index below and keeps the null at index 0 from
    // reaching strcasecmp. With type 2, "SIP+D2U" is refused and "sip+d2t" is accepted.
    if (srv_type < 1 || srv_type > 3) return true;
    return strcasecmp(service, kOnly[srv_type]) == 0;
}

// A service that is neither of the two named ones counts as UDP, which matters when service_wanted
// lets every service through.
int transport_of(const char* service) {
    if (strcasecmp(service, "SIP+D2T") == 0) return ECORE_TRANSPORT_TCP;
    if (strcasecmp(service, "SIPS+D2T") == 0) return ECORE_TRANSPORT_TLS;
    return ECORE_TRANSPORT_UDP;
}

// Needed besides the result code, since a lookup can return 0 or more and still leave no address.
// Only the first slot is looked at.
bool has_address(const sipua_dns_entry_a_t& entry) { return entry.addresses[0].address[0] != '\0'; }

// NAPTR records in their stored order: the first whose SRV targets (or the host) give addresses
// sets the account's transport. -1 when none does.
int resolve_by_naptr(const char* host, int family, sipua_dns_result_t* result) {
    const account_t account = current_account();
    sipua_dns_entry_naptr_t naptr;
    sipua_dns_query_naptr(host, &naptr);
    const int srv_type = account.line != nullptr ? account.line->dns_srv_type : 0;
    for (const sipua_dns_naptr_record_t& record : naptr.records) {
        // Records fill the array from the front, so the first empty replacement ends the list.
        if (record.replacement[0] == '\0') break;
        if (!service_wanted(srv_type, record.service)) continue;
        const int srv = sipua_dns_query_srv(host, record.replacement, result);
        // A failed SRV lookup does not rule the record out: this call then asks for the host's own
        // addresses, and if they are found this record still decides the transport.
        const int found = sipua_dns_resolve_srv_targets(host, srv, family, result);
        if (found >= 0 && has_address(result->host)) {
            // Written only once addresses are in hand, so records that were tried in vain leave
            // the account's transport alone.
            if (account.line != nullptr) account.line->transport = transport_of(record.service);
            return found;
        }
    }
    return DNSUTILS_QUERY_ERROR;
}

}  // namespace

int sipua_dns_query_a(const char* host, sipua_dns_entry_a_t* entry, int family) {
    if (host == nullptr || entry == nullptr) return DNSUTILS_BAD_PARAMETER;
    // Cleared before any lookup, so a failed query leaves the name and no stale addresses from an
    // earlier use of the entry.
    std::memset(entry, 0, sizeof *entry);
    std::snprintf(entry->name, sizeof entry->name, "%s", host);
    int result;
    if (sipua_util_is_ip_address(host)) {
        // The family is not consulted for a numeric host: an IPv6 literal is returned as such even
        // when IPv4 was asked for.
        put_numeric(entry, host);
        result = DNSUTILS_FOUND_IN_CACHE;
    } else if (sipua_dns_query_a_hook_fn hook = g_query_a_hook.load()) {
        result = hook(host, entry, family);
    } else {
        result = lookup_a(host, entry, family);
    }
    SLOG_LINE(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "DNS query:%s\n", dnsutils_result_text(result));
    dnsutils_log_a_entry(entry);
    return result;
}

// Unlike sipua_dns_query_a, this neither clears the entry nor asks the query hook. Callers should
// start with an entry whose old content does not matter.
int sipua_dns_query_a_multi(const char* const* names, sipua_dns_entry_a_t* entry, int family) {
    if (names == nullptr || entry == nullptr) return DNSUTILS_BAD_PARAMETER;
    const account_t account = current_account();
    // Stops at the first name the static table knows, so a static hit carries the addresses of
    // that one name and not of the others.
    auto static_hit = [&]() {
        for (int i = 0; i < DNSUTILS_MULTI_NAMES && !is_empty(names[i]); ++i)
            if (sipua_dns_static_find_a(names[i], entry)) return true;
        return false;
    };
    if (account.static_first() && static_hit()) return static_a_hit(account, entry);
    const int result = dnsutils_dns_multi_query(names, entry, account.a_cache(), family);
    if (result < 0 && !account.static_first() && static_hit()) return static_a_hit(account, entry);
    return result;
}

int sipua_dns_query_srv(const char* host, const char* srv_name, sipua_dns_result_t* result) {
    // Returns before the service entry is touched, so old content survives a bad parameter.
    // sipua_dns_resolve_srv_targets clears it when it is handed the negative result.
    if (is_empty(host) || is_empty(srv_name) || result == nullptr || sipua_util_is_ip_address(host))
        return DNSUTILS_BAD_PARAMETER;
    const account_t account = current_account();
    sipua_dns_entry_srv_t* entry = &result->service;
    // The NAPTR walk reuses one result for several records; without this, targets of the record
    // tried before could remain.
    std::memset(entry, 0, sizeof *entry);
    std::snprintf(entry->domain, sizeof entry->domain, "%s", host);
    int found;
    if (account.static_first() && sipua_dns_static_find_srv(srv_name, entry)) {
        found = static_srv_hit(account, host, entry);
    } else {
        found = dnsutils_srv_query(srv_name, entry, account.srv_cache(), account.a_cache_for_additional());
        if (found < 0 && !account.static_first() && sipua_dns_static_find_srv(srv_name, entry))
            found = static_srv_hit(account, host, entry);
    }
    // Set again because a lookup can replace the domain. sipua_dns_post_srv_ttl compares it with
    // the configured server hosts, so it has to be the host and not the SRV name.
    std::snprintf(entry->domain, sizeof entry->domain, "%s", host);
    SLOG_LINE(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "SRV query:%s\n", dnsutils_result_text(found));
    dnsutils_log_srv_entry(entry);
    return found;
}

int sipua_dns_query_naptr(const char* domain, sipua_dns_entry_naptr_t* entry) {
    if (is_empty(domain) || entry == nullptr) return DNSUTILS_BAD_PARAMETER;
    const account_t account = current_account();
    std::memset(entry, 0, sizeof *entry);
    int found;
    if (account.static_first() && sipua_dns_static_find_naptr(domain, entry)) {
        found = static_naptr_hit(account, entry);
    } else {
        found = dnsutils_naptr_query(domain, entry, account.naptr_cache(), account.srv_cache_for_additional(),
                                     account.a_cache_for_additional());
        if (found < 0 && !account.static_first() && sipua_dns_static_find_naptr(domain, entry))
            found = static_naptr_hit(account, entry);
    }
    // An answer whose first record has no replacement is as useless as a failure, so both are
    // replaced by made-up records and reported as a cache hit.
    if (found < 0 || entry->records[0].replacement[0] == '\0') {
        make_up_naptr(account, domain, entry);
        found = DNSUTILS_FOUND_IN_CACHE;
    }
    SLOG_LINE(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "NAPTR query:%s\n", dnsutils_result_text(found));
    dnsutils_log_naptr_entry(entry);
    return found;
}

int sipua_dns_resolve_srv_targets(const char* host, int srv_result, int family, sipua_dns_result_t* result) {
    // Without SRV data there are no targets or ports to use, so the service part is emptied and
    // the host itself is looked up.
    if (srv_result < 0) {
        std::memset(&result->service, 0, sizeof result->service);
        return sipua_dns_query_a(host, &result->host, family);
    }
    // One slot more than the name limit, all null, so the list still ends in null when
    // DNSUTILS_MULTI_NAMES targets are taken.
    const char* names[DNSUTILS_MULTI_NAMES + 1] = {};
    int count = 0;
    for (const sipua_dns_target_t& target : result->service.targets) {
        if (target.name[0] == '\0' || target.port <= 0) break;
        // These pointers reach into result->service, so that part must not be cleared or
        // overwritten until the multi query has returned.
        names[count++] = target.name;
    }
    // Having no usable target is treated as a failed query, which leads to the fallback on the
    // host below.
    int found = count > 0 ? sipua_dns_query_a_multi(names, &result->host, family) : DNSUTILS_BAD_PARAMETER;
    // Copied before the fallback clears the service part, because the TTL message still needs the
    // domain and the first target's TTL.
    const sipua_dns_entry_srv_t answered = result->service;
    if (found < 0) {
        std::memset(&result->service, 0, sizeof result->service);
        found = sipua_dns_query_a(host, &result->host, family);
    }
    // A lookup that returned DNSUTILS_FOUND_IN_CACHE posts nothing. After a fresh answer the
    // message is posted even if the addresses came from the host fallback.
    if (srv_result == DNSUTILS_SUCCESS && found >= 0 && has_address(result->host)) sipua_dns_post_srv_ttl(&answered);
    return found;
}

int sipua_dns_resolve_server(const char* host, int port, int transport, int family, sipua_dns_result_t* result) {
    if (host == nullptr || result == nullptr) return DNSUTILS_BAD_PARAMETER;
    std::memset(result, 0, sizeof *result);
    SLOG_LINE(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "host=%s, transport=%d, port=%d, family=%d\n", host, transport,
              port, family);
    if (!sipua_util_is_ip_address(host)) {
        if (sipua_dns_resolve_hook_fn hook = g_resolve_hook.load()) return hook(host, port, transport, family, result);
    }
    // An explicit port leaves nothing for SRV to decide, so port 5061 with TLS goes straight to
    // the address lookup and the service part stays zeroed.
    if (port != 0 || sipua_util_is_ip_address(host)) return sipua_dns_query_a(host, &result->host, family);
    if (transport != ECORE_TRANSPORT_DNS_NAPTR) {
        // Any transport other than TCP and TLS is looked up as UDP here. TLS with example.com asks
        // for "_sips._tcp.example.com".
        const char* prefix = transport == ECORE_TRANSPORT_TCP   ? "_sip._tcp"
                             : transport == ECORE_TRANSPORT_TLS ? "_sips._tcp"
                                                                : "_sip._udp";
        char srv_name[sizeof result->service.query_name];
        std::snprintf(srv_name, sizeof srv_name, "%s.%s", prefix, host);
        const int srv = sipua_dns_query_srv(host, srv_name, result);
        return sipua_dns_resolve_srv_targets(host, srv, family, result);
    }
    const int found = resolve_by_naptr(host, family, result);
    if (found >= 0) return found;
    // The last record tried may have left targets behind; cleared so that their ports are not
    // paired with the host's own addresses.
    std::memset(&result->service, 0, sizeof result->service);
    // No record settled a transport, so the account goes to UDP instead of keeping the one from an
    // earlier resolution. This holds even if the address lookup below fails.
    if (LineContext* line = current_account().line) line->transport = ECORE_TRANSPORT_UDP;
    return sipua_dns_query_a(host, &result->host, family);
}

void sipua_dns_flush_caches() {
    sipua_dns_caches_t* caches = current_account().caches;
    if (caches == nullptr) return;
    // An empty first slot counts as an empty cache and skips the clearing. The sizeof covers the
    // whole cache only as long as these members are arrays, not pointers.
    if (caches->a[0].name[0] != '\0') std::memset(caches->a, 0, sizeof caches->a);
    if (caches->srv[0].query_name[0] != '\0') std::memset(caches->srv, 0, sizeof caches->srv);
    if (caches->naptr[0].domain[0] != '\0') std::memset(caches->naptr, 0, sizeof caches->naptr);
}

int sipua_dns_post_srv_ttl(const sipua_dns_entry_srv_t* entry) {
    const LineContext* line = current_account().line;
    // With the timer switched off or no line bound there is nothing to do, which is reported as 0
    // and not as an error.
    if (entry == nullptr || line == nullptr || line->srv_ttl_timer == 0) return 0;
    unsigned ttl = static_cast<unsigned>(entry->targets[0].ttl);
    // A TTL of 5 is raised to 30, while 3600 is kept; this stops short TTLs from causing a
    // constant stream of lookups.
    if (ttl < kShortestSrvTtl) ttl = kShortestSrvTtl;
    int server = -1;
    // The first match ends the loop, so if two servers share a host only the lower index gets the
    // message.
    for (int i = 0; i < SIPUA_REGISTRAR_ENTRIES && server < 0; ++i)
        if (line->registrars[i].host[0] != '\0' && strcasecmp(line->registrars[i].host, entry->domain) == 0) server = i;
    if (server < 0) {
        SLOG_LINE(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "%s is not a server, ignore\n", entry->domain);
        return -1;
    }
    SLOG_LINE(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "set dns srv ttl timer:%d expire=%d s\n", server,
              static_cast<int>(ttl));
    char name[32];
    // The worker is found by its thread name, for example "app_sipClient2" for line index 2, so
    // this text must match the name the thread was registered under.
    std::snprintf(name, sizeof name, "%s%d", "app_sipClient", ecore_context_line_index());
    const HTHREAD own = msgGetThreadByName(name);
    if (own == 0) {
        SLOG_LINE(SLOG_MODULE_DNS, SLOG_LEVEL_ERROR, "get thread err\n ");
        return -1;
    }
    // The index is the one sipua_dns_resolve_configured_server takes, so the receiver can resolve
    // the same server again.
    msgPostMsgToThread(own, SIP_MSG_SRV_TTL_TIMER, server, static_cast<LPARAM>(static_cast<int>(ttl)));
    return 0;
}

int sipua_dns_resolve_configured_server(int server) {
    const LineContext* line = current_account().line;
    if (line == nullptr || server < 0 || server >= SIPUA_REGISTRAR_ENTRIES || line->registrars[server].host[0] == '\0')
        return DNSUTILS_BAD_PARAMETER;
    const sipua_server_entry_t& entry = line->registrars[server];
    // The addresses are dropped on return. What lasts is what the lookups put into the account's
    // caches, a transport chosen through NAPTR and a possible new TTL message.
    sipua_dns_result_t result;
    return sipua_dns_resolve_server(entry.host, entry.port, entry.transport, entry.address_family, &result);
}

void sipua_dns_set_hooks(sipua_dns_resolve_hook_fn resolve, sipua_dns_query_a_hook_fn query_a) {
    // The two stores are separate, so a query running meanwhile can see one new hook and one old
    // one. Set them while no lookup is under way.
    g_resolve_hook.store(resolve);
    g_query_a_hook.store(query_a);
}
