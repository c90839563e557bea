// Reading Content-Type and Content-Disposition values: media type and parameters.
#include <cctype>
#include <string>

#include "ccgi_internal.h"

namespace {

// Takes header values apart into a lower-case media type and single named parameters. media_type
// looks only at the text before the first ';', while header_parameter walks the pieces after it
// and compares their names through lower. Neither keeps any state between calls.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

namespace ccgi {

std::string media_type(const char* content_type) {
    if (content_type == nullptr) return "";
    std::string type;
    for (const char* p = content_type; *p != '\0' && *p != ';'; ++p) {
        // Blanks are dropped wherever they stand, so "Text / HTML; a=b" gives "text/html".
        if (!is_blank(*p)) type += *p;
    }
    return lower(type);
}

std::string header_parameter(const std::string& value, const std::string& name, bool* found) {
    *found = false;
    std::size_t at = value.find(';');
    while (at != std::string::npos && at < value.size()) {
        ++at;  // past ';'
        while (at < value.size() && is_blank(value[at])) ++at;
        const std::size_t name_end = value.find_first_of("=;", at);
        std::string key = value.substr(at, name_end == std::string::npos ? std::string::npos : name_end - at);
        while (!key.empty() && is_blank(key.back())) key.pop_back();
        // A piece without '=' is no parameter; with no ';' left either, at becomes npos and the
        // loop ends.
        if (name_end == std::string::npos || value[name_end] == ';') {
            at = name_end;
            continue;
        }
        std::size_t pos = name_end + 1;
        while (pos < value.size() && is_blank(value[pos])) ++pos;
        std::string text;
        if (pos < value.size() && value[pos] == '"') {
            for (++pos; pos < value.size() && value[pos] != '"'; ++pos) {
                if (value[pos] == '\\' && pos + 1 < value.size()) ++pos;
                text += value[pos];
            }
            // The search starts at the closing quote, so a ';' inside the quotes does not split
            // the value. An unclosed quote takes the rest of the text.
            at = value.find(';', pos);
        } else {
            const std::size_t end = value.find(';', pos);
            text = value.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            while (!text.empty() && is_blank(text.back())) text.pop_back();
            at = end;
        }
        // Only the key is lowered, so callers must pass name in lower case. The first match wins.
        if (lower(key) == name) {
            *found = true;
            return text;
        }
    }
    return "";
}

}  // namespace ccgi
