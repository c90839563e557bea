// ReplaceStr: the capped in-place replacement.
#include "ReplaceStr.h"

#include <cstring>

// Builds the result in a local buffer and copies it over text only at the end, so every -1 path
// leaves text as it was.
int ReplaceStr(char* text, const char* pattern, const char* replacement) {
    if (text == nullptr || pattern == nullptr || replacement == nullptr || pattern[0] == '\0') return -1;
    const std::size_t patternLength = std::strlen(pattern);
    const std::size_t replacementLength = std::strlen(replacement);
    char work[kReplaceStrSize];
    std::size_t used = 0;
    bool replaced = false;
    // Appends n bytes to the work buffer; false when they would not fit with the final null.
    const auto append = [&](const char* bytes, std::size_t n) {
        // One byte stays free for the final null: with 500 used, 11 more fit and 12 are refused.
        if (used + n >= kReplaceStrSize) return false;
        std::memcpy(work + used, bytes, n);
        used += n;
        return true;
    };
    for (const char* rest = text;;) {
        const char* hit = std::strstr(rest, pattern);
        if (hit == nullptr) {
            if (!append(rest, std::strlen(rest))) return -1;
            break;
        }
        if (!append(rest, static_cast<std::size_t>(hit - rest)) || !append(replacement, replacementLength)) return -1;
        replaced = true;
        // Continues behind the match in the source, so inserted text is never searched: replacing
        // "a" by "aa" ends.
        rest = hit + patternLength;
    }
    if (!replaced) return -1;
    work[used] = '\0';
    std::memcpy(text, work, used + 1);
    return 0;
}
