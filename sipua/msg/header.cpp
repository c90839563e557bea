// Generic headers (every header without a typed record) and ;name=value parameter lists.
#include "msg/header.h"

#include <cstring>

#include "msg/alloc.h"
#include "msg/core_msg_services.h"
#include "msg/header_ops.h"
#include "msg/strbuf.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/views.h"
#include "msg/writers.h"

namespace {

struct compact_name_t {
    const char* name;
    const char* letter;
};

// Generic headers with a compact form.
const compact_name_t kCompactNames[] = {
    {"Accept-Contact", "a"}, {"Allow-Events", "u"},   {"Event", "o"},          {"Identity", "y"},
    {"Identity-Info", "n"},  {"Refer-To", "r"},       {"Referred-By", "b"},    {"Reject-Contact", "j"},
    {"Request-Disposition", "d"}, {"Session-Expires", "x"}, {"Subject", "s"}, {"Supported", "k"},
};

// NULL means the name has no compact form here, and core_header_write then keeps the full name.
const char* compact_letter(const char* name) {
    for (const compact_name_t& row : kCompactNames)
        if (core_util_strcasecmp(row.name, name) == 0) return row.letter;
    return nullptr;
}

// A new header with the trimmed texts of name and value (value may be NULL); the name copied
// when copy_name is set, even where texts are cut as views.
int build_header(const char* name, const char* value, core_header_t** header, bool copy_name = false) {
    *header = nullptr;
    core_header_t* made = nullptr;
    if (core_header_init(&made) != CORE_SUCCESS) return CORE_NO_MEMORY;
    const char* name_end = name + std::strlen(name);
    // A view of the caller's text can serve only one header, so a name shared by several headers
    // needs its own copy.
    made->name = copy_name ? core_util_strdup_trimmed(name, name_end) : msg_text_trimmed(name, name_end);
    if (made->name != nullptr && value != nullptr) made->value = msg_text_trimmed(value, value + std::strlen(value));
    // A NULL value is legal and leaves made->value NULL; only a value that was given but could not
    // be stored counts as a memory failure. Since init zeroes the record, core_header_free can
    // take it half built.
    if (made->name == nullptr || (value != nullptr && made->value == nullptr)) {
        core_header_free(made);
        return CORE_NO_MEMORY;
    }
    *header = made;
    return CORE_SUCCESS;
}

// On success the list holds the header and the message is marked changed; on failure the header is
// freed and the message stays as it was. Position 0 puts it in front, -1 at the end.
int insert_header(core_message_t* message, const char* name, const char* value, int position,
                  bool copy_name = false) {
    if (message == nullptr || name == nullptr) return CORE_BAD_PARAMETER;
    core_header_t* header = nullptr;
    int rc = build_header(name, value, &header, copy_name);
    if (rc != CORE_SUCCESS) return rc;
    if (core_list_add(&message->header_list, header, position) < 0) {
        core_header_free(header);
        return CORE_NO_MEMORY;
    }
    core_message_mark_changed(message);
    return CORE_SUCCESS;
}

}  // namespace

int core_header_init(core_header_t** header) { return core_record_alloc(header); }

void core_header_free(core_header_t* header) {
    if (header == nullptr) return;
    msg_free(header->name);
    msg_free(header->value);
    msg_free(header);
}

// Since *copy is cleared first, the caller gets NULL on each failure. A header without a name
// cannot be cloned.
int core_header_clone(const core_header_t* header, core_header_t** copy) {
    *copy = nullptr;
    if (header == nullptr || header->name == nullptr) return CORE_BAD_PARAMETER;
    core_header_t* made = nullptr;
    if (core_header_init(&made) != CORE_SUCCESS) return CORE_NO_MEMORY;
    if (!core_util_copy_optional(header->name, &made->name) ||
        !core_util_copy_optional(header->value, &made->value)) {
        core_header_free(made);
        return CORE_NO_MEMORY;
    }
    *copy = made;
    return CORE_SUCCESS;
}

int core_header_to_str(const core_header_t* header, char** text) {
    return core_write_to_text(header, core_header_write, text);
}

// In compact mode "Subject" with value "hi" becomes "s: hi"; otherwise "subject" becomes "Subject:
// hi". A NULL value is written as empty text after the colon. A failed append shows only in
// sb->failed, not in the return code.
int core_header_write(const core_header_t* header, core_strbuf_t* sb) {
    if (header == nullptr || header->name == nullptr) return CORE_BAD_PARAMETER;
    const char* value = header->value != nullptr ? header->value : "";
    const char* letter = sipua_util_is_compact_header() ? compact_letter(header->name) : nullptr;
    // The buffer may already hold earlier headers, so the name's place is kept as an offset, which
    // stays right even if an append moves the data.
    const size_t start = sb->length;
    core_strbuf_append(sb, letter != nullptr ? letter : header->name);
    core_strbuf_append(sb, ": ");
    core_strbuf_append(sb, value);
    // Only the first letter is raised, so "call-info" becomes "Call-info"; compact letters stay
    // lower case. After a failed append the data must not be touched.
    if (!sb->failed && letter == nullptr && sb->data[start] >= 'a' && sb->data[start] <= 'z')
        sb->data[start] -= 'a' - 'A';
    return CORE_SUCCESS;
}

char* core_header_get_name(const core_header_t* header) { return header == nullptr ? nullptr : header->name; }
char* core_header_get_value(const core_header_t* header) { return header == nullptr ? nullptr : header->value; }
// The pointer is stored as it is and core_header_free later releases it, so the header owns it
// from here on. The previous name is not released.
void core_header_set_name(core_header_t* header, char* name) { header->name = name; }
void core_header_set_value(core_header_t* header, char* value) { header->value = value; }

int core_message_set_header(core_message_t* message, const char* name, const char* value) {
    return insert_header(message, name, value, -1);
}

int core_message_add_header(core_message_t* message, const char* name, const char* value, bool copy_name) {
    return insert_header(message, name, value, -1, copy_name);
}

int core_message_prepend_header(core_message_t* message, const char* name, const char* value) {
    return insert_header(message, name, value, 0);
}

// Replaces only the first header of that name, and the new one goes to the end of the list rather
// than to the old place. Without a match it simply adds the header.
int core_message_replace_header(core_message_t* message, const char* name, const char* value) {
    if (message == nullptr || name == nullptr) return CORE_BAD_PARAMETER;
    core_header_t* header = nullptr;
    int rc = build_header(name, value, &header);
    if (rc != CORE_SUCCESS) return rc;
    core_header_t* old = nullptr;
    // The search runs before the add, so it cannot find the new header itself.
    int position = core_message_get_header_by_name(message, header->name, 0, &old);
    // Adding first keeps the old header in place when memory fails. Appending does not shift
    // earlier elements, so position still points at the old one below.
    if (core_list_add(&message->header_list, header, -1) < 0) {
        core_header_free(header);
        return CORE_NO_MEMORY;
    }
    if (position >= 0) {
        core_list_remove(&message->header_list, position);
        core_header_free(old);
    }
    core_message_mark_changed(message);
    return CORE_SUCCESS;
}

int core_message_get_header(const core_message_t* message, int position, core_header_t** header) {
    // The list address is formed only for a real message; for NULL the helper returns before it
    // looks at the list.
    return core_message_get_list_header(message, message == nullptr ? nullptr : &message->header_list, position,
                                        header);
}

// Returns the position counted from the front of the list, or -1 when nothing matches. To visit
// duplicates, call again with the result plus 1: with Subject, Supported, Subject, start 0 gives
// 0, start 1 gives 2 and start 3 gives -1.
int core_message_get_header_by_name(const core_message_t* message, const char* name, int start,
                                    core_header_t** header) {
    *header = nullptr;
    if (message == nullptr || name == nullptr) return CORE_BAD_PARAMETER;
    int position = 0;
    for (const core_list_node_t* node = message->header_list.first; node != nullptr; node = node->next, ++position) {
        auto* candidate = static_cast<core_header_t*>(node->element);
        if (position >= start && core_util_strcasecmp(candidate->name, name) == 0) {
            *header = candidate;
            return position;
        }
    }
    return -1;
}

int core_generic_param_parse_all(core_list_t* params, const char* text) {
    return core_generic_param_parse_range(params, text, text + std::strlen(text));
}

// Parameters added before an error stay in the list, so the caller must clean up. Empty text and a
// lone ";" add nothing and succeed.
int core_generic_param_parse_range(core_list_t* params, const char* text, const char* end) {
    const char* segment = text + 1;
    while (segment < end) {
        const char* next = static_cast<const char*>(std::memchr(segment, ';', static_cast<size_t>(end - segment)));
        const char* segment_end = next != nullptr ? next : end;
        // The search stops at segment_end so that in ";lr;ttl=5" the '=' of ttl is not taken for
        // lr.
        const char* equal =
            static_cast<const char*>(std::memchr(segment, '=', static_cast<size_t>(segment_end - segment)));
        const char* name_end = equal != nullptr ? equal : segment_end;
        // Rejects ";;a", where nothing stands between the semicolons. A semicolon at the very end
        // passes, because the loop stops before an empty segment.
        if (name_end == segment) return CORE_SYNTAX_ERROR;
        bool flag = equal == nullptr;
        if (!flag) {
            const char* p = equal + 1;
            while (p < end && (*p == ' ' || *p == '\t')) ++p;
            // A '=' followed only by blanks up to the end or a comma counts as no value, so ";lr="
            // gives lr with a NULL value.
            flag = p == end || *p == ',';
            // In ";a=;b=1" nothing follows the first '=', which is an error; in ";a= ;b=1" the
            // blank lets it through and a gets an empty value.
            if (!flag && equal + 1 == segment_end) return CORE_SYNTAX_ERROR;
        }
        // Names and values lose their blanks around.
        char* name = msg_text_trimmed(segment, name_end);
        char* value = nullptr;
        if (name != nullptr && !flag) value = msg_text_trimmed(equal + 1, segment_end);
        if (name == nullptr || (!flag && value == nullptr)) {
            msg_free(name);
            return CORE_NO_MEMORY;
        }
        int rc = core_uri_param_add_trimmed(params, name, value);
        if (rc != CORE_SUCCESS) return rc;
        // The last segment has no semicolon after it, so there is no next start to compute.
        if (next == nullptr) break;
        segment = next + 1;
    }
    return CORE_SUCCESS;
}

char* core_generic_param_get_name(const core_uri_param_t* param) { return param == nullptr ? nullptr : param->name; }

char* core_generic_param_get_value(const core_uri_param_t* param) {
    // A parameter without a name yields NULL even if its value is set.
    return param == nullptr || param->name == nullptr ? nullptr : param->value;
}

// As with the header setters, the pointer is stored without a copy and the old one is not
// released.
void core_generic_param_set_name(core_uri_param_t* param, char* name) { param->name = name; }
void core_generic_param_set_value(core_uri_param_t* param, char* value) { param->value = value; }
