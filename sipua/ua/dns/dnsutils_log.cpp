// Log printers of the DNS records and caches (module DNS, level 6).
#include "slog/slog.h"
#include "ua/dns/dnsutils.h"

// The printers below stop at the first empty key or slot, as the caches and entries are filled
// from the start without gaps. The size limits come first in each condition, so a full array is
// not read past its end.
#define DNS_PRINT(...) slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_INFO, __VA_ARGS__)

// An entry without records prints nothing, because a line is written for each record and not for
// each entry.
void dnsutils_log_naptr_cache(const sipua_dns_entry_naptr_t* cache, int entries) {
    for (int e = 0; e < entries && cache[e].domain[0] != '\0'; ++e)
        for (int r = 0; r < SIPUA_DNS_NAPTR_RECORDS && cache[e].records[r].replacement[0] != '\0'; ++r)
            DNS_PRINT("[DNS] naptr cache %2d %2d: %s/%s/%d\n", e, r, cache[e].domain, cache[e].records[r].replacement,
                      cache[e].records[r].ttl);
}

void dnsutils_log_naptr_entry(const sipua_dns_entry_naptr_t* entry) {
    for (int r = 0; r < SIPUA_DNS_NAPTR_RECORDS && entry->records[r].replacement[0] != '\0'; ++r)
        DNS_PRINT("[DNS] naptr record %2d: %s/%s/%d\n", r, entry->domain, entry->records[r].replacement,
                  entry->records[r].ttl);
}

// The caller passes the array's capacity as entries; the loop finds the used part itself.
void dnsutils_log_srv_cache(const sipua_dns_entry_srv_t* cache, int entries) {
    for (int e = 0; e < entries && cache[e].query_name[0] != '\0'; ++e)
        for (int t = 0; t < SIPUA_DNS_TARGETS && cache[e].targets[t].name[0] != '\0'; ++t)
            DNS_PRINT("[DNS] srv cache %2d %2d: %s/%s/%s/%d\n", e, t, cache[e].domain, cache[e].targets[t].name,
                      cache[e].query_name, cache[e].targets[t].ttl);
}

// Unlike the cache printer, this one also shows the port of each target.
void dnsutils_log_srv_entry(const sipua_dns_entry_srv_t* entry) {
    for (int t = 0; t < SIPUA_DNS_TARGETS && entry->targets[t].name[0] != '\0'; ++t)
        DNS_PRINT("[DNS] srv record %2d: %s/%s/%s/%d/%d\n", t, entry->domain, entry->targets[t].name,
                  entry->query_name, entry->targets[t].ttl, entry->targets[t].port);
}

void dnsutils_log_a_entry(const sipua_dns_entry_a_t* entry) {
    for (int a = 0; a < SIPUA_DNS_ADDRESSES && entry->addresses[a].address[0] != '\0'; ++a)
        DNS_PRINT("[DNS] dns record %2d: %s/%s\n", a, entry->name, entry->addresses[a].address);
}

// Both families appear in one list, told apart only by the address text.
void dnsutils_log_a_cache(const sipua_dns_entry_a_t* cache, int entries) {
    for (int e = 0; e < entries && cache[e].name[0] != '\0'; ++e)
        for (int a = 0; a < SIPUA_DNS_ADDRESSES && cache[e].addresses[a].address[0] != '\0'; ++a)
            DNS_PRINT("[DNS] dns cache %2d %2d: %s/%s/%d\n", e, a, cache[e].name, cache[e].addresses[a].address,
                      cache[e].addresses[a].ttl);
}
