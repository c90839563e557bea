#pragma once
// Shared utilities of the SIP user-agent core.

// 1 when the calling thread's stack instance writes compact header names, else 0.
int sipua_util_is_compact_header();

// Next number of the process-wide call counter: 101 first, 101 again after 0xffffff00. The
// caller holds the phone lock.
int sipua_util_next_call_id();
// Lock and unlock the process-wide phone-context mutex.
void sipua_util_phone_lock();
void sipua_util_phone_unlock();

// The local address text of the family (2 IPv4, 10 IPv6) into out (size bytes with the
// terminator); 0, -1 when there is none.
int sipua_util_get_local_ip_by_family(int family, char* out, int size);
// Sets the answer of sipua_util_get_local_ip_by_family for the family (NULL: none); tests only,
// until the network interfaces are read.
void sipua_util_set_local_ip(int family, const char* address);

// The first place where `word` occurs in `text` ignoring case; null when it does not occur.
const char* sipua_util_strcasestr(const char* text, const char* word);
