#pragma once
// SIP server resolution of the user-agent core (RFC 3263): NAPTR for the transport, SRV for the
// targets and ports, A or AAAA for the addresses, each from the static caches of the network
// settings, the account's caches or the network (dnsutils), in the account's order. Runs on the
// worker of the account that asks and blocks it while it queries. sipua_dns_resolve_server and
// sipua_dns_query_a are declared with the other services that the stack asks for.
#include "stack/ecore_ua_services.h"

// Static entries of each kind in the network settings.
constexpr int SIPUA_DNS_STATIC_ENTRIES = 12;

// Section "DNS" of the network settings: DnsTimeout (s) and DnsTries for the query layer, and
// the static caches, built afresh and swapped in. Nothing is read when the file cannot be
// opened. At start-up and on each DNS configuration change; 0.
int sipua_dns_load_settings();

// Copies of a static entry with each expiry set to now + its TTL; false when the name is not
// there or the cache's first entry is empty (SRV: its first port is not above 0).
bool sipua_dns_static_find_a(const char* name, sipua_dns_entry_a_t* out);
bool sipua_dns_static_find_srv(const char* query_name, sipua_dns_entry_srv_t* out);
bool sipua_dns_static_find_naptr(const char* domain, sipua_dns_entry_naptr_t* out);

// SRV of the SRV name into the result's service entry, whose domain becomes the host; -2 for a
// missing host or name, or a host that is an address. Logs "[%03d] SRV query:%s\n".
int sipua_dns_query_srv(const char* host, const char* srv_name, sipua_dns_result_t* result);
// NAPTR of the domain; never fails: a missing answer gives a made-up UDP record (and, with
// NaptrBuild 1, TCP and TLS records in the copy) and 1. Logs "[%03d] NAPTR query:%s\n".
int sipua_dns_query_naptr(const char* domain, sipua_dns_entry_naptr_t* entry);
// Addresses of the first of the names (null-terminated) that a cache holds, else of all of them
// asked together.
int sipua_dns_query_a_multi(const char* const* names, sipua_dns_entry_a_t* entry, int family);
// Addresses of the SRV targets of the result (up to the first empty name or port), else of the
// host itself (the SRV part cleared); `srv_result` is the SRV lookup's result.
int sipua_dns_resolve_srv_targets(const char* host, int srv_result, int family, sipua_dns_result_t* result);

// Empties the account's dynamic caches (after a registration time-out).
void sipua_dns_flush_caches();
// With EnableSRVTTLTimer: posts SIP_MSG_SRV_TTL_TIMER (server, TTL at least 30) to the worker's
// own queue for the configured server whose host is the entry's domain. 0, -1 when the queue is
// missing or the domain is no server.
int sipua_dns_post_srv_ttl(const sipua_dns_entry_srv_t* entry);
// Resolves configured server 0..2 again with its host, port, transport and family (its SRV TTL
// timer fired); the result, -2 for a server that is not configured.
int sipua_dns_resolve_configured_server(int server);

// Answers for names (numeric hosts never reach them), in front of the whole chain; NULL
// restores the chain. Tests only.
using sipua_dns_resolve_hook_fn = int (*)(const char* host, int port, int transport, int family,
                                          sipua_dns_result_t* result);
using sipua_dns_query_a_hook_fn = int (*)(const char* host, sipua_dns_entry_a_t* entry, int family);
void sipua_dns_set_hooks(sipua_dns_resolve_hook_fn resolve, sipua_dns_query_a_hook_fn query_a);
