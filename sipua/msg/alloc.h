#pragma once
// The library's allocation and release inlined for its own hot paths (parsing, copying and
// freeing records): the same as core_util_malloc, core_util_free and core_util_strndup.
#include <cstdlib>
#include <cstring>

#include "msg/arena.h"
#include "msg/util.h"

// The hooks of core_util_set_allocators; NULL: the platform's functions.
extern core_alloc_hook_t g_core_util_alloc_hook;
extern core_realloc_hook_t g_core_util_realloc_hook;
extern core_free_hook_t g_core_util_free_hook;

inline void* msg_malloc(size_t size) {
    if (g_core_util_alloc_hook != nullptr) return g_core_util_alloc_hook(size);
    void* block = msg_arena_alloc(size);
    return block != nullptr ? block : std::malloc(size);
}

inline void msg_free(void* block) {
    if (block == nullptr) return;
    if (msg_arena_owns(block))
        msg_arena_free(block);
    else if (g_core_util_free_hook != nullptr)
        g_core_util_free_hook(block);
    else
        std::free(block);
}

inline char* msg_strndup(const char* text, size_t n) {
    auto* copy = static_cast<char*>(msg_malloc(n + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}
