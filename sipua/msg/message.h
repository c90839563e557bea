#pragma once
// The message record: creation, start line, cached-text state, reason phrases and result texts.
#include <cstddef>
#include <cstring>

#include "msg/records.h"

enum {
    CORE_MESSAGE_TEXT_VALID = 1,
    CORE_MESSAGE_CHANGED = 2,
    CORE_MESSAGE_NEW = 3,
};

int core_message_init(core_message_t** message);
// Gives back the record of a freed message (core_message_free's last step).
void msg_message_release_record(core_message_t* message);

void core_message_set_version(core_message_t* message, char* version);
void core_message_set_req_uri(core_message_t* message, core_uri_t* uri);
void core_message_set_method(core_message_t* message, char* method);
void core_message_set_status_code(core_message_t* message, int status_code);
void core_message_set_reason_phrase(core_message_t* message, char* reason);
char* core_message_get_version(const core_message_t* message);
core_uri_t* core_message_get_req_uri(const core_message_t* message);
char* core_message_get_method(const core_message_t* message);
int core_message_get_status_code(const core_message_t* message);
char* core_message_get_reason_phrase(const core_message_t* message);

int core_message_get_property(const core_message_t* message);
int core_message_force_update(core_message_t* message);
// Marks the message changed after a header setter succeeded.
void core_message_mark_changed(core_message_t* message);

const char* core_message_default_reason(int status_code);
const char* core_strerror(int code);

// Where a field lies in the message record, so that loops over tables of fields skip the empty
// ones without calling their operations.
inline const core_message_t& msg_field_probe() {
    static const core_message_t probe{};
    return probe;
}
template <typename Field, Field core_message_t::*Member>
size_t msg_field_offset() {
    const core_message_t& probe = msg_field_probe();
    return static_cast<size_t>(reinterpret_cast<const char*>(&(probe.*Member)) - reinterpret_cast<const char*>(&probe));
}
// Whether the list at offset is empty.
inline bool msg_list_empty(const core_message_t* message, size_t offset) {
    return reinterpret_cast<const core_list_t*>(reinterpret_cast<const char*>(message) + offset)->count == 0;
}
// Whether the record pointer at offset is NULL.
inline bool msg_record_missing(const core_message_t* message, size_t offset) {
    const void* record = nullptr;
    std::memcpy(&record, reinterpret_cast<const char*>(message) + offset, sizeof record);
    return record == nullptr;
}
