// Reading one "name=value" parameter out of a header text (see sipua_util.h).
#include <cstring>
#include <strings.h>

#include "msg/records.h"
#include "ua/core/sipua_util.h"

namespace {

// Finds a parameter by name, or takes the header's own leading value when the name is null, then
// trims blanks and one pair of quotes and copies the rest out. The output is emptied before the
// search, so a failed search leaves an empty text.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The character after "name" and its "=" (blanks allowed around the "="), or NULL.
const char* value_after(const char* header, const char* name) {
    if (name[0] == '\0') return nullptr;
    const size_t length = std::strlen(name);
    for (const char* at = header; *at != '\0'; ++at) {
        // The name must start the text or follow a ";" or blank, so "tag" is not found inside
        // "xtag=1".
        if (at != header && at[-1] != ';' && !is_blank(at[-1])) continue;
        if (strncasecmp(at, name, length) != 0) continue;
        const char* rest = at + length;
        while (is_blank(*rest)) ++rest;
        if (*rest == '=') return rest + 1;
    }
    return nullptr;
}

}  // namespace

int sipua_util_get_param_value(const char* header, const char* name, char* out, int size) {
    if (header == nullptr || out == nullptr || size < 1) return CORE_BAD_PARAMETER;
    out[0] = '\0';
    const char* value = name != nullptr ? value_after(header, name) : header;
    if (value == nullptr) return CORE_NOT_FOUND;
    while (is_blank(*value)) ++value;
    const char* end = std::strchr(value, ';');
    if (end == nullptr) end = value + std::strlen(value);
    while (end > value && is_blank(end[-1])) --end;
    // The length test keeps a single quote character from serving as both ends; an empty quoted
    // value ends as not found.
    if (end - value >= 2 && *value == '"' && end[-1] == '"') {
        ++value;
        --end;
    }
    if (end == value) return CORE_NOT_FOUND;
    size_t length = static_cast<size_t>(end - value);
    // Too long a value is cut to size - 1 characters and still counts as success.
    if (length > static_cast<size_t>(size - 1)) length = static_cast<size_t>(size - 1);
    std::memcpy(out, value, length);
    out[length] = '\0';
    return 0;
}
