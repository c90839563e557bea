// Growable text buffer of the library's writers, allocated through the library's hooks.
#include "msg/strbuf.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "msg/records.h"
#include "msg/util.h"

namespace {

bool reserve(core_strbuf_t* sb, size_t extra) {
    if (sb->failed) return false;
    if (sb->length + extra + 1 <= sb->capacity) return true;
    size_t capacity = sb->capacity < 64 ? 64 : sb->capacity;
    while (capacity < sb->length + extra + 1) capacity *= 2;
    auto* grown = static_cast<char*>(core_util_realloc(sb->data, capacity));
    if (grown == nullptr) {
        sb->failed = true;
        sb->capacity = 0;  // every later append takes the slow path and stops there
        return false;
    }
    grown[sb->length] = '\0';
    sb->data = grown;
    sb->capacity = capacity;
    return true;
}

bool is_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool core_strbuf_grow(core_strbuf_t* sb, size_t extra) { return reserve(sb, extra); }

// The copy sixteen bytes at a time reads up to fifteen bytes past the text's 0, never across a
// page; the sanitizers would take that for a fault, so they get the plain copy.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define STRBUF_PLAIN_COPY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define STRBUF_PLAIN_COPY 1
#endif
#endif

void core_strbuf_append_text(core_strbuf_t* sb, const char* text) {
#if defined(__SSE2__) && !defined(STRBUF_PLAIN_COPY)
    // Sixteen bytes at a time while the buffer has room for them, the 0 going in with the last.
    constexpr uintptr_t kPage = 4096;
    size_t length = sb->length;
    const size_t start = length;
    while (length + 16 < sb->capacity && (reinterpret_cast<uintptr_t>(text) & (kPage - 1)) <= kPage - 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sb->data + length), bytes);
        const auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
        if (zeros != 0) {
            sb->length = length + static_cast<size_t>(__builtin_ctz(zeros));
            return;
        }
        text += 16;
        length += 16;
    }
    if (length != start) {
        sb->length = length;
        sb->data[length] = '\0';
    }
#endif
    core_strbuf_append_n(sb, text, std::strlen(text));
}

void core_strbuf_append_escaped_set(core_strbuf_t* sb, const char* text, const core_escape_set_t& set) {
    static const char kHex[] = "0123456789ABCDEF";
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != '\0') {
        // The run of bytes written as they are goes in at once.
        const unsigned char* run = p;
        while (set.keep[*p]) ++p;
        if (p > run) core_strbuf_append_n(sb, reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        if (*p == '\0') break;
        const char escaped[3] = {'%', kHex[*p >> 4], kHex[*p & 0xF]};
        core_strbuf_append_n(sb, escaped, 3);
        ++p;
    }
}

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
    if (!reserve(sb, 0)) {
        core_strbuf_discard(sb);
        *out = nullptr;
        return CORE_NO_MEMORY;
    }
    *out = sb->data;
    sb->data = nullptr;
    sb->length = sb->capacity = 0;
    return CORE_SUCCESS;
}

void core_strbuf_discard(core_strbuf_t* sb) {
    core_util_free(sb->data);
    sb->data = nullptr;
    sb->length = sb->capacity = 0;
}
