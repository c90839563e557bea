#pragma once
// SIP message parser: the header-name table, message and sipfrag parsing, and the completion of
// the topmost Via of a received request.
#include <cstddef>

#include "msg/records.h"

// Builds the header-name table; called once before any parse.
int core_parser_init();
// Row of a lower-case header name in the table, or -1.
int core_parser_find_header(const char* name);
// Stores a value through a row's setter (with the Call-Info hint rewrite); 0 for tolerant rows.
int core_parser_set_header(int row, core_message_t* message, const char* value);
// Host put into the placeholder SIP URI of a rewritten Call-Info value; process-wide, set before use.
void core_parser_set_call_info_host(const char* host);
const char* core_parser_get_call_info_host();

int core_message_parse(core_message_t* message, const char* text, size_t length);
int core_message_parse_sipfrag(core_message_t* message, const char* text, size_t length);
int core_message_fix_last_via(core_message_t* message, const char* source_host, int source_port);
