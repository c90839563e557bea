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

struct core_message_t;
struct core_transaction_t;

// 1 when the text is a numeric IPv4 or IPv6 address, 0 otherwise (also for NULL).
int sipua_util_is_ip_address(const char* text);
// Rewrites a From or To host that names a configured server into the account's domain while
// the account is set to use its domain name; -1 when that setting is off (always, until the
// line context exists), 0 otherwise.
int sipua_util_replace_server_host(core_message_t* message);
// Restarts the time-out timer (B or F) of the transaction's client context at 64 x T1 and its
// retransmission timer (A or E) at T1 where that timer runs (unreliable transports).
void sipua_util_reset_transaction_timers(core_transaction_t* transaction);

// Copies the value of the parameter "name=value" in a header text into out, at most size - 1
// characters and always terminated: blanks after "=" are skipped, the value ends at ";" or at
// the end, and surrounding double quotes are removed. Names compare without case and only at
// the start of the text or after ";" or a blank. 0; -6 when the parameter is absent; -2 for a
// NULL text, name or out, or a size below 1.
int sipua_util_get_param_value(const char* header, const char* name, char* out, int size);
