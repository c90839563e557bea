#pragma once
// The DNS query layer of the user-agent core: NAPTR, SRV, A and AAAA questions over c-ares, run
// to completion on the calling thread with a channel of their own, the answers parsed into the
// fixed records of the server resolution, and the rules of the account's caches (stack
// context). Never calls ares_library_init or ares_library_cleanup: the program does, once.
#include <ares.h>

#include <cstddef>

#include "stack/ecore_ua_services.h"

// Results of every lookup (texts from dnsutils_result_text).
enum dnsutils_result_t {
    DNSUTILS_SUCCESS = 0,          // answered by the network
    DNSUTILS_FOUND_IN_CACHE = 1,   // from a cache (or made up)
    DNSUTILS_QUERY_ERROR = -1,     // no answer records
    DNSUTILS_BAD_PARAMETER = -2,   // bad arguments, channel set-up failure
    DNSUTILS_SELECT_ERROR = -3,    // the wait failed
    DNSUTILS_NOT_IN_CACHE = -4,
    DNSUTILS_UNDEFINED_ERROR = -5,
};

// Record types and class of the questions and answers.
enum {
    DNSUTILS_TYPE_A = 1,
    DNSUTILS_TYPE_AAAA = 28,
    DNSUTILS_TYPE_SRV = 33,
    DNSUTILS_TYPE_NAPTR = 35,
    DNSUTILS_CLASS_IN = 1,
};

// Longest name asked (longer ones are not sent) and most names of one run.
constexpr int DNSUTILS_NAME_MAX = 256;
constexpr int DNSUTILS_MULTI_NAMES = SIPUA_DNS_TARGETS;

// Whole seconds of the engine clock (core_getsystemtime): the time base of every expiry.
int sipua_dns_now();

// ---- Queries ----------------------------------------------------------------------------------

// NAPTR of the domain into the cleared entry. 1 when the NAPTR cache holds it live, else the run's
// result (0 answered); -2 for an empty domain or no entry. The SRV and A caches (each may be
// null) take the additional records of the answer.
int dnsutils_naptr_query(const char* domain, sipua_dns_entry_naptr_t* entry, sipua_dns_entry_naptr_t* naptr_cache,
                         sipua_dns_entry_srv_t* srv_cache, sipua_dns_entry_a_t* a_cache);
// SRV of the query name into the entry, whose domain the caller has set (the rest is cleared).
// Same results, with the SRV cache.
int dnsutils_srv_query(const char* name, sipua_dns_entry_srv_t* entry, sipua_dns_entry_srv_t* srv_cache,
                       sipua_dns_entry_a_t* a_cache);
// A (family 2) or AAAA (family 10) of the name into the cleared entry, the A cache first (only
// addresses of the asked type count); -2 for other families.
int dnsutils_dns_query(const char* name, sipua_dns_entry_a_t* entry, sipua_dns_entry_a_t* a_cache, int family);
// The names (null-terminated list, at most DNSUTILS_MULTI_NAMES used): the A cache name by name
// (the first hit gives 1), else all of them asked in one run. The entry's five slots are filled
// across the answers in the order of the list; each answer is cached under its own owner name.
int dnsutils_dns_multi_query(const char* const* names, sipua_dns_entry_a_t* entry, sipua_dns_entry_a_t* a_cache,
                             int family);

// Time-out of one try in ms (negative: 5000) and tries (negative: 4); 3000 ms and 3 at first.
// Program-wide, read by every query.
void dnsutils_set_options(int timeout_ms, int tries);
void dnsutils_get_options(int* timeout_ms, int* tries);

const char* dnsutils_result_text(int code);

// Called with each new channel before its questions are sent; null: none. Tests point the
// channel at their own server.
using dnsutils_channel_hook_fn = void (*)(ares_channel channel);
void dnsutils_set_channel_hook(dnsutils_channel_hook_fn hook);

// ---- Answers ------------------------------------------------------------------------------------

// Where the answers of one run go; on the caller's stack. The entries to fill are the caller's
// or working entries; the caches may be null.
struct dnsutils_query_ctx_t {
    int answered;  // 1 until an answer with at least one answer record arrives
    char domain[256];
    sipua_dns_entry_naptr_t* naptr;
    sipua_dns_entry_naptr_t* naptr_cache;
    sipua_dns_entry_srv_t* srv;
    sipua_dns_entry_srv_t* srv_cache;
    sipua_dns_entry_a_t* a;  // one per asked name, in the order asked
    sipua_dns_entry_a_t* a_cache;
};

// One asked name's share of a run: its context and the A entry its answer fills.
struct dnsutils_answer_arg_t {
    dnsutils_query_ctx_t* ctx;
    sipua_dns_entry_a_t* a;
};

// The answer callback of ares_query (arg: a dnsutils_answer_arg_t). Parses the answer records
// into the entries, then the caches; a broken answer ends the parsing where it breaks and keeps
// what was stored before.
void dnsutils_on_answer(void* arg, int status, int timeouts, unsigned char* abuf, int alen);

// ---- Caches -------------------------------------------------------------------------------------

// Live A entry of the name: its addresses of the family's type (28 for 10, else 1) copied into
// the cleared out; 0, or -4 (an expired entry is deleted).
int dnsutils_a_cache_find(sipua_dns_entry_a_t* cache, const char* name, sipua_dns_entry_a_t* out, int family);
// Stores the entry after an answer (the old one of its name removed, the oldest dropped when all
// 20 are used); -2 without name, first address or cache.
int dnsutils_a_cache_put(sipua_dns_entry_a_t* cache, const sipua_dns_entry_a_t* entry);
// Adds one address to the name's entry (additional records).
void dnsutils_a_cache_add_address(sipua_dns_entry_a_t* cache, const char* name, const sipua_dns_address_t* address);
int dnsutils_srv_cache_find(sipua_dns_entry_srv_t* cache, const char* query_name, sipua_dns_entry_srv_t* out);
void dnsutils_srv_cache_add(sipua_dns_entry_srv_t* cache, const sipua_dns_entry_srv_t* entry);
int dnsutils_naptr_cache_find(sipua_dns_entry_naptr_t* cache, const char* domain, sipua_dns_entry_naptr_t* out);
void dnsutils_naptr_cache_add(sipua_dns_entry_naptr_t* cache, const sipua_dns_entry_naptr_t* entry);

// Adds a target to an entry: the next free slot, or over the last one of full sorted targets
// when its priority is lower, or equal with a higher weight.
void dnsutils_srv_add_target(sipua_dns_entry_srv_t* entry, const sipua_dns_target_t* target);
// NAPTR records by order, then preference; SRV targets by priority, then weight descending.
void dnsutils_naptr_sort(sipua_dns_entry_naptr_t* entry);
void dnsutils_srv_sort(sipua_dns_entry_srv_t* entry);
// The draw of a target: 1 .. weight x 10000 at random, 0 for weight 0.
int dnsutils_srv_draw(int weight);

// ---- Texts --------------------------------------------------------------------------------------

// Address text of a raw address of family 2 (4 bytes) or 10 (16 bytes), like inet_ntop: out, or
// null with errno EAFNOSUPPORT (other families) or ENOSPC (the text does not fit).
const char* dnsutils_addr_to_text(int family, const void* raw, char* out, size_t size);
const char* dnsutils_ipv4_to_text(const unsigned char* raw, char* out, size_t size);
const char* dnsutils_ipv6_to_text(const unsigned char* raw, char* out, size_t size);

// Log printers (module DNS, level 6); each stops at the first empty entry, record or address.
void dnsutils_log_naptr_cache(const sipua_dns_entry_naptr_t* cache, int entries);
void dnsutils_log_naptr_entry(const sipua_dns_entry_naptr_t* entry);
void dnsutils_log_srv_cache(const sipua_dns_entry_srv_t* cache, int entries);
void dnsutils_log_srv_entry(const sipua_dns_entry_srv_t* entry);
void dnsutils_log_a_entry(const sipua_dns_entry_a_t* entry);
void dnsutils_log_a_cache(const sipua_dns_entry_a_t* cache, int entries);
