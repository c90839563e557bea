#pragma once
// Release and deep copy of a whole message, and its MIME-Version header.
#include "msg/records.h"

int core_message_free(core_message_t* message);
int core_message_clone(const core_message_t* message, core_message_t** copy);
int core_message_set_mime_version(core_message_t* message, const char* text);
core_content_length_t* core_message_get_mime_version(const core_message_t* message);
