// The program-wide local addresses by family and of the account's family, and the test whether
// the interfaces' addresses changed.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "msg/records.h"
#include "slog/slog.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_main_thread.h"
#include "ua/core/sipua_port.h"
#include "ua/core/sipua_util.h"

namespace {

// Keeps one address text per family behind a mutex and, separately, compares a caller's kept
// addresses with what the interfaces report now. The setter and the by-family getter both reach
// the texts through address_of while holding the lock; the account getter takes the family from
// the line context and then uses the by-family getter. The change tests work only on the caller's
// struct, so a detected change reaches the stored texts only through the setter.
std::mutex g_mutex;
std::string g_ipv4;
std::string g_ipv6;

// Hands out a pointer to the shared string itself, so callers hold g_mutex for as long as they use
// it.
std::string* address_of(int family) {
    if (family == AF_INET) return &g_ipv4;
    if (family == AF_INET6) return &g_ipv6;
    return nullptr;
}

bool has_ipv4(const sipua_local_addr_t& local) { return (local.flags & SIPUA_LOCAL_ADDR_IPV4) != 0; }
bool has_ipv6(const sipua_local_addr_t& local) { return (local.flags & SIPUA_LOCAL_ADDR_IPV6) != 0; }

// IPv6 texts are compared without case because their hex digits may be written either way:
// "FE80::1" equals "fe80::1".
bool same_addresses(const sipua_local_addr_t& a, const sipua_local_addr_t& b) {
    return a.flags == b.flags && std::strcmp(a.ipv4, b.ipv4) == 0 && strcasecmp(a.ipv6, b.ipv6) == 0;
}

// The interfaces' addresses when they read and differ from the kept ones.
bool read_changed(const sipua_local_addr_t& kept, sipua_local_addr_t* now) {
    // A failed read counts as unchanged, so a caller's kept addresses survive it.
    return sipua_port_get_local_addr(now) == 0 && !same_addresses(kept, *now);
}

}  // namespace

int sipua_util_local_addr_differs(const sipua_local_addr_t* kept) {
    sipua_local_addr_t now{};
    return kept != nullptr && read_changed(*kept, &now) ? 1 : 0;
}

int sipua_util_local_addr_changed(sipua_local_addr_t* kept) {
    if (kept == nullptr) return 0;
    sipua_local_addr_t now{};
    if (!read_changed(*kept, &now)) return 0;
    int family = 0;
    // A family that has gone is not reported: the kept addresses are still replaced below, but the
    // result stays 0.
    if (has_ipv6(now) && strcasecmp(kept->ipv6, now.ipv6) != 0) {
        slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "Local IP Changed from %s to %s!\n", kept->ipv6, now.ipv6);
        family = AF_INET6;
    }
    if (has_ipv4(now) && std::strcmp(kept->ipv4, now.ipv4) != 0) {
        slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "Local IP Changed from %s to %s!\n", kept->ipv4, now.ipv4);
        // Tested second, so when both families changed the result is AF_INET, though both changes
        // are logged.
        family = AF_INET;
    }
    *kept = now;
    return family;
}

int sipua_util_get_local_ip_by_family(int family, char* out, int size) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const std::string* address = address_of(family);
    if (address == nullptr || address->empty() || out == nullptr || size <= 0) return CORE_UNDEFINED_ERROR;
    std::snprintf(out, static_cast<size_t>(size), "%s", address->c_str());
    return 0;
}

void sipua_util_set_local_ip(int family, const char* address) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string* slot = address_of(family);
    if (slot != nullptr) *slot = address != nullptr ? address : "";
}

int sipua_util_get_local_ip(const core_message_t* /*message*/, int* family, char* out, int size) {
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr || family == nullptr || (line->address_family != AF_INET && line->address_family != AF_INET6))
        return CORE_UNDEFINED_ERROR;
    *family = line->address_family;
    return sipua_util_get_local_ip_by_family(*family, out, size);
}
