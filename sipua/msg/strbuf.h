#pragma once
// Growable text buffer for the writers of the library; allocates through the library's hooks.
// After an allocation failure further appends do nothing and core_strbuf_finish reports -4.
#include <cstddef>
#include <cstring>

struct core_strbuf_t {
    char* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    bool failed = false;
};

// Grows the buffer for extra more bytes and the 0; false once an allocation failed.
bool core_strbuf_grow(core_strbuf_t* sb, size_t extra);

inline void core_strbuf_append_n(core_strbuf_t* sb, const char* text, size_t n) {
    if (sb->length + n + 1 > sb->capacity && !core_strbuf_grow(sb, n)) return;
    std::memcpy(sb->data + sb->length, text, n);
    sb->length += n;
    sb->data[sb->length] = '\0';
}

inline void core_strbuf_append(core_strbuf_t* sb, const char* text) { core_strbuf_append_n(sb, text, std::strlen(text)); }

inline void core_strbuf_append_char(core_strbuf_t* sb, char c) {
    if (sb->length + 2 > sb->capacity && !core_strbuf_grow(sb, 1)) return;
    sb->data[sb->length++] = c;
    sb->data[sb->length] = '\0';
}
// Appends text with every byte that is not a letter, digit or in allowed written as %XX.
void core_strbuf_append_escaped(core_strbuf_t* sb, const char* text, const char* allowed);

// The bytes written as they are: letters, digits and those of a set (0 never).
struct core_escape_set_t {
    bool keep[256];
};

constexpr core_escape_set_t core_escape_set(const char* allowed) {
    core_escape_set_t set{};
    for (int c = '0'; c <= '9'; ++c) set.keep[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) set.keep[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) set.keep[c] = true;
    for (const char* p = allowed; *p != '\0'; ++p) set.keep[static_cast<unsigned char>(*p)] = true;
    return set;
}

// core_strbuf_append_escaped with the set made before.
void core_strbuf_append_escaped_set(core_strbuf_t* sb, const char* text, const core_escape_set_t& set);
// Appends ";name=value" or ";name" for every parameter of a core_uri_param_t list.
struct core_list_t;
void core_strbuf_append_params(core_strbuf_t* sb, const core_list_t* params);
// Hands the text to *out (0), or frees it and gives -4 after a failure.
int core_strbuf_finish(core_strbuf_t* sb, char** out);
void core_strbuf_discard(core_strbuf_t* sb);
