// Shared utilities of the user-agent core: the line context, compact names, text search.
#include "ua/core/sipua_util.h"

#include <strings.h>

#include <cstring>

#include "stack/context/ecore_context.h"

const LineContext* sipua_util_line_context() {
    const ecore_context_t* context = ecore_context_bound();
    return context != nullptr ? context->line_context : nullptr;
}

int sipua_util_is_compact_header() {
    // A thread without a stack instance (the main thread, a tool) writes long names.
    const ecore_context_t* context = ecore_context_bound();
    return context != nullptr && context->options2.compact_header != 0 ? 1 : 0;
}

int sipua_util_listen_adaptive() { return sipua_cfg_get_listen_adaptive(); }

const char* sipua_util_strcasestr(const char* text, const char* word) {
    if (text == nullptr || word == nullptr) return nullptr;
    const std::size_t length = std::strlen(word);
    for (const char* at = text;; ++at) {
        if (strncasecmp(at, word, length) == 0) return at;
        if (*at == '\0') return nullptr;
    }
}
