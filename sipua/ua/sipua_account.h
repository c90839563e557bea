#pragma once
// User-agent core utilities that the message library and the stack call.
// Answers come from the calling thread's line context; a thread without one reads the
// account-less answers (T1 500 ms, T2 4000 ms, T4 5000 ms, no matching server). Tests can
// force answers through the setters at the end.

struct core_message_t;

// SIP timer in milliseconds: 1 for T1, 2 for T2, 4 for T4; 500 for any other argument.
int sipua_util_get_timer_value(int which);

// Device family code 0..8, set once at start-up.
extern int sipua_phone_type;

// Index 0..2 of the registrar entry that the message names (a response by its To host, then its
// From host; a request by From, request-URI, then To); -1 when none.
int sipua_util_get_server_index(const core_message_t* message);

// Address family (2 or 10) configured for registrar entry 0..2; -1 without line context or for
// a negative index.
int sipua_util_get_server_family(int server_index);

// Per-thread timer values in milliseconds (0 keeps the account's value); tests only.
void sipua_util_set_thread_timer_values(int t1, int t2, int t4);
// The answer of sipua_util_get_server_index for every message (-1 for none) until cleared;
// tests only.
void sipua_util_set_server_index(int index);
// The answer of sipua_util_get_server_family for every server (-1 for none) until cleared;
// tests only.
void sipua_util_set_server_family(int family);
// Back to the line context's answers for both; tests only.
void sipua_util_clear_server_answers();
