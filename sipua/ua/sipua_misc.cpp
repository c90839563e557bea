#include "ua/sipua_misc.h"

#include <cstring>
#include <string>

int sipua_misc_replace_all(char* text, std::size_t size, const char* pattern, const char* replacement) {
    if (text == nullptr || pattern == nullptr || replacement == nullptr || size == 0) return -1;
    if (text[0] == '\0' || pattern[0] == '\0') return -1;
    const std::string source(text, strnlen(text, size));
    const std::size_t pattern_length = std::strlen(pattern);
    std::string result;
    std::size_t from = 0;
    for (std::size_t at = source.find(pattern); at != std::string::npos; at = source.find(pattern, from)) {
        result.append(source, from, at - from).append(replacement);
        from = at + pattern_length;
    }
    result.append(source, from, std::string::npos);
    const std::size_t kept = result.size() < size ? result.size() : size - 1;
    std::memcpy(text, result.data(), kept);
    text[kept] = '\0';
    return 0;
}
