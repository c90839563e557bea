#pragma once
// SIP message serializer: start line, typed headers in a fixed order, other headers, a computed
// Content-Length and the bodies with multipart framing; the text is cached in the message.
#include <cstddef>

#include "msg/records.h"

int core_message_to_str(core_message_t* message, char** text, size_t* length);
int core_message_to_str_sipfrag(core_message_t* message, char** text, size_t* length);
int core_message_body_to_str(const core_message_t* message, char** text, size_t* length);
int core_message_startline_to_str(const core_message_t* message, char** text);
int core_message_requestline_to_str(const core_message_t* message, char** text);
int core_message_statusline_to_str(const core_message_t* message, char** text);
