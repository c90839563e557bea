// DNS settings of the network settings file: resolver time-out and tries, and the program-wide
// static A, SRV and NAPTR caches with their lookups.
#include <arpa/inet.h>
#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "orv_profile.h"
#include "slog/slog.h"
#include "ua/dns/dnsutils.h"
#include "ua/dns/sipua_dns.h"

namespace {

// Reads numbered sections of the settings file into three static tables and answers lookups by
// name from them. A load fills a fresh set on the side and replaces the shared one under the lock,
// so a lookup sees either the old set or the new one, complete. The tables hold only TTLs; a
// lookup works out the expiry in the copy it hands out. Entries are packed from the front, which
// lets the lookups stop at the first one without a name.
constexpr const char* kSettingsFile = "/config/system/system.ini";
constexpr const char* kSection = "DNS";
constexpr int kDefaultTimeoutSeconds = 3;
constexpr int kDefaultTries = 2;
constexpr int kDefaultTtl = 300;
constexpr int kLoggedEntries = 5;

// All zeros means empty: the loaders append at the first empty slot and the lookups end at the
// first empty name, so new tables must start zeroed.
struct static_tables_t {
    sipua_dns_entry_a_t a[SIPUA_DNS_STATIC_ENTRIES];
    sipua_dns_entry_srv_t srv[SIPUA_DNS_STATIC_ENTRIES];
    sipua_dns_entry_naptr_t naptr[SIPUA_DNS_STATIC_ENTRIES];
};

// Written by the main thread on each load, read by every worker: a load builds fresh tables and
// swaps them in under the lock; readers copy what they need under it.
std::mutex g_lock;
// Zeroed at start, so lookups made before the first load find nothing and return false.
static_tables_t g_tables{};

void read_text(_HPROFILE_* file, const char* section, const char* key, char* out, size_t size) {
    profileGetString(file, section, key, out, size, "");
}

int expiry_after(int ttl) {
    // Added in a wider type because an int could overflow: 1700000000 plus a TTL of 2000000000 is
    // capped at 2147483647.
    const long long expiry = static_cast<long long>(sipua_dns_now()) + ttl;
    return expiry > INT_MAX ? INT_MAX : static_cast<int>(expiry);
}

// The entry keyed by the name among the first `count` ones, else a new one at the end; null when
// the table is full.
template <class Entry>
Entry* entry_named(Entry* table, int* count, const char* name, char (Entry::*key)[256]) {
    // Names match without regard to case, so sections for "a.example" and "A.Example" add to one
    // entry instead of making two.
    for (int i = 0; i < *count; ++i)
        if (strcasecmp(table[i].*key, name) == 0) return &table[i];
    if (*count == SIPUA_DNS_STATIC_ENTRIES) return nullptr;
    // Raises the caller's count as well. The key is a member pointer because the three entry types
    // keep their name in different fields.
    Entry* entry = &table[(*count)++];
    std::snprintf(entry->*key, sizeof(entry->*key), "%s", name);
    return entry;
}

// Sections DNSCacheA0 .. A11 up to the first incomplete one.
void load_a(_HPROFILE_* file, sipua_dns_entry_a_t* table) {
    int count = 0;
    for (int i = 0; i < SIPUA_DNS_STATIC_ENTRIES; ++i) {
        // One character more than an address text holds, so that a longer value is no literal.
        char section[32], name[256], ip[sizeof(sipua_dns_address_t::address) + 1];
        std::snprintf(section, sizeof section, "DNSCacheA%d", i);
        read_text(file, section, "name", name, sizeof name);
        read_text(file, section, "ip", ip, sizeof ip);
        unsigned char raw[16];
        const bool v4 = inet_pton(AF_INET, ip, raw) == 1;
        // Ends the whole loop, not just this round: a bad ip in DNSCacheA2 means that DNSCacheA3
        // and later sections are not read. IPv6 is tried only when the text is no IPv4 address.
        if (name[0] == '\0' || ip[0] == '\0' || (!v4 && inet_pton(AF_INET6, ip, raw) != 1)) break;
        sipua_dns_address_t address{};
        address.type = v4 ? DNSUTILS_TYPE_A : DNSUTILS_TYPE_AAAA;
        address.dns_class = DNSUTILS_CLASS_IN;
        address.ttl = profileGetInt(file, section, "ttl", kDefaultTtl);
        std::memcpy(address.address, ip, std::strlen(ip) + 1);  // a literal fits
        sipua_dns_entry_a_t* entry = entry_named(table, &count, name, &sipua_dns_entry_a_t::name);
        if (entry == nullptr) continue;
        // One pass both finds duplicates and appends: it stops at the same address or at the first
        // free slot. Addresses are compared as text, so two spellings of one IPv6 address take two
        // slots, and an address that finds no free slot is dropped.
        for (sipua_dns_address_t& slot : entry->addresses) {
            if (std::strcmp(slot.address, ip) == 0) break;
            if (slot.address[0] == '\0') {
                slot = address;
                break;
            }
        }
    }
}

void load_srv(_HPROFILE_* file, sipua_dns_entry_srv_t* table) {
    int count = 0;
    for (int i = 0; i < SIPUA_DNS_STATIC_ENTRIES; ++i) {
        char section[32], name[256];
        std::snprintf(section, sizeof section, "DNSCacheSRV%d", i);
        read_text(file, section, "name", name, sizeof name);
        sipua_dns_target_t target{};
        target.port = profileGetInt(file, section, "port", 0);
        // The port is mandatory: a missing one reads as 0 and ends the list just as a missing name
        // does.
        if (name[0] == '\0' || target.port <= 0) break;
        read_text(file, section, "target", target.name, sizeof target.name);
        target.priority = profileGetInt(file, section, "priority", 0);
        target.weight = profileGetInt(file, section, "weight", 0);
        target.ttl = profileGetInt(file, section, "ttl", kDefaultTtl);
        // Needs the weight, so it follows that read. The value is drawn once per load and stored,
        // so lookups hand out the same draw until the next load.
        target.draw = dnsutils_srv_draw(target.weight);
        sipua_dns_entry_srv_t* entry = entry_named(table, &count, name, &sipua_dns_entry_srv_t::query_name);
        if (entry == nullptr) continue;
        // The named entry exists by now, so a section without a target can leave an entry that has
        // a name and no targets.
        bool present = target.name[0] == '\0';  // an empty target offers nothing
        for (const sipua_dns_target_t& slot : entry->targets)
            present = present || strcasecmp(slot.name, target.name) == 0;
        if (!present) dnsutils_srv_add_target(entry, &target);
        dnsutils_srv_sort(entry);
    }
}

void load_naptr(_HPROFILE_* file, sipua_dns_entry_naptr_t* table) {
    int count = 0;
    for (int i = 0; i < SIPUA_DNS_STATIC_ENTRIES; ++i) {
        char section[32], name[256];
        std::snprintf(section, sizeof section, "DNSCacheNAPTR%d", i);
        read_text(file, section, "name", name, sizeof name);
        sipua_dns_naptr_record_t record{};
        read_text(file, section, "replacement", record.replacement, sizeof record.replacement);
        if (name[0] == '\0' || record.replacement[0] == '\0') break;
        read_text(file, section, "flags", record.flags, sizeof record.flags);
        read_text(file, section, "service", record.service, sizeof record.service);
        record.order = static_cast<uint16_t>(profileGetInt(file, section, "order", 0));
        record.preference = static_cast<uint16_t>(profileGetInt(file, section, "preference", 0));
        record.ttl = profileGetInt(file, section, "ttl", kDefaultTtl);
        sipua_dns_entry_naptr_t* entry = entry_named(table, &count, name, &sipua_dns_entry_naptr_t::domain);
        if (entry == nullptr) continue;
        for (sipua_dns_naptr_record_t& slot : entry->records) {
            // Only the replacement decides what a duplicate is; a second section with the same
            // replacement but another service is dropped.
            if (strcasecmp(slot.replacement, record.replacement) == 0) break;
            if (slot.replacement[0] == '\0') {
                slot = record;
                break;
            }
        }
        // Sorted here because the NAPTR walk in the resolver takes the records in their stored
        // order.
        dnsutils_naptr_sort(entry);
    }
}

// The limit is tested before multiplying, so the product cannot exceed an int: 3 gives 3000, and
// anything above 2147483 gives 2147483000.
int clamp_seconds_to_ms(int seconds) { return seconds > INT_MAX / 1000 ? INT_MAX / 1000 * 1000 : seconds * 1000; }

}  // namespace

int sipua_dns_load_settings() {
    _HPROFILE_* file = profileOpen(kSettingsFile);
    if (file == nullptr) return 0;  // the query layer keeps its settings
    dnsutils_set_options(clamp_seconds_to_ms(profileGetInt(file, kSection, "DnsTimeout", kDefaultTimeoutSeconds)),
                         profileGetInt(file, kSection, "DnsTries", kDefaultTries));
    // Value-initialised, so all entries start empty as the loaders expect, and on the heap, which
    // keeps the three tables off the caller's stack.
    auto fresh = std::make_unique<static_tables_t>();
    load_a(file, fresh->a);
    load_srv(file, fresh->srv);
    load_naptr(file, fresh->naptr);
    profileClose(file);
    dnsutils_log_a_cache(fresh->a, SIPUA_DNS_STATIC_ENTRIES);
    dnsutils_log_srv_cache(fresh->srv, kLoggedEntries);
    dnsutils_log_naptr_cache(fresh->naptr, kLoggedEntries);
    // Taken only after the file has been read and the tables logged, so workers wait for the copy
    // at most and not for file access.
    std::lock_guard<std::mutex> hold(g_lock);
    g_tables = *fresh;
    return 0;
}

bool sipua_dns_static_find_a(const char* name, sipua_dns_entry_a_t* out) {
    std::lock_guard<std::mutex> hold(g_lock);
    // load_a stores an address in each entry it creates, so an empty first address means that the
    // table is empty.
    if (g_tables.a[0].addresses[0].address[0] == '\0') return false;
    for (const sipua_dns_entry_a_t& entry : g_tables.a) {
        if (entry.name[0] == '\0') break;
        if (strcasecmp(entry.name, name) != 0) continue;
        *out = entry;
        // Each address gets an expiry from its own TTL: 300 at time 1000 gives 1300. Only the copy
        // is changed, so a static entry does not age between lookups.
        for (sipua_dns_address_t& address : out->addresses)
            if (address.address[0] != '\0') address.expiry = expiry_after(address.ttl);
        return true;
    }
    return false;
}

bool sipua_dns_static_find_srv(const char* query_name, sipua_dns_entry_srv_t* out) {
    std::lock_guard<std::mutex> hold(g_lock);
    // Looks at the first entry alone: if that one has a name but no target, lookups of the other
    // names return false too.
    if (g_tables.srv[0].targets[0].port <= 0) return false;
    for (const sipua_dns_entry_srv_t& entry : g_tables.srv) {
        if (entry.query_name[0] == '\0') break;
        if (strcasecmp(entry.query_name, query_name) != 0) continue;
        *out = entry;
        // The SRV entry has a single expiry, taken from its first target; the TTLs of further
        // targets have no influence on it.
        out->expiry = expiry_after(out->targets[0].ttl);
        return true;
    }
    return false;
}

bool sipua_dns_static_find_naptr(const char* domain, sipua_dns_entry_naptr_t* out) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_tables.naptr[0].records[0].replacement[0] == '\0') return false;
    for (const sipua_dns_entry_naptr_t& entry : g_tables.naptr) {
        if (entry.domain[0] == '\0') break;
        if (strcasecmp(entry.domain, domain) != 0) continue;
        *out = entry;
        // Empty slots keep an expiry of 0, and filled ones count from the moment of this lookup,
        // not from the load.
        for (sipua_dns_naptr_record_t& record : out->records)
            if (record.replacement[0] != '\0') record.expiry = expiry_after(record.ttl);
        return true;
    }
    return false;
}
