// Via header: one hop of a request; position 0 of the message's list is the topmost Via.
#include "msg/via.h"

#include <cstring>

#include "msg/alloc.h"
#include "msg/header.h"
#include "msg/header_ops.h"
#include "msg/strbuf.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/views.h"
#include "msg/writers.h"

int core_via_init(core_via_t** via) { return core_record_alloc(via); }

// The sent-protocol and sent-by of a Via value, then its parameters and comment. Every search is
// made before the texts are cut, so that no cut hides a byte a search still needs.
int core_via_parse(core_via_t* via, const char* text) {
    if (via == nullptr || text == nullptr) return CORE_BAD_PARAMETER;
    const char* end = text + std::strlen(text);
    // In "SIP/2.0/UDP [::1]:5060;branch=x (c)" the two slashes enclose the version, the first
    // blank after "UDP" ends the transport, and the rest splits into host "::1", port "5060", the
    // parameters and comment "c".
    const char* slash1 = core_util_find(text, end, '/');
    const char* slash2 = slash1 == nullptr ? nullptr : core_util_find(slash1 + 1, end, '/');
    if (slash2 == nullptr) return CORE_SYNTAX_ERROR;
    // Blanks around the version are allowed, as in "SIP / 2.0 / UDP", but a version of nothing
    // else is a syntax error.
    const char* version_begin = slash1 + 1;
    while (version_begin < slash2 && core_util_is_blank(*version_begin)) ++version_begin;
    const char* version_end = slash2;
    while (version_end > version_begin && core_util_is_blank(version_end[-1])) --version_end;
    if (version_begin == version_end) return CORE_SYNTAX_ERROR;

    const char* transport = slash2 + 1;
    const char* scan = transport;
    while (core_util_is_space_or_tab(*scan)) {
        ++scan;
        if (end - scan <= 1) return CORE_SYNTAX_ERROR;
    }
    // rest stops on the blank after the transport, so the ranges that start there have a leading
    // blank to trim. Without such a blank there is no sent-by, and the value is refused.
    const char* rest = scan;
    while (rest < end && !core_util_is_space_or_tab(*rest)) ++rest;
    if (rest == end) return CORE_SYNTAX_ERROR;

    const char* sent_by_end = end;
    const char* open = core_util_find(rest, end, '(');
    const char* close = nullptr;
    if (open != nullptr) {
        close = core_util_find(rest, end, ')');
        // The search for ')' starts at rest, so one that comes before the '(' makes the difference
        // negative and is refused here, as is an empty "()".
        if (close == nullptr || close - open < 2) return CORE_SYNTAX_ERROR;
        sent_by_end = open - 1;
    }
    // params_end keeps the end of the parameters before sent_by_end is pulled back to the ';'. The
    // bracket and colon searches below then stay within host and port, and a colon in a parameter
    // is not taken for the port's.
    const char* semicolon = core_util_find(rest, sent_by_end, ';');
    const char* params_end = sent_by_end;
    if (semicolon != nullptr) sent_by_end = semicolon;

    const char* port_search = rest;
    const char* open_bracket = core_util_find(rest, sent_by_end, '[');
    const char* close_bracket = nullptr;
    // An address in brackets has colons of its own, so the port's colon is looked for only from
    // the ']' on. Empty brackets are refused.
    if (open_bracket != nullptr) {
        close_bracket = core_util_find(open_bracket, sent_by_end, ']');
        if (close_bracket == nullptr || close_bracket - open_bracket < 2) return CORE_SYNTAX_ERROR;
        port_search = close_bracket;
    }
    const char* colon = core_util_find(port_search, sent_by_end, ':');

    // The protocol is cut last: its end is the blank the host is trimmed of.
    via->version = msg_text(version_begin, version_end);
    if (via->version == nullptr) return CORE_NO_MEMORY;
    int rc = CORE_SUCCESS;
    if (open != nullptr) {
        via->comment = msg_text(open + 1, close);
        if (via->comment == nullptr) return CORE_NO_MEMORY;
    }
    if (semicolon != nullptr) {
        // The parameters go before port and host, while the ';' their range starts with is still
        // in place: a cut of the port or host ending there would put a 0 over it.
        rc = core_generic_param_parse_range(&via->params, semicolon, params_end);
        if (rc != CORE_SUCCESS) return rc;
    }
    if (open_bracket != nullptr) {
        rc = core_field_set_trimmed(&via->host, open_bracket + 1, close_bracket);
        if (rc != CORE_SUCCESS) return rc;
    }
    if (colon != nullptr) {
        // The port needs the old sent_by_end, which only then moves back to the colon so that an
        // unbracketed host ends before it.
        rc = core_field_set_trimmed(&via->port, colon + 1, sent_by_end);
        if (rc != CORE_SUCCESS) return rc;
        sent_by_end = colon;
    }
    if (open_bracket == nullptr) {
        rc = core_field_set_trimmed(&via->host, rest, sent_by_end);
        if (rc != CORE_SUCCESS) return rc;
    }
    return core_field_set_trimmed(&via->protocol, transport, rest);
}

int core_via_to_str(const core_via_t* via, char** text) { return core_write_to_text(via, core_via_write, text); }

int core_via_write(const core_via_t* via, core_strbuf_t* out) {
    // Refused before a byte is written, so out is unchanged when a required text is absent. Port
    // and comment are optional.
    if (via == nullptr || via->host == nullptr || via->version == nullptr || via->protocol == nullptr)
        return CORE_BAD_PARAMETER;
    // Parsing stores an address without its brackets; a colon in the host tells that they must be
    // written again, or the port could not be told from the address.
    bool ipv6 = std::strchr(via->host, ':') != nullptr;
    core_strbuf_t& sb = *out;
    core_strbuf_append(&sb, "SIP/");
    core_strbuf_append(&sb, via->version);
    core_strbuf_append_char(&sb, '/');
    core_strbuf_append(&sb, via->protocol);
    core_strbuf_append(&sb, ipv6 ? " [" : " ");
    core_strbuf_append(&sb, via->host);
    if (ipv6) core_strbuf_append_char(&sb, ']');
    if (via->port != nullptr) {
        core_strbuf_append_char(&sb, ':');
        core_strbuf_append(&sb, via->port);
    }
    core_strbuf_append_params(&sb, &via->params);
    if (via->comment != nullptr) {
        core_strbuf_append(&sb, " (");
        core_strbuf_append(&sb, via->comment);
        core_strbuf_append_char(&sb, ')');
    }
    return CORE_SUCCESS;
}

// Also takes a record that parsing left half filled, where some texts are still null.
void core_via_free(core_via_t* via) {
    if (via == nullptr) return;
    msg_free(via->version);
    msg_free(via->protocol);
    msg_free(via->host);
    msg_free(via->port);
    msg_free(via->comment);
    core_uri_param_free_list(&via->params);
    msg_free(via);
}

// The texts are copied into blocks of their own, so the clone does not depend on the buffer a
// parsed Via may point into. *copy stays null until the clone is complete, and a partial one is
// freed.
int core_via_clone(const core_via_t* via, core_via_t** copy) {
    *copy = nullptr;
    if (via == nullptr || via->version == nullptr || via->protocol == nullptr || via->host == nullptr)
        return CORE_BAD_PARAMETER;
    core_via_t* made = nullptr;
    int rc = core_via_init(&made);
    if (rc != CORE_SUCCESS) return rc;
    if (!core_util_copy_optional(via->version, &made->version) ||
        !core_util_copy_optional(via->protocol, &made->protocol) ||
        !core_util_copy_optional(via->host, &made->host) || !core_util_copy_optional(via->port, &made->port) ||
        !core_util_copy_optional(via->comment, &made->comment))
        rc = CORE_NO_MEMORY;
    if (rc == CORE_SUCCESS)
        rc = core_list_clone_as(&via->params, &made->params, core_uri_param_clone, core_uri_param_free);
    if (rc != CORE_SUCCESS) {
        core_via_free(made);
        return rc;
    }
    *copy = made;
    return CORE_SUCCESS;
}

// Compares the written forms byte for byte, so letter case and the order of parameters count:
// hosts "a.example" and "A.example" do not match. Gives 0 when equal and -1 when different; a
// failed write returns its own code.
int core_via_match(const core_via_t* a, const core_via_t* b) {
    if (a == nullptr || b == nullptr) return CORE_BAD_PARAMETER;
    char* text_a = nullptr;
    char* text_b = nullptr;
    int rc = core_via_to_str(a, &text_a);
    if (rc == CORE_SUCCESS) rc = core_via_to_str(b, &text_b);
    if (rc == CORE_SUCCESS) rc = std::strcmp(text_a, text_b) == 0 ? 0 : -1;
    msg_free(text_a);
    msg_free(text_b);
    return rc;
}

// The getters return the stored pointer, not a copy, so the text lasts only as long as the record
// keeps it.
char* core_via_get_version(const core_via_t* via) { return via == nullptr ? nullptr : via->version; }
char* core_via_get_protocol(const core_via_t* via) { return via == nullptr ? nullptr : via->protocol; }
char* core_via_get_host(const core_via_t* via) { return via == nullptr ? nullptr : via->host; }
char* core_via_get_port(const core_via_t* via) { return via == nullptr ? nullptr : via->port; }
char* core_via_get_comment(const core_via_t* via) { return via == nullptr ? nullptr : via->comment; }
// The setters store the pointer itself and do not release the text it replaces. core_via_free
// later frees what is stored, so the text must be one msg_free can take, and via must not be null.
void core_via_set_version(core_via_t* via, char* version) { via->version = version; }
void core_via_set_protocol(core_via_t* via, char* protocol) { via->protocol = protocol; }
void core_via_set_host(core_via_t* via, char* host) { via->host = host; }
void core_via_set_port(core_via_t* via, char* port) { via->port = port; }
void core_via_set_comment(core_via_t* via, char* comment) { via->comment = comment; }

int core_message_set_via(core_message_t* message, const char* text) {
    // Passes -1 as the position where core_message_prepend_via passes 0. A null message becomes a
    // null list, so that no member address is formed from it.
    return core_message_add_list_header(message, message == nullptr ? nullptr : &message->via_list, text, -1,
                                        core_via_init, core_via_parse, core_via_free);
}

int core_message_prepend_via(core_message_t* message, const char* text) {
    // Checked here because the next line reads *text and the call after it takes the address of a
    // member of message.
    if (message == nullptr || text == nullptr) return CORE_BAD_PARAMETER;
    if (*text == '\0') return CORE_SYNTAX_ERROR;  // the parse's answer to an empty value
    return core_message_add_list_header(message, &message->via_list, text, 0, core_via_init, core_via_parse,
                                        core_via_free);
}

int core_message_get_via(const core_message_t* message, int position, core_via_t** via) {
    return core_message_get_list_header(message, message == nullptr ? nullptr : &message->via_list, position, via);
}
