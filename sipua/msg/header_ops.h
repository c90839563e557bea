#pragma once
// The message-level set and get steps that every typed header module shares.
#include "msg/alloc.h"
#include "msg/message.h"
#include "msg/util.h"
#include "msg/views.h"

// Parses a value into a new record with the module's init, parse and free; on failure nothing
// is kept and the code is returned.
template <typename T>
int core_header_build(const char* text, T** record, int (*init)(T**), int (*parse)(T*, const char*),
                      void (*release)(T*)) {
    *record = nullptr;
    T* made = nullptr;
    int rc = init(&made);
    if (rc != CORE_SUCCESS) return rc;
    rc = parse(made, text);
    if (rc != CORE_SUCCESS) {
        release(made);
        return rc;
    }
    *record = made;
    return CORE_SUCCESS;
}

// Adds a parsed value to a list header at a position (-1 appends); NULL or empty text adds nothing.
template <typename T>
int core_message_add_list_header(core_message_t* message, core_list_t* list, const char* text, int position,
                                 int (*init)(T**), int (*parse)(T*, const char*), void (*release)(T*)) {
    if (message == nullptr) return CORE_BAD_PARAMETER;
    if (text == nullptr || *text == '\0') return CORE_SUCCESS;
    T* record = nullptr;
    int rc = core_header_build(text, &record, init, parse, release);
    if (rc != CORE_SUCCESS) return rc;
    if (core_list_add(list, record, position) < 0) {
        release(record);
        return CORE_NO_MEMORY;
    }
    core_message_mark_changed(message);
    return CORE_SUCCESS;
}

// Sets a one header; a value already present gives present_code and stays.
template <typename T>
int core_message_set_one_header(core_message_t* message, T** field, const char* text, int present_code,
                                int (*init)(T**), int (*parse)(T*, const char*), void (*release)(T*)) {
    if (message == nullptr) return CORE_BAD_PARAMETER;
    if (text == nullptr || *text == '\0') return CORE_SUCCESS;
    if (*field != nullptr) return present_code;
    T* record = nullptr;
    int rc = core_header_build(text, &record, init, parse, release);
    if (rc != CORE_SUCCESS) return rc;
    *field = record;
    core_message_mark_changed(message);
    return CORE_SUCCESS;
}

// The element of a list header at a position: the position, or -1 (out NULL) past the end.
template <typename T>
int core_message_get_list_header(const core_message_t* message, const core_list_t* list, int position,
                                 T** record) {
    *record = nullptr;
    if (message == nullptr) return CORE_BAD_PARAMETER;
    void* element = nullptr;
    int rc = core_list_get_at(list, position, &element);
    *record = static_cast<T*>(element);
    return rc;
}

// Allocates a zeroed record; -4 when memory fails.
template <typename T>
int core_record_alloc(T** record) {
    *record = static_cast<T*>(msg_malloc(sizeof(T)));
    if (*record == nullptr) return CORE_NO_MEMORY;
    *(*record) = T{};
    return CORE_SUCCESS;
}

// Stores the text of [begin, end) without blanks around (a view while a message is parsed) in
// *field; -5 when it is empty, -4 when memory fails.
inline int core_field_set_trimmed(char** field, const char* begin, const char* end) {
    *field = msg_text_trimmed(begin, end);
    if (*field == nullptr) return CORE_NO_MEMORY;
    return **field == '\0' ? CORE_SYNTAX_ERROR : CORE_SUCCESS;
}
