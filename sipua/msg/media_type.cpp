// Media-type, coding and info headers: a value followed by ;name=value parameters.
#include "msg/media_type.h"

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

// The "value;params" records: element and parameter list.
template <typename T>
void free_element_record(T* record) {
    if (record == nullptr) return;
    msg_free(record->element);
    core_uri_param_free_list(&record->params);
    // Freed last, because the element pointer and the list head are stored inside the record.
    msg_free(record);
}

// Makes a deep copy that shares neither element nor parameters with the source. *copy is null
// unless everything succeeded, and a record without an element is refused.
template <typename T>
int clone_element_record(const T* record, T** copy) {
    *copy = nullptr;
    if (record == nullptr || record->element == nullptr) return CORE_BAD_PARAMETER;
    T* made = nullptr;
    if (core_record_alloc(&made) != CORE_SUCCESS) return CORE_NO_MEMORY;
    made->element = core_util_strdup(record->element);
    int rc = made->element == nullptr ? CORE_NO_MEMORY : CORE_SUCCESS;
    // Runs only once the element is copied. It stops at the first parameter that fails; those
    // already appended belong to made.
    if (rc == CORE_SUCCESS) rc = core_list_clone_as(&record->params, &made->params, core_uri_param_clone, core_uri_param_free);
    // One exit for both failures: the half-built copy is freed whole, so the caller has nothing to
    // clean up.
    if (rc != CORE_SUCCESS) {
        free_element_record(made);
        return rc;
    }
    *copy = made;
    return CORE_SUCCESS;
}

// Checks before it appends, so a refused record leaves the buffer untouched.
template <typename T>
int element_record_write(const T* record, core_strbuf_t* sb) {
    if (record == nullptr || record->element == nullptr) return CORE_BAD_PARAMETER;
    core_strbuf_append(sb, record->element);
    core_strbuf_append_params(sb, &record->params);
    return CORE_SUCCESS;
}

// Writes "type/subtype; name=value..."; -5 for a parameter without value.
int media_type_write(const core_content_type_t* record, core_strbuf_t* out) {
    core_strbuf_t& sb = *out;
    core_strbuf_append(&sb, record->type);
    core_strbuf_append_char(&sb, '/');
    core_strbuf_append(&sb, record->subtype);
    // Type text, subtype plain and parameter a=1 give "text/plain; a=1".
    for (const core_list_node_t* node = record->params.first; node != nullptr; node = node->next) {
        const auto* param = static_cast<const core_uri_param_t*>(node->element);
        // Found while writing, so the type and any earlier parameters are already in the buffer; a
        // caller that gets this error must not use the text.
        if (param->value == nullptr) return CORE_SYNTAX_ERROR;
        core_strbuf_append(&sb, "; ");
        core_strbuf_append(&sb, param->name);
        core_strbuf_append_char(&sb, '=');
        core_strbuf_append(&sb, param->value);
    }
    return CORE_SUCCESS;
}

// Treats a null pointer and a zero-length string alike.
bool empty_text(const char* text) { return text == nullptr || *text == '\0'; }

}  // namespace

int core_content_type_init(core_content_type_t** record) { return core_record_alloc(record); }

// Splits "type/subtype;params" into the record. Null or empty text succeeds and sets nothing,
// which core_message_set_accept relies on for an empty Accept. After an error the record may
// already hold parameters, so free it rather than use it.
int core_content_type_parse(core_content_type_t* record, const char* text) {
    if (record == nullptr) return CORE_BAD_PARAMETER;
    if (text == nullptr || *text == '\0') return CORE_SUCCESS;
    const char* end = text + std::strlen(text);
    const char* slash = core_util_find(text, end, '/');
    if (slash == nullptr) return CORE_SYNTAX_ERROR;
    const char* semicolon = core_util_find(text, end, ';');
    // In "text;x=a/b" the semicolon is at 4 and the slash at 8, so that slash belongs to a
    // parameter value.
    if (semicolon != nullptr && semicolon < slash) return CORE_SYNTAX_ERROR;  // no subtype before the parameters
    if (semicolon != nullptr) {
        // The range starts at the semicolon itself, not after it.
        int rc = core_generic_param_parse_range(&record->params, semicolon, end);
        if (rc != CORE_SUCCESS) return rc;
    }
    int rc = core_field_set_trimmed(&record->type, text, slash);
    if (rc != CORE_SUCCESS) return rc;
    // In "text/plain;x=1" the subtype runs from index 5 up to, but not including, the semicolon at
    // 10. Without parameters it runs to the end of the text.
    const char* subtype_end = semicolon != nullptr ? semicolon : end;
    return core_field_set_trimmed(&record->subtype, slash + 1, subtype_end);
}

// The format lives in core_content_type_write, which can also append to a buffer the caller
// already has; this form hands it to core_write_to_text to get a string.
int core_content_type_to_str(const core_content_type_t* record, char** text) {
    return core_write_to_text(record, core_content_type_write, text);
}

// Both type and subtype must be set, and a parameter without a value gives CORE_SYNTAX_ERROR.
int core_content_type_write(const core_content_type_t* record, core_strbuf_t* sb) {
    if (record == nullptr || record->type == nullptr || record->subtype == nullptr) return CORE_BAD_PARAMETER;
    return media_type_write(record, sb);
}

int core_accept_to_str(const core_accept_t* record, char** text) {
    return core_write_to_text(record, core_accept_write, text);
}

// Counterpart of parsing an empty Accept: with neither type nor subtype it writes a single space
// and succeeds, where core_content_type_write would refuse null fields. Parameters are not looked
// at in that case.
int core_accept_write(const core_accept_t* record, core_strbuf_t* sb) {
    if (record == nullptr) return CORE_BAD_PARAMETER;
    if (empty_text(record->type) && empty_text(record->subtype)) {
        core_strbuf_append_char(sb, ' ');
        return CORE_SUCCESS;
    }
    return core_content_type_write(record, sb);
}

// Accepts null. The strings and the parameter list go before the record that holds their pointers.
void core_content_type_free(core_content_type_t* record) {
    if (record == nullptr) return;
    msg_free(record->type);
    msg_free(record->subtype);
    core_uri_param_free_list(&record->params);
    msg_free(record);
}

// Unlike clone_element_record, it does not refuse a record whose type or subtype is null; those
// fields are handed to core_util_copy_optional. *copy stays null on failure.
int core_content_type_clone(const core_content_type_t* record, core_content_type_t** copy) {
    *copy = nullptr;
    if (record == nullptr) return CORE_BAD_PARAMETER;
    core_content_type_t* made = nullptr;
    if (core_content_type_init(&made) != CORE_SUCCESS) return CORE_NO_MEMORY;
    // The second copy is skipped when the first fails; a false result from either is reported as
    // CORE_NO_MEMORY, and made is freed below.
    int rc = core_util_copy_optional(record->type, &made->type) &&
                     core_util_copy_optional(record->subtype, &made->subtype)
                 ? CORE_SUCCESS
                 : CORE_NO_MEMORY;
    if (rc == CORE_SUCCESS) rc = core_list_clone_as(&record->params, &made->params, core_uri_param_clone, core_uri_param_free);
    if (rc != CORE_SUCCESS) {
        core_content_type_free(made);
        return rc;
    }
    *copy = made;
    return CORE_SUCCESS;
}

// A message holds at most one Content-Type: setting it again is refused with CORE_BAD_PARAMETER,
// so the field must be null before a new value can be set.
int core_message_set_content_type(core_message_t* message, const char* text) {
    if (message == nullptr || message->content_type != nullptr) return CORE_BAD_PARAMETER;
    return core_message_set_one_header(message, &message->content_type, text, CORE_BAD_PARAMETER,
                                       core_content_type_init, core_content_type_parse, core_content_type_free);
}

// Gives the message's own record, not a copy, so the caller must not free it while the message
// still refers to it.
core_content_type_t* core_message_get_content_type(const core_message_t* message) {
    return message == nullptr ? nullptr : message->content_type;
}

// Builds the complete record before touching the message, so text that does not parse leaves
// accept_list as it was.
int core_message_set_accept(core_message_t* message, const char* text) {
    if (message == nullptr) return CORE_BAD_PARAMETER;
    // An empty Accept is kept as an entry of its own, so that it is written again.
    core_content_type_t* record = nullptr;
    int rc = core_header_build(text, &record, core_content_type_init, core_content_type_parse, core_content_type_free);
    if (rc != CORE_SUCCESS) return rc;
    // Until the add succeeds the record belongs to this function and must be freed here;
    // afterwards the list refers to it.
    if (core_list_add(&message->accept_list, record, -1) < 0) {
        core_content_type_free(record);
        return CORE_NO_MEMORY;
    }
    // Reached only when an entry was really added; the error returns above leave the message
    // unmarked.
    core_message_mark_changed(message);
    return CORE_SUCCESS;
}

// The null test comes before the address of accept_list is formed, as a member of a null message
// must not be named. The other list getters and setters use the same pattern.
int core_message_get_accept(const core_message_t* message, int position, core_accept_t** accept) {
    return core_message_get_list_header(message, message == nullptr ? nullptr : &message->accept_list, position,
                                        accept);
}

int core_accept_encoding_init(core_accept_encoding_t** record) { return core_record_alloc(record); }

// For "gzip;q=0.5" the element is "gzip" and the parameters are read from ";q=0.5". Unlike
// core_content_type_parse, null text is an error.
int core_accept_encoding_parse(core_accept_encoding_t* record, const char* text) {
    if (record == nullptr || text == nullptr) return CORE_BAD_PARAMETER;
    const char* semicolon = std::strchr(text, ';');
    if (semicolon != nullptr) {
        // Parameters are read before the element is set, so a bad list returns with the element
        // still untouched.
        int rc = core_generic_param_parse_all(&record->params, semicolon);
        if (rc != CORE_SUCCESS) return rc;
    }
    return core_field_set_trimmed(&record->element, text, semicolon != nullptr ? semicolon : text + std::strlen(text));
}

int core_accept_encoding_to_str(const core_accept_encoding_t* record, char** text) {
    return core_write_to_text(record, core_accept_encoding_write, text);
}

// Shares its format with the info headers through element_record_write; a change there shows in
// both.
int core_accept_encoding_write(const core_accept_encoding_t* record, core_strbuf_t* sb) {
    return element_record_write(record, sb);
}

void core_accept_encoding_free(core_accept_encoding_t* record) { free_element_record(record); }

int core_accept_encoding_clone(const core_accept_encoding_t* record, core_accept_encoding_t** copy) {
    return clone_element_record(record, copy);
}

// Returns the record's own string, which lasts no longer than the record does.
char* core_accept_encoding_get_element(const core_accept_encoding_t* record) {
    return record == nullptr ? nullptr : record->element;
}
// Stores the pointer without copying it and without freeing the element it replaces. The record
// must not be null, and the string must be one that msg_free can release, because
// core_accept_encoding_free does so.
void core_accept_encoding_set_element(core_accept_encoding_t* record, char* element) { record->element = element; }

int core_message_set_accept_encoding(core_message_t* message, const char* text) {
    return core_message_add_list_header(message, message == nullptr ? nullptr : &message->accept_encoding_list,
                                        text, -1, core_accept_encoding_init, core_accept_encoding_parse,
                                        core_accept_encoding_free);
}

// Accept-Language has the same "value;params" shape, so it uses the Accept-Encoding functions with
// a list of its own. Changing core_accept_encoding_parse changes both headers.
int core_message_set_accept_language(core_message_t* message, const char* text) {
    return core_message_add_list_header(message, message == nullptr ? nullptr : &message->accept_language_list,
                                        text, -1, core_accept_encoding_init, core_accept_encoding_parse,
                                        core_accept_encoding_free);
}

int core_message_get_accept_encoding(const core_message_t* message, int position, core_accept_encoding_t** record) {
    return core_message_get_list_header(message, message == nullptr ? nullptr : &message->accept_encoding_list,
                                        position, record);
}

int core_message_get_accept_language(const core_message_t* message, int position, core_accept_language_t** record) {
    return core_message_get_list_header(message, message == nullptr ? nullptr : &message->accept_language_list,
                                        position, record);
}

int core_call_info_init(core_call_info_t** record) { return core_record_alloc(record); }

// Requires a value in angle brackets and looks for parameters only after the closing one, as the
// bracketed part may hold semicolons. "<a;x=1>;p=2" splits at index 7: element "<a;x=1>",
// parameters from ";p=2".
int core_call_info_parse(core_call_info_t* record, const char* text) {
    if (record == nullptr || text == nullptr) return CORE_BAD_PARAMETER;
    const char* open = std::strchr(text, '<');
    // A missing '<' carries over as null, so the one test below covers both brackets. A '>' that
    // stands before the '<' is not counted.
    const char* close = open == nullptr ? nullptr : std::strchr(open, '>');
    if (close == nullptr) return CORE_SYNTAX_ERROR;
    const char* semicolon = std::strchr(close, ';');
    if (semicolon != nullptr) {
        int rc = core_generic_param_parse_all(&record->params, semicolon);
        if (rc != CORE_SUCCESS) return rc;
    }
    // The element keeps its brackets, along with any text that stood before them.
    return core_field_set_trimmed(&record->element, text, semicolon != nullptr ? semicolon : text + std::strlen(text));
}

// Looser than core_call_info_parse: brackets may be absent, but an opened one must be closed. Each
// failure is reported as -1 rather than by its own code.
int core_alert_info_parse(core_alert_info_t* record, const char* text) {
    if (record == nullptr || text == nullptr || *text == '\0') return -1;
    const char* open = std::strchr(text, '<');
    const char* close = open == nullptr ? nullptr : std::strchr(open, '>');
    if (open != nullptr && close == nullptr) return -1;
    // Without brackets the search starts at the second character, so ";a;b=1" splits at index 2
    // and the first semicolon stays in the element. The empty-text check above keeps text + 1
    // within the string.
    const char* semicolon = std::strchr(close != nullptr ? close : text + 1, ';');
    // A broken parameter list keeps the parameters read before the break.
    if (semicolon != nullptr && core_generic_param_parse_all(&record->params, semicolon) == CORE_NO_MEMORY) return -1;
    int rc = core_field_set_trimmed(&record->element, text, semicolon != nullptr ? semicolon : text + std::strlen(text));
    return rc == CORE_SUCCESS ? CORE_SUCCESS : -1;
}

int core_call_info_to_str(const core_call_info_t* record, char** text) {
    return core_write_to_text(record, core_call_info_write, text);
}

int core_call_info_write(const core_call_info_t* record, core_strbuf_t* sb) { return element_record_write(record, sb); }

void core_call_info_free(core_call_info_t* record) { free_element_record(record); }

// The copy has its own element and parameters, so either record can be freed first.
int core_call_info_clone(const core_call_info_t* record, core_call_info_t** copy) {
    return clone_element_record(record, copy);
}

char* core_call_info_get_element(const core_call_info_t* record) { return record == nullptr ? nullptr : record->element; }
// Takes over the pointer under the same terms as core_accept_encoding_set_element: no copy, and
// the old element is left to the caller.
void core_call_info_set_element(core_call_info_t* record, char* element) { record->element = element; }

int core_message_set_call_info(core_message_t* message, const char* text) {
    return core_message_add_list_header(message, message == nullptr ? nullptr : &message->call_info_list, text, -1,
                                        core_call_info_init, core_call_info_parse, core_call_info_free);
}

// Error-Info entries are built, parsed and freed as Call-Info records; only the destination list
// differs.
int core_message_set_error_info(core_message_t* message, const char* text) {
    return core_message_add_list_header(message, message == nullptr ? nullptr : &message->error_info_list, text, -1,
                                        core_call_info_init, core_call_info_parse, core_call_info_free);
}

// Pairs the looser core_alert_info_parse with the Call-Info init and free functions, which works
// because the record is the same.
int core_message_set_alert_info(core_message_t* message, const char* text) {
    int rc = core_message_add_list_header(message, message == nullptr ? nullptr : &message->alert_info_list, text,
                                          -1, core_call_info_init, core_alert_info_parse, core_call_info_free);
    // Success and CORE_BAD_PARAMETER pass through; any other result, such as CORE_NO_MEMORY,
    // becomes -1.
    return rc == CORE_SUCCESS || rc == CORE_BAD_PARAMETER ? rc : -1;
}

int core_message_get_call_info(const core_message_t* message, int position, core_call_info_t** record) {
    return core_message_get_list_header(message, message == nullptr ? nullptr : &message->call_info_list, position,
                                        record);
}

int core_message_get_error_info(const core_message_t* message, int position, core_error_info_t** record) {
    return core_message_get_list_header(message, message == nullptr ? nullptr : &message->error_info_list, position,
                                        record);
}

// Reads from alert_info_list, the list core_message_set_alert_info fills; positions in the three
// info lists are independent.
int core_message_get_alert_info(const core_message_t* message, int position, core_alert_info_t** record) {
    return core_message_get_list_header(message, message == nullptr ? nullptr : &message->alert_info_list, position,
                                        record);
}
