// The search filter: the escaped key in the configured number filter, and attribute lists.
#include <algorithm>
#include <cctype>

#include "dirquery_internal.h"

namespace dirquery {
namespace {

// A letter, then letters, digits or hyphens. The unsigned char matters because the <cctype>
// functions are undefined for negative values, which bytes above 0x7f can be as plain char.
bool is_keystring(const std::string& text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

bool is_numeric_oid(const std::string& text) {
    if (text.empty() || text.front() == '.' || text.back() == '.' || text.find("..") != std::string::npos) return false;
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; });
}

// An attribute description (RFC 4512): a name or a numeric OID, then ";option" parts.
bool is_attribute_description(const std::string& text) {
    size_t at = text.find(';');
    const std::string type = text.substr(0, at);
    if (!is_keystring(type) && !is_numeric_oid(type)) return false;
    // Each pass checks the part between two semicolons. For "cn;lang-en", `at` is 2, no further
    // semicolon follows, "lang-en" is checked and the loop ends. "cn;" is refused, as its option
    // is empty.
    while (at != std::string::npos) {
        const size_t next = text.find(';', at + 1);
        if (!is_keystring(text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1))) return false;
        at = next;
    }
    return true;
}

}  // namespace

// Replaces each character that has a meaning in a filter by a backslash and its two hex digits:
// '*' is 0x2a, so "12*" becomes "12\2a". Other bytes, UTF-8 sequences included, pass unchanged.
std::string escape_filter_value(std::string_view key) {
    static const char kHex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(key.size());
    for (char c : key) {
        if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0') {
            const auto byte = static_cast<unsigned char>(c);
            escaped += '\\';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0x0f];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::vector<std::string> parse_attributes(const std::string& list) {
    std::vector<std::string> names;
    size_t at = 0;
    while ((at = list.find_first_not_of(" \t,", at)) != std::string::npos) {
        const size_t end = list.find_first_of(" \t,", at);
        std::string name = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // build_filter puts these names into the filter unescaped, so this check is what keeps
        // parentheses and other filter syntax out of it.
        if (is_attribute_description(name)) {
            names.push_back(std::move(name));
        } else {
            DQ_LOG(LOGSINK_WARNING, "dirquery: \"%s\" is no attribute name, left out\n", name.c_str());
        }
        // After the last name this is npos, from which the next find_first_not_of finds nothing,
        // and the loop ends.
        at = end;
    }
    return names;
}

std::string build_filter(const Settings& settings, const char* key) {
    const std::string value = escape_filter_value(key ? key : "");
    std::string filter;
    if (!settings.number_filter.empty()) {
        // Only the template is scanned for "%", not the inserted value, so a "%" within the key
        // stays as it is. The number attributes play no part in the match here, but add_entry
        // still takes the records from them.
        for (char c : settings.number_filter) {
            if (c == '%') {
                filter += value;
            } else {
                filter += c;
            }
        }
        return filter;
    }
    // With the attributes "a" and "b" and the key "12" this gives "(|(a=12)(b=12))"; a single
    // attribute needs no "or" and gives "(a=12)". Without attributes the result is empty, which
    // trelvik_ldap_search refuses.
    for (const std::string& attr : settings.number_attrs) filter += "(" + attr + "=" + value + ")";
    if (settings.number_attrs.size() > 1) filter = "(|" + filter + ")";
    return filter;
}

}  // namespace dirquery
