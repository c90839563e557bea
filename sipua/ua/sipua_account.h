#pragma once
// User-agent core utilities that the message library and the stack call.
// For now no account contexts exist: every thread reads the account-less answers (T1 500 ms,
// T2 4000 ms, T4 5000 ms, no matching server, phone type 0). Tests steer them through the
// setters at the end; the account worker replaces these answers with the account's own.

struct core_message_t;

// SIP timer in milliseconds: 1 for T1, 2 for T2, 4 for T4; 500 for any other argument.
int sipua_util_get_timer_value(int which);

// Device family code 0..8, set once at start-up.
extern int sipua_phone_type;

// Index 0..2 of the account server that the message is for; -1 when none.
int sipua_util_get_server_index(const core_message_t* message);

// Address family (2 or 10) configured for the account server; -1 without an account context.
int sipua_util_get_server_family(int server_index);

// Per-thread timer values in milliseconds (0 keeps the account-less value); tests only.
void sipua_util_set_thread_timer_values(int t1, int t2, int t4);
// The answer of sipua_util_get_server_index for every message (-1 for none); tests only.
void sipua_util_set_server_index(int index);
// The answer of sipua_util_get_server_family for every server (-1 for none); tests only.
void sipua_util_set_server_family(int family);
