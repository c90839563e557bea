// SIP URIs (other schemes held as opaque text) and generic ;name=value parameters.
#include "msg/uri.h"

#include <array>
#include <cstring>

#include "msg/alloc.h"
#include "msg/core_msg_services.h"
#include "msg/strbuf.h"
#include "msg/util.h"
#include "msg/views.h"
#include "msg/writers.h"

namespace {

// The user set may hold ';' and '?' because find_layout looks for '@' before it looks for either.
// '@' and ':' are absent and so get escaped, which keeps a written user name from being split when
// it is parsed again.
constexpr char kUserSet[] = "-_.!~*'()&=+$,;?/";
constexpr char kUserSetWithPound[] = "-_.!~*'()&=+$,;?/#";
constexpr char kPasswordSet[] = "-_.!~*'()&=+$,";
// ';', '=' and '?' are absent because parse_params splits on the first two and a '?' would end the
// parameters.
constexpr char kParamSet[] = "-_.!~*'()[]/:&+$";
// '&' and '=' are absent because parse_headers splits on them; '?' can stay, since the headers
// start at the first one and run to the end.
constexpr char kHeaderSet[] = "-_.!~*'()[]/?:+$";

// The tables are built at compile time, so writing a URI costs one lookup per byte and not a
// search through the set.
constexpr core_escape_set_t kUser = core_escape_set(kUserSet);
constexpr core_escape_set_t kUserWithPound = core_escape_set(kUserSetWithPound);
constexpr core_escape_set_t kPassword = core_escape_set(kPasswordSet);
constexpr core_escape_set_t kParam = core_escape_set(kParamSet);
constexpr core_escape_set_t kHeader = core_escape_set(kHeaderSet);

// The setting is read on each call, so a change applies from the next URI written.
const core_escape_set_t& user_set() { return sipua_cfg_use_23_as_pound() == 1 ? kUserWithPound : kUser; }

// A copy of [begin, end) with its escapes undone; NULL when memory fails.
char* dup_escaped(const char* begin, const char* end) {
    // Unescaping works in place on the copy, which is always large enough because an escape
    // shrinks to one byte at most.
    char* copy = msg_strndup(begin, static_cast<size_t>(end - begin));
    if (copy != nullptr) core_uri_unescape(copy);
    return copy;
}

// The text of [begin, end) with its escapes undone: a copy when it holds one, else the text as
// it stands; NULL when memory fails.
char* dup_unescaped(const char* begin, const char* end) {
    if (core_util_find(begin, end, '%') == nullptr) return msg_text(begin, end);
    return dup_escaped(begin, end);
}

// The same for a parameter's name or value, whose blanks around are dropped after unescaping.
char* dup_unescaped_trimmed(const char* begin, const char* end) {
    // Trimming has to follow unescaping, or a blank written as %20 at either end would survive:
    // "%20a" must give "a".
    if (core_util_find(begin, end, '%') == nullptr) return msg_text_trimmed(begin, end);
    char* copy = dup_unescaped(begin, end);
    if (copy != nullptr) core_util_clrspace(copy);
    return copy;
}

// The "?name=value&..." headers of [text, end), text at the question mark.
int parse_headers(core_uri_t* uri, const char* text, const char* end) {
    const char* element = text + 1;
    // With <= a trailing '&' still yields one empty element, which is a syntax error. In "?a=1&"
    // the header a is already in the list when the error is returned, and it stays there.
    while (element <= end) {
        const char* next = core_util_find(element, end, '&');
        if (next == nullptr) next = end;
        const char* equal = core_util_find(element, next, '=');
        // A header needs both '=' and a value, so "?a" and "?a=" are rejected.
        if (equal == nullptr || equal + 1 == next) return CORE_SYNTAX_ERROR;
        char* name = dup_unescaped_trimmed(element, equal);
        char* value = name == nullptr ? nullptr : dup_unescaped_trimmed(equal + 1, next);
        if (value == nullptr) {
            msg_free(name);
            return CORE_NO_MEMORY;
        }
        // The call takes over name and value even when it fails, so they must not be freed here.
        int rc = core_uri_param_add_trimmed(&uri->headers, name, value);
        if (rc != 0) return rc;
        element = next + 1;
    }
    return CORE_SUCCESS;
}

// The ";name[=value]" parameters of [text, end), text at the first semicolon.
int parse_params(core_uri_t* uri, const char* text, const char* end) {
    const char* element = text + 1;
    while (element <= end) {
        const char* next = core_util_find(element, end, ';');
        if (next == nullptr) next = end;
        const char* equal = core_util_find(element, next, '=');
        const char* name_end = equal == nullptr ? next : equal;
        // Rejects an empty name, as in ";;" or ";=x", and an '=' with nothing after it. ";lr" is
        // fine.
        if (name_end == element || (equal != nullptr && equal + 1 == next)) return CORE_SYNTAX_ERROR;
        char* name = dup_unescaped_trimmed(element, name_end);
        if (name == nullptr) return CORE_NO_MEMORY;
        // A null value marks a parameter without '=', and core_uri_write then leaves the '=' out.
        char* value = nullptr;
        if (equal != nullptr) {
            value = dup_unescaped_trimmed(equal + 1, next);
            if (value == nullptr) {
                msg_free(name);
                return CORE_NO_MEMORY;
            }
        }
        int rc = core_uri_param_add_trimmed(&uri->params, name, value);
        if (rc != 0) return rc;
        element = next + 1;
    }
    return CORE_SUCCESS;
}

}  // namespace

int core_uri_init(core_uri_t** uri) {
    *uri = static_cast<core_uri_t*>(msg_malloc(sizeof(core_uri_t)));
    if (*uri == nullptr) return CORE_NO_MEMORY;
    // Zeroing leaves all text parts null and both lists empty, which parsing and core_uri_free
    // rely on when a URI is filled only in part.
    std::memset(*uri, 0, sizeof **uri);
    return CORE_SUCCESS;
}

// Decodes in place: "a%40b" becomes "a@b". If just the first digit is hex, it alone makes the byte
// and the next character is kept as text, so "%4z" gives byte 4 and then 'z'. If the first digit
// is not hex, as in "%zz", the text is cut at the '%'.
void core_uri_unescape(char* text) {
    char* out = text;
    const char* p = text;
    while (*p != '\0') {
        if (*p != '%') {
            *out++ = *p++;
            continue;
        }
        int high = p[1] == '\0' ? -1 : core_util_hex_value(p[1]);
        if (p[1] == '\0' || p[2] == '\0' || high < 0) break;  // malformed escape ends the text
        int low = core_util_hex_value(p[2]);
        int byte = low < 0 ? high : high * 16 + low;
        p += low < 0 ? 2 : 3;
        // %00 is dropped, since a 0 byte would end the string early.
        if (byte != 0) *out++ = static_cast<char>(byte);
    }
    *out = '\0';
}

// The text must start at the question mark, because the first character is skipped without being
// looked at.
int core_uri_parse_headers(core_uri_t* uri, const char* text) {
    return parse_headers(uri, text, text + std::strlen(text));
}

// The text must start at a semicolon, which is skipped unchecked. Elements read before a syntax
// error remain in uri->params.
int core_uri_parse_params(core_uri_t* uri, const char* text) {
    return parse_params(uri, text, text + std::strlen(text));
}

int core_uri_parse(core_uri_t* uri, const char* text) {
    if (text == nullptr) return CORE_BAD_PARAMETER;
    return core_uri_parse_range(uri, text, text + std::strlen(text));
}

namespace {

// Where the parts of a sip or sips URI lie, found in forward scans over [rest, end) before any
// text is cut: the user part up to the first '@', then the host part up to the first ';' or
// '?' after it.
struct uri_layout_t {
    const char* at = nullptr;         // the first '@'
    const char* password = nullptr;   // the first ':' before it
    bool user_escaped = false;        // a '%' in the user
    bool password_escaped = false;    // a '%' in the password
    const char* question = nullptr;   // the first '?' of the host part on
    const char* semicolon = nullptr;  // the first ';' before it
    const char* last_colon = nullptr;     // in the host part proper (before both)
    const char* last_bracket = nullptr;   // the last ']' there
    const char* first_bracket = nullptr;  // the first ']' there
};

// The bytes the scans stop at.
constexpr auto kLayoutBytes = [] {
    std::array<bool, 256> bytes{};
    // Each character that find_layout tests for must be listed here, or its scans will skip over
    // it.
    for (unsigned char c : {'@', ':', '%', '?', ';', ']'}) bytes[c] = true;
    return bytes;
}();

// For "alice:pw@host:5060;lr?x=1" the first loop sets password to the ':' before "pw" and stops at
// '@'. The second sets last_colon before "5060", then semicolon, and stops at '?'. Nothing is
// copied, so the pointers are valid just as long as the scanned text.
uri_layout_t find_layout(const char* rest, const char* end) {
    uri_layout_t layout;
    const char* first_percent = nullptr;
    const char* last_percent = nullptr;
    for (const char* p = rest; p < end; ++p) {
        const char c = *p;
        if (!kLayoutBytes[static_cast<unsigned char>(c)]) continue;
        if (c == '@') {
            layout.at = p;
            break;
        }
        // The first ':' ends the user name; later ones belong to the password.
        if (c == ':' && layout.password == nullptr) layout.password = p;
        if (c == '%') {
            if (first_percent == nullptr) first_percent = p;
            last_percent = p;
        }
    }
    if (layout.at != nullptr) {
        // Two pointers settle both flags: a first '%' before the end of the user name lies in the
        // user, and a last '%' after the ':' lies in the password.
        const char* user_end = layout.password != nullptr ? layout.password : layout.at;
        layout.user_escaped = first_percent != nullptr && first_percent < user_end;
        layout.password_escaped = layout.password != nullptr && last_percent != nullptr && last_percent > layout.password;
    } else {
        // Without an '@' there is no user part, so the ':' seen belongs to a port or an IPv6
        // address.
        layout.password = nullptr;
    }
    const char* p = layout.at != nullptr ? layout.at + 1 : rest;
    for (; p < end; ++p) {
        const char c = *p;
        if (!kLayoutBytes[static_cast<unsigned char>(c)]) continue;
        // The first '?' ends the scan, as what follows is header text that may hold any of the
        // other marks.
        if (c == '?') {
            layout.question = p;
            break;
        }
        // After the first ';' the '?' alone still matters. Colons and brackets inside parameters,
        // as in ";maddr=[::1]", must not be taken for the host's.
        if (layout.semicolon != nullptr) continue;
        if (c == ';') {
            layout.semicolon = p;
        } else if (c == ':') {
            layout.last_colon = p;
        } else if (c == ']') {
            if (layout.first_bracket == nullptr) layout.first_bracket = p;
            layout.last_bracket = p;
        }
    }
    return layout;
}

}  // namespace

// Expects a URI fresh from core_uri_init, since the parts are assigned without freeing older ones.
// On an error the parts read so far stay in it, and the caller still has to release it with
// core_uri_free.
int core_uri_parse_range(core_uri_t* uri, const char* text, const char* end) {
    if (text == nullptr || text >= end) return CORE_BAD_PARAMETER;
    const char* colon = text;
    while (colon < end && *colon != ':') ++colon;
    // The minimum of two characters also keeps the read of text[2] below inside the range, where
    // it is at worst the colon.
    if (colon == end || colon - text < 2) return CORE_SYNTAX_ERROR;
    // Setting bit 0x20 folds upper case to lower, so "SIP:" and "Sips:" match too.
    const bool sip = (text[0] | 0x20) == 's' && (text[1] | 0x20) == 'i' && (text[2] | 0x20) == 'p';  // sip, sips, sip...
    uri->scheme = msg_text(text, colon);
    if (uri->scheme == nullptr) return CORE_NO_MEMORY;
    const char* rest = colon + 1;
    // "tel:123" ends here with scheme "tel" and opaque "123"; host stays null, and core_uri_write
    // tells the two forms apart by opaque.
    if (!sip) {
        if (rest == end) return CORE_SYNTAX_ERROR;
        uri->opaque = msg_text(rest, end);
        return uri->opaque == nullptr ? CORE_NO_MEMORY : CORE_SUCCESS;
    }

    const uri_layout_t layout = find_layout(rest, end);
    const char* host_start = rest;
    if (layout.at != nullptr) {
        host_start = layout.at + 1;
        // An '@' right after the scheme, as in "sip:@host", is accepted and leaves username null.
        if (*rest != '@') {
            const char* password = layout.password;
            const char* user_end = password == nullptr ? layout.at : password;
            // Rejects an empty user before a password, "sip::pw@h", and an empty password,
            // "sip:u:@h".
            if (user_end == rest || (password != nullptr && password + 1 == layout.at)) return CORE_SYNTAX_ERROR;
            uri->username = layout.user_escaped ? dup_escaped(rest, user_end) : msg_text(rest, user_end);
            if (uri->username == nullptr) return CORE_NO_MEMORY;
            if (password != nullptr) {
                uri->password = layout.password_escaped ? dup_escaped(password + 1, layout.at)
                                                        : msg_text(password + 1, layout.at);
                if (uri->password == nullptr) return CORE_NO_MEMORY;
            }
        }
    }

    // Headers and parameters do not fail the URI: whatever they read stays.
    const char* host_end = end;
    if (layout.question != nullptr) {
        // Running out of memory is the one error passed on. "sip:h?a" still parses, with host "h"
        // and no headers.
        if (parse_headers(uri, layout.question, end) == CORE_NO_MEMORY) return CORE_NO_MEMORY;
        host_end = layout.question;
    }
    if (layout.semicolon != nullptr) {
        // Headers come before parameters because host_end must already be at the '?'; otherwise
        // the last parameter would swallow the headers.
        if (parse_params(uri, layout.semicolon, host_end) == CORE_NO_MEMORY) return CORE_NO_MEMORY;
        host_end = layout.semicolon;
    }
    // A port after the last ':' that no ']' follows.
    if (layout.last_colon != nullptr && (layout.last_bracket == nullptr || layout.last_colon > layout.last_bracket)) {
        // "[::1]:5060" has its last ':' after the ']' and gives port "5060", while the last ':' of
        // "[::1]" lies inside the brackets and gives none.
        uri->port = msg_text_trimmed(layout.last_colon + 1, host_end);
        if (uri->port == nullptr) return CORE_NO_MEMORY;
        size_t length = std::strlen(uri->port);
        // "sip:h:" fails here, because a colon after the host must be followed by 1 to 7
        // characters.
        if (length < 1 || length > 7) return CORE_SYNTAX_ERROR;
        host_end = layout.last_colon;
    }
    if (layout.first_bracket != nullptr) {
        // Steps back from the first ']' to its '[' without passing host_start. The brackets are
        // dropped, so "[::1]" is stored as "::1" and core_uri_write puts them back.
        const char* open = layout.first_bracket;
        while (open > host_start && *open != '[') --open;
        if (*open != '[') return CORE_SYNTAX_ERROR;
        host_start = open + 1;
        host_end = layout.first_bracket;
    }
    uri->host = msg_text_trimmed(host_start, host_end);
    if (uri->host == nullptr) return CORE_NO_MEMORY;
    // A host that is empty after trimming, as in "sip:user@", makes the whole URI a syntax error.
    return *uri->host == '\0' ? CORE_SYNTAX_ERROR : CORE_SUCCESS;
}

// core_uri_write does the formatting; this gives the result as a text of its own.
int core_uri_to_str(const core_uri_t* uri, char** text) { return core_write_to_text(uri, core_uri_write, text); }

// Success here says nothing about memory: a failed append is remembered in the buffer and reported
// by core_strbuf_finish. After an error return the buffer may already hold the start of the URI.
int core_uri_write(const core_uri_t* uri, core_strbuf_t* out) {
    if (uri == nullptr || (uri->host == nullptr && uri->opaque == nullptr)) return CORE_BAD_PARAMETER;
    core_strbuf_t& sb = *out;
    if (uri->opaque != nullptr) {
        // An opaque URI cannot be written without its scheme, whereas one with a host falls back
        // to "sip".
        if (uri->scheme == nullptr) return CORE_BAD_PARAMETER;
        core_strbuf_append(&sb, uri->scheme);
        core_strbuf_append_char(&sb, ':');
        core_strbuf_append(&sb, uri->opaque);
        return CORE_SUCCESS;
    }
    core_strbuf_append(&sb, uri->scheme != nullptr ? uri->scheme : "sip");
    core_strbuf_append_char(&sb, ':');
    // A password without a user name is not written, since the parser would refuse "sip::pw@h".
    if (uri->username != nullptr) {
        core_strbuf_append_escaped_set(&sb, uri->username, user_set());
        if (uri->password != nullptr) {
            core_strbuf_append_char(&sb, ':');
            core_strbuf_append_escaped_set(&sb, uri->password, kPassword);
        }
        core_strbuf_append_char(&sb, '@');
    }
    // A ':' in the stored host is taken as the sign of an IPv6 address. It needs brackets so that
    // its last group is not read back as a port.
    bool ipv6 = std::strchr(uri->host, ':') != nullptr;
    if (ipv6) core_strbuf_append_char(&sb, '[');
    core_strbuf_append(&sb, uri->host);
    if (ipv6) core_strbuf_append_char(&sb, ']');
    if (uri->port != nullptr) {
        core_strbuf_append_char(&sb, ':');
        core_strbuf_append(&sb, uri->port);
    }
    for (const core_list_node_t* node = uri->params.first; node != nullptr; node = node->next) {
        const auto* param = static_cast<const core_uri_param_t*>(node->element);
        core_strbuf_append_char(&sb, ';');
        core_strbuf_append_escaped_set(&sb, param->name, kParam);
        if (param->value != nullptr) {
            core_strbuf_append_char(&sb, '=');
            core_strbuf_append_escaped_set(&sb, param->value, kParam);
        }
    }
    char separator = '?';
    for (const core_list_node_t* node = uri->headers.first; node != nullptr; node = node->next) {
        const auto* header = static_cast<const core_uri_param_t*>(node->element);
        // "?name" alone would not parse. The parser never adds such a header, but
        // core_uri_param_add accepts a null value from its caller.
        if (header->value == nullptr) return CORE_SYNTAX_ERROR;
        core_strbuf_append_char(&sb, separator);
        core_strbuf_append_escaped_set(&sb, header->name, kHeader);
        core_strbuf_append_char(&sb, '=');
        core_strbuf_append_escaped_set(&sb, header->value, kHeader);
        // The first header follows '?' and later ones '&', which gives "?a=1&b=2".
        separator = '&';
    }
    return CORE_SUCCESS;
}

// The result need not parse back to the same URI: user "a@b" is written as "sip:a%40b@h" and then
// becomes "sip:a@b@h".
int core_uri_to_str_canonical(const core_uri_t* uri, char** text) {
    int rc = core_uri_to_str(uri, text);
    if (rc == CORE_SUCCESS) core_uri_unescape(*text);
    return rc;
}

// Also releases a URI left half filled by a failed parse or clone, whose unset parts are still
// null from core_uri_init.
void core_uri_free(core_uri_t* uri) {
    if (uri == nullptr) return;
    msg_free(uri->scheme);
    msg_free(uri->username);
    msg_free(uri->password);
    msg_free(uri->host);
    msg_free(uri->port);
    core_uri_param_free_list(&uri->params);
    core_uri_param_free_list(&uri->headers);
    msg_free(uri->opaque);
    msg_free(uri);
}

// Deep copy: texts and both lists are duplicated, so either URI can be changed or freed alone.
// *copy stays null unless everything succeeded.
int core_uri_clone(const core_uri_t* uri, core_uri_t** copy) {
    *copy = nullptr;
    if (uri == nullptr || (uri->host == nullptr && uri->opaque == nullptr)) return CORE_BAD_PARAMETER;
    core_uri_t* made = nullptr;
    int rc = core_uri_init(&made);
    if (rc != CORE_SUCCESS) return rc;
    if (!core_util_copy_optional(uri->scheme, &made->scheme) || !core_util_copy_optional(uri->username, &made->username) ||
        !core_util_copy_optional(uri->password, &made->password) || !core_util_copy_optional(uri->host, &made->host) ||
        !core_util_copy_optional(uri->port, &made->port) || !core_util_copy_optional(uri->opaque, &made->opaque)) {
        rc = CORE_NO_MEMORY;
    }
    // Each list is cloned only if the steps before it worked, which leaves a single cleanup below
    // for all failures.
    if (rc == CORE_SUCCESS)
        rc = core_list_clone_as(&uri->params, &made->params, core_uri_param_clone, core_uri_param_free);
    if (rc == CORE_SUCCESS)
        rc = core_list_clone_as(&uri->headers, &made->headers, core_uri_param_clone, core_uri_param_free);
    if (rc != CORE_SUCCESS) {
        core_uri_free(made);
        return rc;
    }
    *copy = made;
    return CORE_SUCCESS;
}

// The setters own the new text and free the one it replaces.
static void replace_part(char*& part, char* value) {
    // Passing back the pointer a getter returned must not free it, or the part would be left
    // pointing at released memory.
    if (part != value) msg_free(part);
    part = value;
}
void core_uri_set_scheme(core_uri_t* uri, char* scheme) {
    // With a null uri the text is neither stored nor freed and stays with the caller; the other
    // setters do the same.
    if (uri != nullptr) replace_part(uri->scheme, scheme);
}
void core_uri_set_username(core_uri_t* uri, char* username) {
    if (uri != nullptr) replace_part(uri->username, username);
}
void core_uri_set_password(core_uri_t* uri, char* password) {
    if (uri != nullptr) replace_part(uri->password, password);
}
void core_uri_set_host(core_uri_t* uri, char* host) {
    if (uri != nullptr) replace_part(uri->host, host);
}
void core_uri_set_port(core_uri_t* uri, char* port) {
    if (uri != nullptr) replace_part(uri->port, port);
}
// The getters lend the URI's own text. Do not free it, and do not use it after the part is
// replaced or the URI is freed.
char* core_uri_get_scheme(const core_uri_t* uri) { return uri == nullptr ? nullptr : uri->scheme; }
char* core_uri_get_username(const core_uri_t* uri) { return uri == nullptr ? nullptr : uri->username; }
char* core_uri_get_password(const core_uri_t* uri) { return uri == nullptr ? nullptr : uri->password; }
char* core_uri_get_host(const core_uri_t* uri) { return uri == nullptr ? nullptr : uri->host; }
char* core_uri_get_port(const core_uri_t* uri) { return uri == nullptr ? nullptr : uri->port; }

int core_uri_param_init(core_uri_param_t** param) {
    *param = static_cast<core_uri_param_t*>(msg_malloc(sizeof(core_uri_param_t)));
    if (*param == nullptr) return CORE_NO_MEMORY;
    (*param)->name = nullptr;
    (*param)->value = nullptr;
    return CORE_SUCCESS;
}

// Stores the pointers themselves and trims the texts in place, so both must be writable. Earlier
// values are not freed, so use it on a parameter that holds none.
void core_uri_param_set(core_uri_param_t* param, char* name, char* value) {
    param->name = name;
    param->value = value;
    core_util_clrspace(name);
    core_util_clrspace(value);
}

// Takes over both texts, whether the call succeeds or fails.
int core_uri_param_add(core_list_t* params, char* name, char* value) {
    core_util_clrspace(name);
    core_util_clrspace(value);
    return core_uri_param_add_trimmed(params, name, value);
}

// For texts already trimmed, as the parsers have them; saves scanning them again.
int core_uri_param_add_trimmed(core_list_t* params, char* name, char* value) {
    auto* param = static_cast<core_uri_param_t*>(msg_malloc(sizeof(core_uri_param_t)));
    if (param == nullptr) {
        // The parameter does not exist yet, so its texts have to be freed one by one.
        msg_free(name);
        msg_free(value);
        return CORE_NO_MEMORY;
    }
    param->name = name;
    param->value = value;
    if (core_list_add(params, param, -1) < 0) {
        // The parameter owns its texts by now, so freeing it releases all three blocks.
        core_uri_param_free(param);
        return CORE_NO_MEMORY;
    }
    return CORE_SUCCESS;
}

// Ignores case and returns the first match, so later duplicates are not reachable this way. The
// parameter still belongs to the list and must not be freed by the caller.
int core_uri_param_get_by_name(const core_list_t* params, const char* name, core_uri_param_t** param) {
    *param = nullptr;
    if (name == nullptr || *name == '\0') return CORE_BAD_PARAMETER;
    for (const core_list_node_t* node = params->first; node != nullptr; node = node->next) {
        auto* candidate = static_cast<core_uri_param_t*>(node->element);
        if (candidate->name != nullptr && core_util_strcasecmp(candidate->name, name) == 0) {
            *param = candidate;
            return CORE_SUCCESS;
        }
    }
    return -1;
}

void core_uri_param_free(core_uri_param_t* param) {
    if (param == nullptr) return;
    msg_free(param->name);
    msg_free(param->value);
    msg_free(param);
}

void core_uri_param_free_list(core_list_t* params) { core_list_free_as(params, core_uri_param_free); }

int core_uri_param_clone(const core_uri_param_t* param, core_uri_param_t** copy) {
    *copy = nullptr;
    // A parameter without a name is refused, which also fails the clone of a list or URI that
    // holds one.
    if (param == nullptr || param->name == nullptr) return CORE_BAD_PARAMETER;
    core_uri_param_t* made = nullptr;
    if (core_uri_param_init(&made) != CORE_SUCCESS) return CORE_NO_MEMORY;
    if (!core_util_copy_optional(param->name, &made->name) || !core_util_copy_optional(param->value, &made->value)) {
        core_uri_param_free(made);
        return CORE_NO_MEMORY;
    }
    *copy = made;
    return CORE_SUCCESS;
}

// The caller owns the returned text. With allowed "-", "a b-c" gives "a%20b-c".
char* core_uri_escape(const char* text, const char* allowed) {
    core_strbuf_t sb;
    core_strbuf_append_escaped(&sb, text, allowed);
    char* result = nullptr;
    // The status can be ignored, because a failure leaves result null and that is what the caller
    // sees.
    core_strbuf_finish(&sb, &result);
    return result;
}

// Uses the same characters as core_uri_write does for the user name, so a user escaped here
// matches one in a written URI.
char* core_uri_escape_userinfo(const char* text) {
    return core_uri_escape(text, sipua_cfg_use_23_as_pound() == 1 ? kUserSetWithPound : kUserSet);
}
// ';', '?' and '/' are escaped here but not in a user name, since the password set lacks them.
char* core_uri_escape_password(const char* text) { return core_uri_escape(text, kPasswordSet); }
char* core_uri_escape_param(const char* text) { return core_uri_escape(text, kParamSet); }
char* core_uri_escape_header(const char* text) { return core_uri_escape(text, kHeaderSet); }
