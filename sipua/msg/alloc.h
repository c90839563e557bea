#pragma once
// The library's allocation and release on its own hot paths (parsing, copying and freeing
// records): core_util_malloc, core_util_free and core_util_strndup, a missing block skipped.
#include <cstdlib>
#include <cstring>

#include "msg/arena.h"
#include "msg/util.h"

// The hooks of core_util_set_allocators; NULL: the platform's functions.
extern core_alloc_hook_t g_core_util_alloc_hook;
extern core_realloc_hook_t g_core_util_realloc_hook;
extern core_free_hook_t g_core_util_free_hook;

// Out of line, so that the code that frees, copies and parses records stays small.
inline void* msg_malloc(size_t size) { return core_util_malloc(size); }

// A missing text costs no call.
inline void msg_free(void* block) {
    if (block != nullptr) core_util_free(block);
}

inline char* msg_strndup(const char* text, size_t n) { return core_util_strndup(text, n); }
