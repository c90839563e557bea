#pragma once
// The user agent's call record as the stack sees it: the record stays opaque, and releasing it
// records which call was released.
#include "stack/ecore_ua_services.h"

struct sipua_call_ext_t;
struct ecore_call_t;

// The last call given to sipua_call_free_ext and how many were given, for the tests.
ecore_call_t* sipua_call_last_freed();
int sipua_call_freed_count();
// How often sipua_call_post_pending_msg ran, for the tests.
int sipua_call_pending_posts();
