#pragma once
// Growable text buffer for the writers of the library; allocates through the library's hooks.
// After an allocation failure further appends do nothing and core_strbuf_finish reports -4.
#include <cstddef>

struct core_strbuf_t {
    char* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    bool failed = false;
};

void core_strbuf_append_n(core_strbuf_t* sb, const char* text, size_t n);
void core_strbuf_append(core_strbuf_t* sb, const char* text);
void core_strbuf_append_char(core_strbuf_t* sb, char c);
// Appends text with every byte that is not a letter, digit or in allowed written as %XX.
void core_strbuf_append_escaped(core_strbuf_t* sb, const char* text, const char* allowed);
// Appends ";name=value" or ";name" for every parameter of a core_uri_param_t list.
struct core_list_t;
void core_strbuf_append_params(core_strbuf_t* sb, const core_list_t* params);
// Hands the text to *out (0), or frees it and gives -4 after a failure.
int core_strbuf_finish(core_strbuf_t* sb, char** out);
void core_strbuf_discard(core_strbuf_t* sb);
