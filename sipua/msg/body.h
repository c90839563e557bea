#pragma once
// Message bodies: one part each, with its own headers and Content-Type for MIME parts.
#include "msg/records.h"

int core_body_init(core_body_t** body);
int core_body_set_data(core_body_t* body, const char* bytes, int length);
// A MIME part: its header lines (folded or not), the empty line and the content.
int core_body_parse_mime(core_body_t* body, const char* text, int length);
// Reads a part's header lines, already unfolded, up to its empty line (*position).
int core_body_parse_headers(core_body_t* body, const char* text, const char** position);
int core_body_set_content_type(core_body_t* body, const char* text);
int core_body_set_header(core_body_t* body, const char* name, const char* value);
int core_body_to_str(const core_body_t* body, char** text, int* length);
int core_body_clone(const core_body_t* body, core_body_t** copy);
void core_body_free(core_body_t* body);

int core_message_set_body(core_message_t* message, const char* bytes, int length);
int core_message_set_body_mime(core_message_t* message, const char* text, int length);
int core_message_get_body(const core_message_t* message, int position, core_body_t** body);
// The body bytes exactly as received, with their length; NULL when the message was not parsed
// from received text, had no body or got a body since.
const char* core_message_get_received_body(const core_message_t* message, int* length);
// Keeps a copy of the received body bytes (the parser's call); 0 or -4.
int core_message_set_received_body(core_message_t* message, const char* bytes, int length);
