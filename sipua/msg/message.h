#pragma once
// The message record: creation, start line, cached-text state, reason phrases and result texts.
#include "msg/records.h"

enum {
    CORE_MESSAGE_TEXT_VALID = 1,
    CORE_MESSAGE_CHANGED = 2,
    CORE_MESSAGE_NEW = 3,
};

int core_message_init(core_message_t** message);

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
