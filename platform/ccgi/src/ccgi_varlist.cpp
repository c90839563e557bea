// CGI variable lists: adding, decoding query and cookie texts, looking values up.
#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "ccgi_internal.h"

namespace ccgi {

// Stores named texts and fills them from single values, query texts, form bodies and cookies. Each
// of these ways ends in add_value, which enforces the limit on values and keeps an entry's pointer
// array in step with its texts. The public adding functions create the list on demand and return
// it, so the caller has to keep the returned pointer. Lookups hand out pointers into the list
// itself and copy nothing.
bool has_room(const CGI_varlist& list, int values) { return list.count + values <= CGI_MAX_VALUES; }

bool add_value(CGI_varlist& list, const char* name, const std::string& value) {
    // Checked before entries[name] can create an entry, so a refused value leaves no empty entry
    // behind; CGI_lookup relies on each entry having a value.
    if (name == nullptr || !has_room(list, 1)) return false;
    CGI_varlist::Entry& entry = list.entries[name];
    entry.values.push_back(value);
    // Takes off the closing null pointer before the new text goes in: {a, null} becomes {a, b,
    // null}.
    if (!entry.array.empty()) entry.array.pop_back();
    entry.array.push_back(entry.values.back().c_str());
    entry.array.push_back(nullptr);
    ++list.count;
    return true;
}

}  // namespace ccgi

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string url_decode(const char* text, std::size_t length) {
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < length && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            // "%2B" gives 2 * 16 + 11 = 43, a '+'. Skipping both digits means the decoded byte is
            // not looked at again, so it does not turn into a blank.
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Still null when the allocation fails, which is why callers test the result.
CGI_varlist* ensure(CGI_varlist* v) { return v != nullptr ? v : new (std::nothrow) CGI_varlist; }

std::string trimmed(const char* begin, const char* end) {
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
    return std::string(begin, end);
}

}  // namespace

namespace ccgi {

void decode_pairs(CGI_varlist& list, const char* text, std::size_t length) {
    const char* const stop = text + length;
    for (const char* piece = text; piece < stop;) {
        // memchr stays within the given length, as the text is passed with a count and not by its
        // terminator.
        const char* end = static_cast<const char*>(std::memchr(piece, '&', stop - piece));
        if (end == nullptr) end = stop;
        if (end > piece) {
            // The first '=' splits the piece, so "a=b=c" is the name "a" with the value "b=c".
            const char* equals = static_cast<const char*>(std::memchr(piece, '=', end - piece));
            const char* name_end = equals != nullptr ? equals : end;
            // Decoding comes after splitting, so an escaped "%26" or "%3D" ends up as data and
            // does not act as a separator.
            const std::string name = url_decode(piece, name_end - piece);
            const std::string value = equals != nullptr ? url_decode(equals + 1, end - equals - 1) : "";
            add_value(list, name.c_str(), value);
        }
        piece = end + 1;
    }
}

}  // namespace ccgi

extern "C" {

CGI_varlist* CGI_add_var(CGI_varlist* v, const char* name, const char* value) {
    // Returns before ensure, so a null name creates no list.
    if (name == nullptr) return v;
    v = ensure(v);
    if (v != nullptr) ccgi::add_value(*v, name, value != nullptr ? value : "");
    return v;
}

CGI_varlist* CGI_decode_query(CGI_varlist* v, const char* query) {
    if (query == nullptr) return v;
    v = ensure(v);
    if (v != nullptr) ccgi::decode_pairs(*v, query, std::strlen(query));
    return v;
}

CGI_varlist* CGI_get_cookie(CGI_varlist* v, const char* cookies) {
    if (cookies == nullptr) return v;
    v = ensure(v);
    if (v == nullptr) return v;
    for (const char* piece = cookies; *piece != '\0';) {
        const char* end = std::strchr(piece, ';');
        if (end == nullptr) end = piece + std::strlen(piece);
        const char* equals = static_cast<const char*>(std::memchr(piece, '=', end - piece));
        if (equals != nullptr) {
            const std::string name = trimmed(piece, equals);
            std::string value = trimmed(equals + 1, end);
            // The size test keeps a value of one lone quote from counting as both the opening and
            // the closing one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            if (!name.empty()) ccgi::add_value(*v, name.c_str(), value);
        }
        // Steps over a ';' but stays on the terminator, where the loop ends.
        piece = *end == ';' ? end + 1 : end;
    }
    return v;
}

const char* CGI_lookup(const CGI_varlist* v, const char* name) {
    const char** values = CGI_lookup_all(v, name);
    return values != nullptr ? values[0] : nullptr;
}

const char** CGI_lookup_all(const CGI_varlist* v, const char* name) {
    // The map search builds a std::string from name, which must not be null.
    if (v == nullptr || name == nullptr) return nullptr;
    const auto found = v->entries.find(name);
    if (found == v->entries.end()) return nullptr;
    // The cast only fits the public signature; the array still belongs to the list, and callers
    // must not free it.
    return const_cast<const char**>(found->second.array.data());
}

int CGI_count_values(const CGI_varlist* v) { return v != nullptr ? v->count : 0; }

void CGI_free_varlist(CGI_varlist* v) { delete v; }

}  // extern "C"
