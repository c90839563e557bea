// Name-address headers: From, To, Contact, Route and Record-Route over one record.
#include "msg/from.h"

#include <cstring>

#include "msg/alloc.h"
#include "msg/header.h"
#include "msg/header_ops.h"
#include "msg/strbuf.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/views.h"
#include "msg/writers.h"

namespace {

// A display name from [begin, end) with its %XX escapes undone so that it stays one safe line:
// a malformed escape is kept as written, decoded control bytes (tab excepted) and DEL become
// spaces, and in a quoted name (quotes included in the range) a decoded quote or backslash is
// stored backslash-escaped, so the quotes still enclose the whole name.
char* decode_display_name(const char* begin, const char* end, bool quoted) {
    // Without a percent sign there is nothing to undo, and the range is copied as it stands.
    if (core_util_find(begin, end, '%') == nullptr) return msg_text(begin, end);
    core_strbuf_t sb;
    const char* inner_begin = quoted ? begin + 1 : begin;
    const char* inner_end = quoted ? end - 1 : end;
    if (quoted) core_strbuf_append_char(&sb, '"');
    for (const char* p = inner_begin; p < inner_end; ++p) {
        // Both digits must lie inside the name, so a trailing "%4" stays as written and the
        // closing quote is never read as a digit. For "%41" high is 4 and low is 1, giving 4 * 16
        // + 1 = 65, the letter A.
        int high = p + 2 < inner_end && *p == '%' ? core_util_hex_value(p[1]) : -1;
        int low = high >= 0 ? core_util_hex_value(p[2]) : -1;
        if (low < 0) {
            core_strbuf_append_char(&sb, *p);
            continue;
        }
        auto byte = static_cast<unsigned char>(high * 16 + low);
        // Skips the two digits; the loop's own step passes the percent sign. Decoded bytes are not
        // looked at again, so "%2541" becomes "%41" and not "A".
        p += 2;
        // "%0D%0A" turns into two spaces. Decoded as they are, the two bytes would end the header
        // line when the name is written out.
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            core_strbuf_append_char(&sb, ' ');
        } else {
            // Only decoded bytes get a backslash, so "%22" becomes \" while escapes already
            // present in the name are not doubled.
            if (quoted && (byte == '"' || byte == '\\')) core_strbuf_append_char(&sb, '\\');
            core_strbuf_append_char(&sb, static_cast<char>(byte));
        }
    }
    if (quoted) core_strbuf_append_char(&sb, '"');
    char* name = nullptr;
    // name stays null when the text could not be built, and core_from_parse reports that as
    // CORE_NO_MEMORY.
    core_strbuf_finish(&sb, &name);
    return name;
}

int parse_url(core_from_t* from, const char* begin, const char* end) {
    // Five characters is the least accepted: "sip:a" goes on to the URI parser, "sip:" does not.
    if (end - begin < 5) return CORE_SYNTAX_ERROR;
    int rc = core_uri_init(&from->url);
    // If the URI cannot be parsed, from->url stays allocated in the record and is released by
    // core_from_free.
    return rc == CORE_SUCCESS ? core_uri_parse_range(from->url, begin, end) : rc;
}

// The value of the first parameter whose name begins with "tag" (case-sensitive); NULL when
// there is none or it has no value.
const char* tag_prefix_value(const core_from_t* from) {
    for (const core_list_node_t* node = from->params.first; node != nullptr; node = node->next) {
        const auto* param = static_cast<const core_uri_param_t*>(node->element);
        if (std::strncmp(param->name, "tag", 3) == 0) return param->value;
    }
    return nullptr;
}

}  // namespace

int core_from_init(core_from_t** from) { return core_record_alloc(from); }

// Splits the text into display name, URI and header parameters, in the forms "name" <uri>;params,
// name <uri>;params and uri;params. Needs a freshly made record, since the name and URI fields are
// overwritten without freeing what they held. On failure the record may be partly filled and the
// caller still has to free it.
int core_from_parse(core_from_t* from, const char* text) {
    if (from == nullptr || text == nullptr) return CORE_BAD_PARAMETER;
    const char* end = text + std::strlen(text);
    // Searches up to the end (not stopping at a 0: no cut lies ahead of them).
    const char* angle = core_util_find(text, end, '<');
    const char* close_angle = angle == nullptr ? nullptr : core_util_find(angle, end, '>');
    // An opening bracket without a closing one after it is refused before anything is stored.
    if (angle != nullptr && close_angle == nullptr) return CORE_SYNTAX_ERROR;
    // Only a quote before the '<' opens a display name.
    const char* quote = angle == nullptr ? nullptr : core_util_find(text, angle, '"');

    const char* url_begin = text;
    if (angle != nullptr && quote != nullptr && quote < angle) {
        const char* open = core_util_quote_find(text);
        if (open == nullptr) return CORE_SYNTAX_ERROR;
        const char* close = core_util_quote_find(open + 1);
        if (close == nullptr || angle < open) return CORE_SYNTAX_ERROR;
        // The first '<' may belong to the quoted name, so the search starts again after the
        // closing quote. In "a<b>" <sip:c@d> the first bracket is at offset 2, the closing quote
        // at 5 and the real bracket at 7, so the URI begins at 8.
        angle = core_util_find(close, end, '<');
        if (angle == nullptr) return CORE_SYNTAX_ERROR;
        close_angle = nullptr;  // searched again past the name
        // The range includes both quotes, and they remain part of the stored name.
        from->displayname = decode_display_name(open, close + 1, true);
        if (from->displayname == nullptr) return CORE_NO_MEMORY;
        url_begin = angle + 1;
    } else if (angle != nullptr) {
        const char* name_begin = text;
        const char* name_end = angle;
        while (name_begin < name_end && core_util_is_blank(*name_begin)) ++name_begin;
        while (name_end > name_begin && core_util_is_blank(name_end[-1])) --name_end;
        // With only blanks, or nothing, before the bracket, the display name stays null instead of
        // becoming an empty string.
        if (name_end > name_begin) {
            from->displayname = decode_display_name(name_begin, name_end, false);
            if (from->displayname == nullptr) return CORE_NO_MEMORY;
        }
        url_begin = angle + 1;
    }

    const char* url_end = end;
    const char* params = nullptr;
    if (angle != nullptr) {
        url_end = close_angle != nullptr ? close_angle : core_util_find(url_begin, end, '>');
        if (url_end == nullptr) return CORE_SYNTAX_ERROR;
        // Searched from the closing bracket on, so parameters inside the brackets stay with the
        // URI: in <sip:a@b;lr>;tag=1, lr belongs to the URI and tag=1 to the header.
        params = core_util_find(url_end, end, ';');
    } else {
        const char* at = core_util_find(url_begin, end, '@');
        // Without brackets, semicolons after the host count as header parameters. The search
        // starts at the '@' because a user part may contain semicolons itself: sip:a;x@b;tag=1
        // gives the URI sip:a;x@b and the parameter tag=1. With no '@' it starts at the beginning
        // of the text.
        params = core_util_find(at != nullptr ? at : url_begin, end, ';');
        if (params != nullptr) url_end = params;
    }
    if (params != nullptr) {
        // The range passed starts at the semicolon itself, not at the first name.
        int rc = core_generic_param_parse_range(&from->params, params, end);
        if (rc != CORE_SUCCESS) return rc;
    }
    return parse_url(from, url_begin, url_end);
}

int core_from_to_str(const core_from_t* from, char** text) { return core_write_to_text(from, core_from_write, text); }

// Writes the brackets even if the header was read without them, so that URI parameters and header
// parameters cannot run together: sip:a@b;tag=1 comes out as <sip:a@b>;tag=1. The display name is
// written as stored, with any quotes it has. An error can leave partial text in sb.
int core_from_write(const core_from_t* from, core_strbuf_t* sb) {
    if (from == nullptr || from->url == nullptr) return CORE_BAD_PARAMETER;
    if (from->displayname != nullptr) {
        core_strbuf_append(sb, from->displayname);
        core_strbuf_append_char(sb, ' ');
    }
    core_strbuf_append_char(sb, '<');
    int rc = core_uri_write(from->url, sb);
    if (rc != CORE_SUCCESS) return rc;
    core_strbuf_append_char(sb, '>');
    core_strbuf_append_params(sb, &from->params);
    return CORE_SUCCESS;
}

void core_from_free(core_from_t* from) {
    if (from == nullptr) return;
    msg_free(from->displayname);
    core_uri_free(from->url);
    // The parameter list is embedded in the record, unlike the header list of a body, so only its
    // contents need releasing.
    core_uri_param_free_list(&from->params);
    msg_free(from);
}

int core_from_clone(const core_from_t* from, core_from_t** copy) {
    *copy = nullptr;
    if (from == nullptr) return CORE_BAD_PARAMETER;
    core_from_t* made = nullptr;
    int rc = core_from_init(&made);
    if (rc != CORE_SUCCESS) return rc;
    if (!core_util_copy_optional(from->displayname, &made->displayname)) rc = CORE_NO_MEMORY;
    // A record without a URI can be cloned too, which the wildcard contact relies on.
    if (rc == CORE_SUCCESS && from->url != nullptr) rc = core_uri_clone(from->url, &made->url);
    if (rc == CORE_SUCCESS)
        rc = core_list_clone_as(&from->params, &made->params, core_uri_param_clone, core_uri_param_free);
    if (rc != CORE_SUCCESS) {
        core_from_free(made);
        return rc;
    }
    *copy = made;
    return CORE_SUCCESS;
}

char* core_from_get_displayname(const core_from_t* from) { return from == nullptr ? nullptr : from->displayname; }
// Stores the pointer itself and does not free the previous name. The record owns the new string
// from then on and core_from_free releases it with msg_free, so it must come from the matching
// allocator.
void core_from_set_displayname(core_from_t* from, char* name) { from->displayname = name; }
core_uri_t* core_from_get_url(const core_from_t* from) { return from == nullptr ? nullptr : from->url; }
// Ownership works as for the display name: the record keeps this URI and frees it with
// core_uri_free, while the previous one is left to the caller.
void core_from_set_url(core_from_t* from, core_uri_t* url) { from->url = url; }

// The parameter found still belongs to the record and must not be freed by the caller.
int core_from_param_get(const core_from_t* from, int position, core_uri_param_t** param) {
    *param = nullptr;
    if (from == nullptr) return CORE_BAD_PARAMETER;
    void* element = nullptr;
    int rc = core_list_get_at(&from->params, position, &element);
    *param = static_cast<core_uri_param_t*>(element);
    return rc;
}

// A loose comparison: 0 for a match, -1 for a difference. The host must be equal, case included,
// but user name and tag count only when both sides have one; display name and other parameters are
// ignored. So sip:h matches both sip:a@h and sip:b@h, which do not match each other, and the
// result cannot serve as a strict equality.
int core_from_compare(const core_from_t* a, const core_from_t* b) {
    if (a == nullptr || b == nullptr || a->url == nullptr || b->url == nullptr) return CORE_BAD_PARAMETER;
    const core_uri_t* ua = a->url;
    const core_uri_t* ub = b->url;
    if (ua->host == nullptr && ub->host == nullptr) {
        if (ua->opaque == nullptr || ub->opaque == nullptr) return -1;
        // Unequal opaque parts fall through to the next test, which returns -1 because both hosts
        // are null.
        if (std::strcmp(ua->opaque, ub->opaque) == 0) return 0;
    }
    if (ua->host == nullptr || ub->host == nullptr || std::strcmp(ua->host, ub->host) != 0) return -1;
    if (ua->username != nullptr && ub->username != nullptr && std::strcmp(ua->username, ub->username) != 0)
        return -1;
    const char* tag_a = tag_prefix_value(a);
    const char* tag_b = tag_prefix_value(b);
    if (tag_a != nullptr && tag_b != nullptr && std::strcmp(tag_a, tag_b) != 0) return -1;
    return 0;
}

// Stricter than core_from_compare about a missing tag: two headers without a tag match, but one
// with and one without do not. A tag present without a value matches nothing, not even another
// such tag.
int core_from_tag_match(const core_from_t* a, const core_from_t* b) {
    if (a == nullptr || b == nullptr) return CORE_BAD_PARAMETER;
    core_uri_param_t* tag_a = nullptr;
    core_uri_param_t* tag_b = nullptr;
    // The return codes can be ignored: both pointers start as null, and a tag that is not found is
    // handled by the tests below.
    core_uri_param_get_by_name(&a->params, "tag", &tag_a);
    core_uri_param_get_by_name(&b->params, "tag", &tag_b);
    if (tag_a == nullptr && tag_b == nullptr) return 0;
    if (tag_a == nullptr || tag_b == nullptr || tag_a->value == nullptr || tag_b->value == nullptr) return -1;
    return std::strcmp(tag_a->value, tag_b->value) == 0 ? 0 : -1;
}

// To shares the From record and its code, so a change to the core_from functions also changes To,
// Route and Record-Route, and Contact apart from its wildcard.
int core_to_init(core_to_t** to) { return core_from_init(to); }
int core_to_parse(core_to_t* to, const char* text) { return core_from_parse(to, text); }
int core_to_to_str(const core_to_t* to, char** text) { return core_from_to_str(to, text); }
void core_to_free(core_to_t* to) { core_from_free(to); }
int core_to_clone(const core_to_t* to, core_to_t** copy) { return core_from_clone(to, copy); }
int core_to_tag_match(const core_to_t* a, const core_to_t* b) { return core_from_tag_match(a, b); }

int core_contact_init(core_contact_t** contact) { return core_from_init(contact); }

// A text starting with '*' is the wildcard contact, used to remove all registrations. It is kept
// whole as the display name with no URI, since core_from_parse would refuse a lone "*" as too
// short for a URI. The star must be the first character; leading blanks are not skipped.
int core_contact_parse(core_contact_t* contact, const char* text) {
    if (contact == nullptr || text == nullptr) return CORE_BAD_PARAMETER;
    if (text[0] != '*') return core_from_parse(contact, text);
    contact->displayname = msg_text(text, text + std::strlen(text));
    return contact->displayname == nullptr ? CORE_NO_MEMORY : CORE_SUCCESS;
}

int core_contact_to_str(const core_contact_t* contact, char** text) {
    return core_write_to_text(contact, core_contact_write, text);
}

int core_contact_write(const core_contact_t* contact, core_strbuf_t* sb) {
    if (contact == nullptr) return CORE_BAD_PARAMETER;
    // Only the wildcard record has no URI; a named contact with a URI is written in full.
    if (contact->url == nullptr && contact->displayname != nullptr && contact->displayname[0] == '*') {
        core_strbuf_append_char(sb, '*');
        return CORE_SUCCESS;
    }
    return core_from_write(contact, sb);
}

void core_contact_free(core_contact_t* contact) { core_from_free(contact); }
int core_contact_clone(const core_contact_t* contact, core_contact_t** copy) { return core_from_clone(contact, copy); }

int core_route_init(core_route_t** route) { return core_from_init(route); }
int core_route_parse(core_route_t* route, const char* text) { return core_from_parse(route, text); }
int core_route_to_str(const core_route_t* route, char** text) { return core_from_to_str(route, text); }
void core_route_free(core_route_t* route) { core_from_free(route); }
int core_record_route_init(core_record_route_t** route) { return core_from_init(route); }
int core_record_route_parse(core_record_route_t* route, const char* text) { return core_from_parse(route, text); }
int core_record_route_to_str(const core_record_route_t* route, char** text) { return core_from_to_str(route, text); }
void core_record_route_free(core_record_route_t* route) { core_from_free(route); }

// From is a single pointer in the message, not a list. The init, parse and free functions are
// handed over so that one helper can serve every header type of this kind.
int core_message_set_from(core_message_t* message, const char* text) {
    return core_message_set_one_header(message, message == nullptr ? nullptr : &message->from, text,
                                       CORE_SYNTAX_ERROR, core_from_init, core_from_parse, core_from_free);
}

int core_message_set_to(core_message_t* message, const char* text) {
    return core_message_set_one_header(message, message == nullptr ? nullptr : &message->to, text,
                                       CORE_SYNTAX_ERROR, core_to_init, core_to_parse, core_to_free);
}

core_from_t* core_message_get_from(const core_message_t* message) {
    return message == nullptr ? nullptr : message->from;
}
core_to_t* core_message_get_to(const core_message_t* message) { return message == nullptr ? nullptr : message->to; }

// Passes core_contact_parse and not core_from_parse, because only the former accepts "*".
int core_message_set_contact(core_message_t* message, const char* text) {
    return core_message_add_list_header(message, message == nullptr ? nullptr : &message->contact_list, text, -1,
                                        core_contact_init, core_contact_parse, core_contact_free);
}

// Routes are kept in a list whose order matters: it is the order in which the proxies are to be
// visited.
int core_message_set_route(core_message_t* message, const char* text) {
    return core_message_add_list_header(message, message == nullptr ? nullptr : &message->route_list, text, -1,
                                        core_route_init, core_route_parse, core_route_free);
}

int core_message_set_record_route(core_message_t* message, const char* text) {
    return core_message_add_list_header(message, message == nullptr ? nullptr : &message->record_route_list, text,
                                        -1, core_record_route_init, core_record_route_parse,
                                        core_record_route_free);
}

// Hands out the record held in the message's list, counted by position; use core_contact_clone for
// a copy that has to outlive the message.
int core_message_get_contact(const core_message_t* message, int position, core_contact_t** contact) {
    return core_message_get_list_header(message, message == nullptr ? nullptr : &message->contact_list, position,
                                        contact);
}

int core_message_get_route(const core_message_t* message, int position, core_route_t** route) {
    return core_message_get_list_header(message, message == nullptr ? nullptr : &message->route_list, position,
                                        route);
}

int core_message_get_record_route(const core_message_t* message, int position, core_record_route_t** route) {
    return core_message_get_list_header(message, message == nullptr ? nullptr : &message->record_route_list,
                                        position, route);
}
