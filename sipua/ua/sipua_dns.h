#pragma once
// SIP server resolution of the user-agent core: numeric hosts pass through and names are looked
// up with getaddrinfo (no NAPTR or SRV lookups, no caches); tests give their own answers through
// the hooks at the end. The records, sipua_dns_resolve_server and sipua_dns_query_a are
// declared with the other services that the stack asks for.
#include "stack/ecore_ua_services.h"

// Answers for names (numeric hosts never reach them); NULL restores the lookups. Tests only.
using sipua_dns_resolve_hook_fn = int (*)(const char* host, int port, int transport, int family,
                                          sipua_dns_result_t* result);
using sipua_dns_query_a_hook_fn = int (*)(const char* host, sipua_dns_entry_a_t* entry, int family);
void sipua_dns_set_hooks(sipua_dns_resolve_hook_fn resolve, sipua_dns_query_a_hook_fn query_a);
