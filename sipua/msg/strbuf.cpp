// Growable text buffer of the library's writers, allocated through the library's hooks.
#include "msg/strbuf.h"

#include <cstring>

#include "msg/records.h"
#include "msg/util.h"

namespace {

// Makes room for extra bytes and the closing 0. An empty buffer asked for 100 bytes needs 101, so
// the capacity goes from 64 to 128.
bool reserve(core_strbuf_t* sb, size_t extra) {
    if (sb->failed) return false;
    if (sb->length + extra + 1 <= sb->capacity) return true;
    // The floor of 64 also keeps the doubling below from looping forever on a capacity of 0.
    size_t capacity = sb->capacity < 64 ? 64 : sb->capacity;
    while (capacity < sb->length + extra + 1) capacity *= 2;
    auto* grown = static_cast<char*>(core_util_realloc(sb->data, capacity));
    // sb->data keeps the old pointer here, so core_strbuf_discard can still release it.
    if (grown == nullptr) {
        sb->failed = true;
        sb->capacity = 0;  // every later append takes the slow path and stops there
        return false;
    }
    // A buffer that was never appended to thereby becomes a valid empty string.
    grown[sb->length] = '\0';
    sb->data = grown;
    sb->capacity = capacity;
    return true;
}

bool is_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool core_strbuf_grow(core_strbuf_t* sb, size_t extra) { return reserve(sb, extra); }

// The inner loop has no test for the closing 0 and relies on keep[0] being false; a set that kept
// it would run past the text.
void core_strbuf_append_escaped_set(core_strbuf_t* sb, const char* text, const core_escape_set_t& set) {
    static const char kHex[] = "0123456789ABCDEF";
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != '\0') {
        // The run of bytes written as they are goes in at once.
        const unsigned char* run = p;
        while (set.keep[*p]) ++p;
        if (p > run) core_strbuf_append_n(sb, reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        if (*p == '\0') break;
        // The byte is unsigned, so values above 127 index kHex correctly: 0xC3 becomes %C3.
        const char escaped[3] = {'%', kHex[*p >> 4], kHex[*p & 0xF]};
        core_strbuf_append_n(sb, escaped, 3);
        ++p;
    }
}

// The scan must test for 0 before strchr, which also finds the terminator of allowed and would let
// the run go past the end.
void core_strbuf_append_escaped(core_strbuf_t* sb, const char* text, const char* allowed) {
    static const char kHex[] = "0123456789ABCDEF";
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != '\0') {
        // The run of bytes written as they are goes in at once.
        const unsigned char* run = p;
        while (*p != '\0' && (is_alnum(*p) || std::strchr(allowed, *p) != nullptr)) ++p;
        if (p > run) core_strbuf_append_n(sb, reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        if (*p == '\0') break;
        const char escaped[3] = {'%', kHex[*p >> 4], kHex[*p & 0xF]};
        core_strbuf_append_n(sb, escaped, 3);
        ++p;
    }
}

// Names and values go out without escaping, unlike the parameters in core_uri_write.
void core_strbuf_append_params(core_strbuf_t* sb, const core_list_t* params) {
    for (const core_list_node_t* node = params->first; node != nullptr; node = node->next) {
        const auto* param = static_cast<const core_uri_param_t*>(node->element);
        core_strbuf_append_char(sb, ';');
        core_strbuf_append(sb, param->name);
        if (param->value != nullptr) {
            core_strbuf_append_char(sb, '=');
            core_strbuf_append(sb, param->value);
        }
    }
}

int core_strbuf_finish(core_strbuf_t* sb, char** out) {
    // Asking for 0 extra bytes gives an unused buffer its block and also catches an earlier
    // failure.
    if (!reserve(sb, 0)) {
        core_strbuf_discard(sb);
        *out = nullptr;
        return CORE_NO_MEMORY;
    }
    *out = sb->data;
    // The caller now owns the block, so a later discard must not find it here.
    sb->data = nullptr;
    sb->length = sb->capacity = 0;
    return CORE_SUCCESS;
}

void core_strbuf_discard(core_strbuf_t* sb) {
    core_util_free(sb->data);
    sb->data = nullptr;
    sb->length = sb->capacity = 0;
}
