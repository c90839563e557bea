#pragma once
// The LDAP client wrapper: one connection per handle to the directory server that the
// configuration store names, a search by number and its result as a chain of name and number
// records.
//
// Settings, read at each bind: "LDAPhost" (a host name or an IPv4 or bracketed IPv6 address),
// "LDAPport" (389 outside 1..65535), "LDAPversion" (2 or 3; any other value 3), "LDAPuser" and
// "LDAPpswd" (an anonymous bind when the user is empty), "LDAPbase", "LDAPNumberFilter" (every "%"
// stands for the key; empty: "(attr=%)" for each number attribute, or-ed), "LDAPNameAttr" and
// "LDAPNumbAttr" (attribute names separated by blanks or commas), "LDAPMaxHits" (records of one
// result; 1000 outside 1..1000).
//
// The key enters the filter escaped (RFC 4515: '*' \2a, '(' \28, ')' \29, '\' \5c), so it only
// ever matches as a literal value. Referrals are not followed. No call waits without bound: the
// connection and the bind give up after 5 s, a result after the time-out given to
// trelvik_ldap_result. The password is never logged.
#include <sys/time.h>

extern "C" {

// A bound connection; null when there is none.
typedef struct trelvik_ldap_session* trelvik_ldap_handle;

// One record of a result: the entry's name (its first name attribute that has a value, cut to
// whole UTF-8 characters) and one of its numbers; an entry gives one record per number value, in
// the order of the number attributes. Numbers longer than 31 bytes are left out.
typedef struct trelvik_ldap_entry {
    char name[100];
    char number[32];
    struct trelvik_ldap_entry* next;
} trelvik_ldap_entry;

// Connects and binds; *handle is then the connection. 0 when bound; otherwise the LDAP result
// code (-1 for settings that name no server) and *handle is null. A handle already there is kept
// and reported as bound.
int trelvik_ldap_bind(trelvik_ldap_handle* handle);

// Starts a search for `key` under the base; *msgid then names it. Non-zero when started; 0 for no
// connection, a null key, no usable number attribute or a search the client refused (a filter that
// does not parse, say).
int trelvik_ldap_search(trelvik_ldap_handle* handle, int* msgid, const char* key);

// Waits at most `timeout` (null: 15 s) for the whole result of search `msgid`, then *chain holds
// its records in the server's order (null for none). Non-zero when the result arrived; 0 when it
// did not in time (the search is abandoned), when the server answered with an error or the
// connection failed. At most the configured maximum of records is kept; the rest is abandoned.
int trelvik_ldap_result(trelvik_ldap_handle* handle, int msgid, struct timeval* timeout, trelvik_ldap_entry** chain);

// Frees a chain from trelvik_ldap_result; null is ignored.
void trelvik_ldap_memfree(trelvik_ldap_entry* chain);

// Unbinds and frees the connection; *handle is null afterwards. 0 on success, also for no handle.
int trelvik_ldap_ubind(trelvik_ldap_handle* handle);

}  // extern "C"
