#pragma once
// Per-account utilities that the stack calls (declared in stack/ecore_ua_services.h): SIP timer
// values, the phone type, the server index and family. Answers come from the calling thread's
// line context; a thread without one reads the account-less answers (T1 500 ms, T2 4000 ms, T4
// 5000 ms, no matching server). Tests can force answers through the setters below.
#include "stack/ecore_ua_services.h"

struct core_message_t;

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
