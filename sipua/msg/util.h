#pragma once
// String, token and random helpers shared by the message library, the SDP code and the stack.
// Every allocation of the library goes through the hooks set with core_util_set_allocators;
// without hooks, what the parser makes comes from the message arena (msg/arena.h), and
// core_util_free and core_util_realloc take blocks of either.
#include <cstddef>
#include <cstdint>

using core_alloc_hook_t = void* (*)(size_t size);
using core_realloc_hook_t = void* (*)(void* block, size_t size);
using core_free_hook_t = void (*)(void* block);

// Replaces the three allocation hooks; a NULL hook means the platform function.
void core_util_set_allocators(core_alloc_hook_t alloc, core_realloc_hook_t realloc, core_free_hook_t release);
// Whether an allocation hook is installed (the arena is then left alone).
bool core_util_has_hooks();
void* core_util_malloc(size_t size);
// A zeroed block; without an allocation hook the platform's calloc, whose large blocks stay
// untouched (no resident memory) until written.
void* core_util_calloc(size_t size);
void* core_util_realloc(void* block, size_t size);
void core_util_free(void* block);

char* core_util_strncpy(char* dest, const char* src, size_t n);
char* core_util_strdup(const char* text);
char* core_util_strcpy_end(char* dest, const char* src);
char* core_util_strncpy_end(char* dest, const char* src, size_t n);
char* core_util_str_append(char** buffer, size_t* capacity, char* pos, const char* text);
char* core_util_clrncpy(char* dest, const char* src, size_t n);
int core_util_clrspace(char* text);
int core_util_tolower(char* text);
int core_util_strcasecmp(const char* a, const char* b);
int core_util_strncasecmp(const char* a, const char* b, size_t n);
const char* core_util_strcasestr(const char* haystack, const char* needle);
const char* core_util_strchr_before(const char* text, int c, int stop);
int core_util_atoi(const char* text);
int core_util_set_next_token(char** token, const char* text, int delimiter, const char** next);
const char* core_util_quote_find(const char* text);
char* core_util_enquote(const char* text);
void core_util_dequote(char* text);
char* core_util_strdup_unquoted(const char* text);
uint32_t core_util_hash(const char* text);
int core_util_random_number();
int core_util_usleep(long microseconds);

// Copy of the n bytes at text with a terminating 0; NULL when memory fails.
char* core_util_strndup(const char* text, size_t n);
// Copy of [begin, end) without leading and trailing space, tab, CR and LF.
char* core_util_strdup_trimmed(const char* begin, const char* end);
// Copy of an optional text into *copy (NULL stays NULL); false when memory fails.
bool core_util_copy_optional(const char* source, char** copy);
// True for space, tab, CR and LF.
inline bool core_util_is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool core_util_is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
// Value of a hexadecimal digit, -1 for any other character.
int core_util_hex_value(char c);
// First c in [begin, end), or NULL.
inline const char* core_util_find(const char* begin, const char* end, char c) {
    if (begin >= end) return nullptr;
    return static_cast<const char*>(__builtin_memchr(begin, c, static_cast<size_t>(end - begin)));
}
