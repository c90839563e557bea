#pragma once
// SIP server resolution of the user-agent core: numeric hosts pass through and names are looked
// up with getaddrinfo (no NAPTR or SRV lookups, no caches); tests give their own answers through
// the hooks at the end.

constexpr int SIPUA_DNS_ADDRESSES = 5;
constexpr int SIPUA_DNS_TARGETS = 20;

struct sipua_dns_address_t {
    int type;  // 1 A, 28 AAAA, 0 empty
    int dns_class;
    int ttl;     // seconds
    int expiry;  // seconds
    char address[46];  // numeric text; empty ends the list
};

struct sipua_dns_entry_a_t {
    char name[256];
    sipua_dns_address_t addresses[SIPUA_DNS_ADDRESSES];
};

struct sipua_dns_target_t {
    char name[256];  // empty ends the list
    int priority;
    int weight;
    int draw;
    int port;
    int ttl;
};

struct sipua_dns_entry_srv_t {
    char domain[256];
    int expiry;
    sipua_dns_target_t targets[SIPUA_DNS_TARGETS];  // in the order to try
    char query_name[256];
};

// The addresses to use, then the SRV targets (empty when SRV was not used).
struct sipua_dns_result_t {
    sipua_dns_entry_a_t host;
    sipua_dns_entry_srv_t service;
};

// Resolves the host of a server for the transport setting (0 UDP, 1 TCP, 2 TLS, 3 NAPTR) and
// family (2 or 10) into the cleared result. 0 answered, 1 a numeric host; negative on failure
// (-2 for a missing host or result).
int sipua_dns_resolve_server(const char* host, int port, int transport, int family, sipua_dns_result_t* result);
// A (family 2) or AAAA (10) lookup into the cleared entry; logs "[%03d] DNS query:%s\n". The
// same results as sipua_dns_resolve_server.
int sipua_dns_query_a(const char* host, sipua_dns_entry_a_t* entry, int family);

// Answers for names (numeric hosts never reach them); NULL restores the lookups. Tests only.
using sipua_dns_resolve_hook_fn = int (*)(const char* host, int port, int transport, int family,
                                          sipua_dns_result_t* result);
using sipua_dns_query_a_hook_fn = int (*)(const char* host, sipua_dns_entry_a_t* entry, int family);
void sipua_dns_set_hooks(sipua_dns_resolve_hook_fn resolve, sipua_dns_query_a_hook_fn query_a);
