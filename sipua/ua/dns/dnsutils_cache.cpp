// The account's DNS caches (A, SRV, NAPTR): lookups with expiry, stores, and the sort orders.
#include <strings.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "msg/util.h"
#include "slog/slog.h"
#include "ua/dns/dnsutils.h"

namespace {

// An entry counts as used while its key string is not empty, so zeroing an entry frees it. The
// general template has no body: a new entry type needs its own specialization, or the program does
// not link.
template <class Entry>
bool used(const Entry& entry);
template <>
bool used(const sipua_dns_entry_a_t& entry) { return entry.name[0] != '\0'; }
template <>
bool used(const sipua_dns_entry_srv_t& entry) { return entry.query_name[0] != '\0'; }
template <>
bool used(const sipua_dns_entry_naptr_t& entry) { return entry.domain[0] != '\0'; }

// Number of used entries at the start of a packed cache.
template <class Entry>
int count_used(const Entry* cache, int size) {
    // Counting stops at the first free entry, so the result is right only while no gap lies
    // between used ones. remove_at and append keep the caches that way.
    int n = 0;
    while (n < size && used(cache[n])) ++n;
    return n;
}

// Removes entry `index` of the packed cache: the later ones move down, the last is cleared.
template <class Entry>
void remove_at(Entry* cache, int size, int index) {
    // With three used entries and index 1, last is 2: entry 2 moves down to 1 and slot 2 is
    // zeroed. On an empty cache last is -1 and nothing is touched.
    const int last = count_used(cache, size) - 1;
    for (int i = index; i < last; ++i) cache[i] = cache[i + 1];
    if (last >= index) std::memset(&cache[last], 0, sizeof cache[last]);
}

// Puts the entry at the end of the packed cache, dropping the first when it is full.
template <class Entry>
void append(Entry* cache, int size, const Entry& entry) {
    int n = count_used(cache, size);
    // Dropping the first entry, the one appended longest ago, leaves exactly the last slot free.
    // Without this step the store below would go past the end of the array.
    if (n == size) {
        remove_at(cache, size, 0);
        n = size - 1;
    }
    cache[n] = entry;
}

// The expiry second itself already counts as expired: a record stored at 1000 with TTL 60 is live
// at 1059 and gone at 1060, and one of TTL 0 is expired at once.
bool expired(int expiry) { return sipua_dns_now() >= expiry; }

int a_type_of(int family) { return family == AF_INET6 ? DNSUTILS_TYPE_AAAA : DNSUTILS_TYPE_A; }

int target_count(const sipua_dns_entry_srv_t& entry) {
    int n = 0;
    while (n < SIPUA_DNS_TARGETS && entry.targets[n].name[0] != '\0') ++n;
    return n;
}

int record_count(const sipua_dns_entry_naptr_t& entry) {
    int n = 0;
    while (n < SIPUA_DNS_NAPTR_RECORDS && entry.records[n].replacement[0] != '\0') ++n;
    return n;
}

// Repeated adjacent swaps over the first n items until none is out of order.
template <class Item, class Before>
void bubble_sort(Item* items, int n, Before before) {
    // The comparison must be strict. Equal items are then left in their order, and a pass without
    // swaps ends the loop; a comparison that is true for equal items would swap them forever.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i + 1 < n; ++i) {
            if (before(items[i + 1], items[i])) {
                std::swap(items[i], items[i + 1]);
                swapped = true;
            }
        }
    }
}

// Uses the same order as dnsutils_srv_sort, so the two must change together. A target equal in
// priority and weight does not displace the stored one.
bool replaces_last(const sipua_dns_target_t& added, const sipua_dns_target_t& last) {
    return added.priority < last.priority || (added.priority == last.priority && added.weight > last.weight);
}

}  // namespace

// ---- A ------------------------------------------------------------------------------------------

int dnsutils_a_cache_find(sipua_dns_entry_a_t* cache, const char* name, sipua_dns_entry_a_t* out, int family) {
    const int n = cache != nullptr ? count_used(cache, SIPUA_DNS_A_CACHE_ENTRIES) : 0;
    // Cleared before the search, so a miss leaves the caller an empty entry. dnsutils_dns_query
    // relies on this and passes the entry on to the query without clearing it.
    std::memset(out, 0, sizeof *out);
    for (int i = 0; i < n; ++i) {
        if (strcasecmp(cache[i].name, name) != 0) continue;
        // The expiry of the first address stands for the whole entry: once it is reached, all
        // addresses of the name go together.
        if (expired(cache[i].addresses[0].expiry)) {
            slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] DNS record '%s' expired Delete it! \n", name);
            remove_at(cache, SIPUA_DNS_A_CACHE_ENTRIES, i);
            break;
        }
        int copied = 0;
        // Only addresses of the asked family are copied, closed up from slot 0: a cached AAAA, A,
        // AAAA gives two addresses in slots 0 and 1 for AF_INET6.
        for (const sipua_dns_address_t& address : cache[i].addresses) {
            if (address.address[0] == '\0') break;
            if (address.type == a_type_of(family)) out->addresses[copied++] = address;
        }
        if (copied > 0) {
            std::memcpy(out->name, cache[i].name, sizeof out->name);
            return DNSUTILS_SUCCESS;
        }
        // The name was found but has no address of this family. The entry stays for the other
        // family, and the call reports a miss so that the caller queries.
        break;
    }
    slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] %s is not found in dns cache \n", name);
    return DNSUTILS_NOT_IN_CACHE;
}

int dnsutils_a_cache_put(sipua_dns_entry_a_t* cache, const sipua_dns_entry_a_t* entry) {
    if (cache == nullptr || entry == nullptr || entry->name[0] == '\0' || entry->addresses[0].address[0] == '\0')
        return DNSUTILS_BAD_PARAMETER;
    const int n = count_used(cache, SIPUA_DNS_A_CACHE_ENTRIES);
    for (int i = 0; i < n; ++i) {
        // Removing the old entry first keeps each name in the cache once. The new one goes to the
        // end, so a refreshed name is the last in line to be dropped. Its addresses replace the
        // old ones entirely, of both families.
        if (strcasecmp(cache[i].name, entry->name) == 0) {
            remove_at(cache, SIPUA_DNS_A_CACHE_ENTRIES, i);
            break;
        }
    }
    append(cache, SIPUA_DNS_A_CACHE_ENTRIES, *entry);
    return DNSUTILS_SUCCESS;
}

// Merges one address into the entry of the name or creates that entry. Unlike the find and put
// functions it does not accept a null cache.
void dnsutils_a_cache_add_address(sipua_dns_entry_a_t* cache, const char* name, const sipua_dns_address_t* address) {
    const int n = count_used(cache, SIPUA_DNS_A_CACHE_ENTRIES);
    for (int i = 0; i < n; ++i) {
        sipua_dns_entry_a_t& entry = cache[i];
        if (strcasecmp(entry.name, name) != 0) continue;
        for (sipua_dns_address_t& slot : entry.addresses) {
            // The same address text is overwritten in place, which renews its TTL and expiry;
            // otherwise the first free slot takes the address.
            if (slot.address[0] == '\0' || std::strcmp(slot.address, address->address) == 0) {
                slot = *address;
                return;
            }
        }
        // All slots hold other addresses: the first one is shifted out and the new one goes last.
        std::memmove(&entry.addresses[0], &entry.addresses[1], sizeof entry.addresses[0] * (SIPUA_DNS_ADDRESSES - 1));
        entry.addresses[SIPUA_DNS_ADDRESSES - 1] = *address;
        return;
    }
    sipua_dns_entry_a_t added{};
    std::snprintf(added.name, sizeof added.name, "%s", name);
    added.addresses[0] = *address;
    // Only the log line differs here; append makes room in a full cache by itself.
    if (n == SIPUA_DNS_A_CACHE_ENTRIES) {
        slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] dns cache full \n");
    } else {
        slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] Add '%s' to dns cache \n", added.name);
    }
    append(cache, SIPUA_DNS_A_CACHE_ENTRIES, added);
}

// ---- SRV ----------------------------------------------------------------------------------------

int dnsutils_srv_cache_find(sipua_dns_entry_srv_t* cache, const char* query_name, sipua_dns_entry_srv_t* out) {
    const int n = cache != nullptr ? count_used(cache, SIPUA_DNS_SRV_CACHE_ENTRIES) : 0;
    for (int i = 0; i < n; ++i) {
        if (strcasecmp(cache[i].query_name, query_name) != 0) continue;
        if (!expired(cache[i].expiry)) {
            *out = cache[i];
            return DNSUTILS_SUCCESS;
        }
        slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] SRV cache '%s' expired, delete it \n", query_name);
        remove_at(cache, SIPUA_DNS_SRV_CACHE_ENTRIES, i);
        break;
    }
    slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] %s is not found in srv cache \n", query_name);
    return DNSUTILS_NOT_IN_CACHE;
}

void dnsutils_srv_add_target(sipua_dns_entry_srv_t* entry, const sipua_dns_target_t* target) {
    const int n = target_count(*entry);
    if (n < SIPUA_DNS_TARGETS) {
        entry->targets[n] = *target;
        return;
    }
    // Sorting first brings the least preferred target to the last slot, the only one that may be
    // replaced. With priority 20 and weight 10 there, a target of 20/30 takes its place and one of
    // 20/5 is dropped. The result is not sorted again here; that is left to the caller.
    dnsutils_srv_sort(entry);
    if (replaces_last(*target, entry->targets[SIPUA_DNS_TARGETS - 1])) entry->targets[SIPUA_DNS_TARGETS - 1] = *target;
}

void dnsutils_srv_cache_add(sipua_dns_entry_srv_t* cache, const sipua_dns_entry_srv_t* entry) {
    const int n = count_used(cache, SIPUA_DNS_SRV_CACHE_ENTRIES);
    for (int i = 0; i < n; ++i) {
        if (strcasecmp(cache[i].query_name, entry->query_name) != 0) continue;
        // A name already cached receives only the first target of the given entry and keeps its
        // own domain and expiry.
        if (entry->targets[0].name[0] != '\0') dnsutils_srv_add_target(&cache[i], &entry->targets[0]);
        dnsutils_srv_sort(&cache[i]);
        slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] Add srventry '%s' to srv cache %d: '%s'\n",
                   entry->targets[0].name, i, cache[i].query_name);
        return;
    }
    if (n == SIPUA_DNS_SRV_CACHE_ENTRIES)
        slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] srv cache full \n");
    else
        slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] Add '%s' to srv cache \n", entry->query_name);
    append(cache, SIPUA_DNS_SRV_CACHE_ENTRIES, *entry);
}

// ---- NAPTR --------------------------------------------------------------------------------------

int dnsutils_naptr_cache_find(sipua_dns_entry_naptr_t* cache, const char* domain, sipua_dns_entry_naptr_t* out) {
    const int n = cache != nullptr ? count_used(cache, SIPUA_DNS_NAPTR_CACHE_ENTRIES) : 0;
    for (int i = 0; i < n; ++i) {
        if (strcasecmp(cache[i].domain, domain) != 0) continue;
        // The first record's expiry decides for the whole entry, so sorting the records before
        // they are cached also settles which expiry counts.
        if (!expired(cache[i].records[0].expiry)) {
            *out = cache[i];
            return DNSUTILS_SUCCESS;
        }
        // Made-up entries (first record of TTL 0) live until their expiry, like the others.
        slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] NAPTR cache '%s' expired, delete it \n", domain);
        remove_at(cache, SIPUA_DNS_NAPTR_CACHE_ENTRIES, i);
        break;
    }
    slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] %s is not found in naptr cache \n", domain);
    return DNSUTILS_NOT_IN_CACHE;
}

void dnsutils_naptr_cache_add(sipua_dns_entry_naptr_t* cache, const sipua_dns_entry_naptr_t* entry) {
    const int n = count_used(cache, SIPUA_DNS_NAPTR_CACHE_ENTRIES);
    for (int i = 0; i < n; ++i) {
        if (strcasecmp(cache[i].domain, entry->domain) == 0) {  // the newer records of the domain
            cache[i] = *entry;
            return;
        }
    }
    if (n == SIPUA_DNS_NAPTR_CACHE_ENTRIES) return;  // a full cache keeps its entries
    slog_print(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE, "[DNS] Add '%s' to naptr cache \n", entry->domain);
    cache[n] = *entry;
}

// ---- Orders -------------------------------------------------------------------------------------

void dnsutils_naptr_sort(sipua_dns_entry_naptr_t* entry) {
    // Ascending order, then ascending preference: 10/20, 10/10, 5/50 becomes 5/50, 10/10, 10/20.
    // Only the filled records at the start take part.
    bubble_sort(entry->records, record_count(*entry), [](const sipua_dns_naptr_record_t& a, const sipua_dns_naptr_record_t& b) {
        return a.order < b.order || (a.order == b.order && a.preference < b.preference);
    });
}

void dnsutils_srv_sort(sipua_dns_entry_srv_t* entry) {
    // Lower priority first, and within one priority the higher weight first: 10/60, 20/0, 10/70
    // becomes 10/70, 10/60, 20/0.
    bubble_sort(entry->targets, target_count(*entry), [](const sipua_dns_target_t& a, const sipua_dns_target_t& b) {
        return a.priority < b.priority || (a.priority == b.priority && a.weight > b.weight);
    });
}

int dnsutils_srv_draw(int weight) {
    if (weight <= 0) return 0;
    // A weight of 5 draws from 1 to 50000, so heavier targets tend to draw higher. A 16-bit weight
    // times 10000 still fits in 32 bits, and the unsigned arithmetic keeps a negative random
    // number from giving a negative remainder.
    const unsigned range = static_cast<unsigned>(weight) * 10000u;
    return static_cast<int>(static_cast<unsigned>(core_util_random_number()) % range + 1);
}
