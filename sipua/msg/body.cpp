// Message bodies: one part each, with its own headers and Content-Type for MIME parts.
#include "msg/body.h"

#include <cstring>

#include "msg/alloc.h"
#include "msg/header.h"
#include "msg/header_ops.h"
#include "msg/lines.h"
#include "msg/media_type.h"
#include "msg/strbuf.h"
#include "msg/util.h"
#include "msg/writers.h"

// The header list is a separate allocation, which is why the other calls test body->headers as
// well as body. On failure nothing stays allocated and *body is null, so a caller may pass the
// result on to core_body_free either way.
int core_body_init(core_body_t** body) {
    *body = nullptr;
    core_body_t* made = nullptr;
    if (core_record_alloc(&made) != CORE_SUCCESS) return CORE_NO_MEMORY;
    if (core_record_alloc(&made->headers) != CORE_SUCCESS) {
        msg_free(made);
        return CORE_NO_MEMORY;
    }
    *body = made;
    return CORE_SUCCESS;
}

namespace {

// Replaces the bytes held in slot (and their length) by a copy with a 0 byte added; 0 or -4.
int replace_bytes(char** slot, int* slot_length, const char* bytes, int length) {
    // The copy is made before the old bytes are freed. A failed allocation therefore leaves the
    // slot and its length as they were, and bytes may even point into the old content.
    char* copy = msg_strndup(bytes, static_cast<size_t>(length));
    if (copy == nullptr) return CORE_NO_MEMORY;
    msg_free(*slot);
    *slot = copy;
    *slot_length = length;
    return CORE_SUCCESS;
}

}  // namespace

int core_body_set_data(core_body_t* body, const char* bytes, int length) {
    // A length of 0 is accepted here, but core_body_write and core_body_clone answer
    // CORE_BAD_PARAMETER for a part of that length.
    if (body == nullptr || bytes == nullptr || body->headers == nullptr || length < 0) return CORE_BAD_PARAMETER;
    return replace_bytes(&body->body, &body->length, bytes, length);
}

// Parses into a fresh record and swaps it in only on success, so text that cannot be parsed leaves
// the present type in place. When a part names its type twice, the later one replaces the earlier.
int core_body_set_content_type(core_body_t* body, const char* text) {
    if (body == nullptr || text == nullptr) return CORE_BAD_PARAMETER;
    core_content_type_t* type = nullptr;
    int rc = core_content_type_init(&type);
    if (rc != CORE_SUCCESS) return rc;
    rc = core_content_type_parse(type, text);
    if (rc != CORE_SUCCESS) {
        core_content_type_free(type);
        return rc;
    }
    core_content_type_free(body->content_type);
    body->content_type = type;
    return CORE_SUCCESS;
}

namespace {

// Appends a part header that takes name and value (freed when it cannot be added).
int add_header(core_body_t* body, char* name, char* value) {
    core_header_t* header = nullptr;
    if (core_header_init(&header) != CORE_SUCCESS) {
        msg_free(name);
        msg_free(value);
        return CORE_NO_MEMORY;
    }
    header->name = name;
    header->value = value;
    if (core_list_add(body->headers, header, -1) < 0) {
        core_header_free(header);
        return CORE_NO_MEMORY;
    }
    return CORE_SUCCESS;
}

}  // namespace

// Copies both strings and appends without looking for the same name, so repeated names stay as
// separate headers. A content type given here goes to the header list and not to
// body->content_type.
int core_body_set_header(core_body_t* body, const char* name, const char* value) {
    if (body == nullptr || name == nullptr || value == nullptr) return CORE_BAD_PARAMETER;
    core_header_t* header = nullptr;
    if (core_header_init(&header) != CORE_SUCCESS) return CORE_NO_MEMORY;
    header->name = core_util_strdup(name);
    header->value = core_util_strdup(value);
    // One test covers both copies and the append. The strings already sit in the header, so
    // freeing it also releases whichever copy did succeed.
    if (header->name == nullptr || header->value == nullptr || core_list_add(body->headers, header, -1) < 0) {
        core_header_free(header);
        return CORE_NO_MEMORY;
    }
    return CORE_SUCCESS;
}

// Takes one header line per round: finds its end, splits it at the first colon, trims both sides
// and stores the result. Content-Type goes to its own field, other names to the list. The text
// must start with a header line, and on failure the headers read so far stay in the body for the
// caller to free.
int core_body_parse_headers(core_body_t* body, const char* text, const char** position) {
    if (body == nullptr || text == nullptr || body->headers == nullptr) return CORE_BAD_PARAMETER;
    const char* line = text;
    for (;;) {
        const char* next = nullptr;
        const char* line_end = nullptr;
        int rc = msg_find_next_crlf(line, &next, &line_end);
        // Text not unfolded before: a continuation line is read as a line of its own.
        if (rc != CORE_SUCCESS && rc != CORE_BAD_PARAMETER) return rc;
        if (rc != CORE_SUCCESS) msg_line_end(line, &next);
        const char* colon = static_cast<const char*>(std::memchr(line, ':', static_cast<size_t>(line_end - line)));
        // At least one character must follow the colon: "Subject:" is refused, while "Subject: "
        // passes and trims to an empty value.
        if (colon == nullptr || colon + 1 == line_end) return CORE_SYNTAX_ERROR;
        char* name = core_util_strdup_trimmed(line, colon);
        char* value = name == nullptr ? nullptr : core_util_strdup_trimmed(colon + 1, line_end);
        if (value == nullptr) {
            msg_free(name);
            return CORE_NO_MEMORY;
        }
        if (*name == '\0') {
            rc = CORE_SYNTAX_ERROR;
        } else if (core_util_strncasecmp(name, "content-type", 12) == 0) {
            // The value is only read here, not taken over, so name and value are both freed below.
            rc = core_body_set_content_type(body, value);
        } else {
            rc = add_header(body, name, value);
            // add_header now owns or has freed both strings; clearing the pointers keeps the frees
            // below from releasing them a second time.
            name = value = nullptr;
        }
        msg_free(name);
        msg_free(value);
        if (rc != CORE_SUCCESS) return rc;
        // *position is set to the start of the empty line, not past it; core_body_parse_mime does
        // the skipping.
        if (msg_is_empty_line(next)) {
            *position = next;
            return CORE_SUCCESS;
        }
        line = next;
    }
}

int core_body_parse_mime(core_body_t* body, const char* text, int length) {
    if (body == nullptr || text == nullptr || body->headers == nullptr || length < 0) return CORE_BAD_PARAMETER;
    // A terminated copy, so that the header scan stops at the end of the part. Part headers fold
    // as message headers do; unfolding keeps every byte in place, so the content is not moved.
    char* copy = msg_strndup(text, static_cast<size_t>(length));
    if (copy == nullptr) return CORE_NO_MEMORY;
    core_util_replace_all_lws(copy);
    const char* empty_line = nullptr;
    int rc = core_body_parse_headers(body, copy, &empty_line);
    if (rc == CORE_SUCCESS) {
        // Steps over the empty line, two bytes for CR LF and one for a lone line-end character.
        // With "A: b\r\n\r\nhi" (length 10) the empty line is at offset 6 and the content at
        // offset 8, which leaves a content length of 10 - 8 = 2.
        const char* content = empty_line + ((empty_line[0] == '\r' && empty_line[1] == '\n') ? 2 : 1);
        int content_length = length - static_cast<int>(content - copy);
        // A part with headers but no content is refused. The content is copied again by
        // core_body_set_data, so the working copy can be freed below on either outcome.
        rc = content_length <= 0 ? CORE_SYNTAX_ERROR : core_body_set_data(body, content, content_length);
    }
    msg_free(copy);
    return rc;
}

// Writes the content type first, wherever it stood among the received header lines, then the other
// headers in list order. On an error sb may already hold part of the text, and the caller has to
// discard it, as core_body_to_str does.
int core_body_write(const core_body_t* body, core_strbuf_t* sb) {
    if (body == nullptr || body->body == nullptr || body->headers == nullptr || body->length == 0)
        return CORE_BAD_PARAMETER;
    if (body->content_type != nullptr) {
        core_strbuf_append(sb, "content-type: ");
        int rc = core_content_type_write(body->content_type, sb);
        if (rc != CORE_SUCCESS) return rc;
        core_strbuf_append(sb, "\r\n");
    }
    for (const core_list_node_t* node = body->headers->first; node != nullptr; node = node->next) {
        int rc = core_header_write(static_cast<const core_header_t*>(node->element), sb);
        if (rc != CORE_SUCCESS) return rc;
        core_strbuf_append(sb, "\r\n");
    }
    // The empty line separates headers from content, so a plain body without either kind of header
    // is written as its bare bytes.
    if (body->content_type != nullptr || body->headers->count > 0) core_strbuf_append(sb, "\r\n");
    core_strbuf_append_n(sb, body->body, static_cast<size_t>(body->length));
    return CORE_SUCCESS;
}

int core_body_to_str(const core_body_t* body, char** text, int* length) {
    *text = nullptr;
    if (length != nullptr) *length = 0;
    core_strbuf_t sb;
    int rc = core_body_write(body, &sb);
    if (rc != CORE_SUCCESS) {
        core_strbuf_discard(&sb);
        return rc;
    }
    // Read before core_strbuf_finish hands the text over. Callers should use this length rather
    // than strlen, since content is kept by length and may hold 0 bytes.
    const size_t written = sb.length;
    rc = core_strbuf_finish(&sb, text);
    if (rc == CORE_SUCCESS && length != nullptr) *length = static_cast<int>(written);
    return rc;
}

void core_body_free(core_body_t* body) {
    if (body == nullptr) return;
    msg_free(body->body);
    core_content_type_free(body->content_type);
    // Releases the headers in the list; the list record was allocated on its own in core_body_init
    // and is freed on the next line.
    if (body->headers != nullptr) core_list_free_as(body->headers, core_header_free);
    msg_free(body->headers);
    msg_free(body);
}

// Builds a deep copy step by step, each step running only if the one before succeeded. *copy is
// set at the very end, so a failure leaves it null and the partial copy freed.
int core_body_clone(const core_body_t* body, core_body_t** copy) {
    *copy = nullptr;
    if (body == nullptr || body->length == 0 || body->body == nullptr || body->headers == nullptr)
        return CORE_BAD_PARAMETER;
    core_body_t* made = nullptr;
    int rc = core_body_init(&made);
    if (rc != CORE_SUCCESS) return rc;
    rc = core_body_set_data(made, body->body, body->length);
    if (rc == CORE_SUCCESS && body->content_type != nullptr)
        rc = core_content_type_clone(body->content_type, &made->content_type);
    if (rc == CORE_SUCCESS) rc = core_list_clone_as(body->headers, made->headers, core_header_clone, core_header_free);
    if (rc != CORE_SUCCESS) {
        core_body_free(made);
        return rc;
    }
    *copy = made;
    return CORE_SUCCESS;
}

namespace {

// Appends a new part filled by fill; on failure the part is freed and the code returned.
template <typename Fill>
int add_body(core_message_t* message, Fill fill) {
    if (message == nullptr) return CORE_BAD_PARAMETER;
    core_body_t* body = nullptr;
    int rc = core_body_init(&body);
    if (rc == CORE_SUCCESS) rc = fill(body);
    // The part joins the message only after it has been filled, so a message never holds a part
    // that failed to parse. Once added, the list owns it.
    if (rc == CORE_SUCCESS && core_list_add(&message->body_list, body, -1) < 0) rc = CORE_NO_MEMORY;
    if (rc != CORE_SUCCESS) {
        // Also reached when core_body_init failed; body is then null, which core_body_free
        // accepts.
        core_body_free(body);
        return rc;
    }
    core_message_mark_changed(message);
    // The bytes received no longer are the message's body.
    msg_free(message->received_body);
    // Pointer and length are reset together, and core_message_get_received_body then reports no
    // received bytes.
    message->received_body = nullptr;
    message->received_body_length = 0;
    return CORE_SUCCESS;
}

}  // namespace

int core_message_set_body(core_message_t* message, const char* bytes, int length) {
    return add_body(message, [&](core_body_t* body) { return core_body_set_data(body, bytes, length); });
}

int core_message_set_body_mime(core_message_t* message, const char* text, int length) {
    return add_body(message, [&](core_body_t* body) { return core_body_parse_mime(body, text, length); });
}

int core_message_get_body(const core_message_t* message, int position, core_body_t** body) {
    // The address of the list is formed only for a non-null message; the helper receives null for
    // both otherwise.
    return core_message_get_list_header(message, message == nullptr ? nullptr : &message->body_list, position, body);
}

// The pointer returned stays the message's property. It goes stale as soon as a body is added or
// other received bytes are set.
const char* core_message_get_received_body(const core_message_t* message, int* length) {
    const bool kept = message != nullptr && message->received_body != nullptr;
    if (length != nullptr) *length = kept ? message->received_body_length : 0;
    return kept ? message->received_body : nullptr;
}

// Adds no part and does not mark the message changed. It has to run after the parts are added,
// because each successful core_message_set_body or core_message_set_body_mime drops the bytes kept
// here.
int core_message_set_received_body(core_message_t* message, const char* bytes, int length) {
    if (message == nullptr || bytes == nullptr || length < 0) return CORE_BAD_PARAMETER;
    return replace_bytes(&message->received_body, &message->received_body_length, bytes, length);
}
