// Server resolution of the user-agent core through getaddrinfo (see sipua_dns.h).
#include "ua/sipua_dns.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <atomic>
#include <cstring>

#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "ua/sipua_util.h"

namespace {

// Each query loads its hook once, so a change made meanwhile takes effect from the next query. The
// two are stored separately, so a query running during sipua_dns_set_hooks may see one new hook
// and one old.
std::atomic<sipua_dns_resolve_hook_fn> g_resolve_hook{nullptr};
std::atomic<sipua_dns_query_a_hook_fn> g_query_a_hook{nullptr};

// strncpy leaves no terminator when the text fills the field, hence the last byte set by hand. The
// size must be at least 1.
void copy_text(char* out, std::size_t size, const char* text) {
    std::strncpy(out, text, size - 1);
    out[size - 1] = '\0';
}

void put_numeric(sipua_dns_entry_a_t* entry, const char* host) {
    in6_addr ipv6{};
    // 28 and 1 are the DNS record types AAAA and A.
    entry->addresses[0].type = inet_pton(AF_INET6, host, &ipv6) == 1 ? 28 : 1;
    copy_text(entry->addresses[0].address, sizeof entry->addresses[0].address, host);
}

int lookup_addresses(const char* host, sipua_dns_entry_a_t* entry, int family) {
    addrinfo hints{};
    hints.ai_family = family == AF_INET6 ? AF_INET6 : AF_INET;
    // One socket type keeps getaddrinfo from listing an address once per type and filling the
    // slots with repeats.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return CORE_UNDEFINED_ERROR;
    int slot = 0;
    for (const addrinfo* at = found; at != nullptr && slot < SIPUA_DNS_ADDRESSES; at = at->ai_next) {
        // The slot advances only after a successful conversion, so a failed one is reused by the
        // next address.
        sipua_dns_address_t& address = entry->addresses[slot];
        if (getnameinfo(at->ai_addr, at->ai_addrlen, address.address, sizeof address.address, nullptr, 0,
                        NI_NUMERICHOST) != 0)
            continue;
        address.type = at->ai_family == AF_INET6 ? 28 : 1;
        ++slot;
    }
    freeaddrinfo(found);
    return slot > 0 ? 0 : CORE_UNDEFINED_ERROR;
}

}  // namespace

// Returns 0 for an answered lookup and 1 for a numeric host, so a caller must accept both as
// success. The entry is cleared first and keeps no addresses of an earlier query.
int sipua_dns_query_a(const char* host, sipua_dns_entry_a_t* entry, int family) {
    if (host == nullptr || entry == nullptr) return CORE_BAD_PARAMETER;
    std::memset(entry, 0, sizeof *entry);
    copy_text(entry->name, sizeof entry->name, host);
    int result;
    if (sipua_util_is_ip_address(host)) {
        put_numeric(entry, host);
        result = 1;
    } else if (sipua_dns_query_a_hook_fn hook = g_query_a_hook.load()) {
        result = hook(host, entry, family);
    } else {
        result = lookup_addresses(host, entry, family);
    }
    SLOG_LINE(SLOG_MODULE_DNS, SLOG_LEVEL_INFO, "DNS query:%s\n",
              result == 0   ? "Successful completion"
              : result == 1 ? "Found in Cache"
                            : "DNS query error");
    return result;
}

int sipua_dns_resolve_server(const char* host, int port, int transport, int family, sipua_dns_result_t* result) {
    if (host == nullptr || result == nullptr) return CORE_BAD_PARAMETER;
    std::memset(result, 0, sizeof *result);
    // Port and transport matter only to the hook; the plain path fills just the host part of the
    // result.
    if (!sipua_util_is_ip_address(host)) {
        if (sipua_dns_resolve_hook_fn hook = g_resolve_hook.load()) return hook(host, port, transport, family, result);
    }
    return sipua_dns_query_a(host, &result->host, family);
}

void sipua_dns_set_hooks(sipua_dns_resolve_hook_fn resolve, sipua_dns_query_a_hook_fn query_a) {
    g_resolve_hook.store(resolve);
    g_query_a_hook.store(query_a);
}
