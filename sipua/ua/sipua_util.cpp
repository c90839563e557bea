/*
 * Gives the fixed answer for long header names and searches a text for a word, ignoring case.
 */
#include "ua/sipua_util.h"

#include <strings.h>

#include <cstring>

int sipua_util_is_compact_header() {
    // Long header names until the account settings are read.
    return 0;
}

const char* sipua_util_strcasestr(const char* text, const char* word) {
    if (text == nullptr || word == nullptr) return nullptr;
    const std::size_t length = std::strlen(word);
    for (const char* at = text;; ++at) {
        // Compared before the end test, so an empty word matches even an empty text.
        if (strncasecmp(at, word, length) == 0) return at;
        if (*at == '\0') return nullptr;
    }
}
