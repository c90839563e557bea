#pragma once
// Generic headers (every header without a typed record) and ;name=value parameter lists.
#include "msg/records.h"

int core_header_init(core_header_t** header);
void core_header_free(core_header_t* header);
int core_header_clone(const core_header_t* header, core_header_t** copy);
int core_header_to_str(const core_header_t* header, char** text);
char* core_header_get_name(const core_header_t* header);
char* core_header_get_value(const core_header_t* header);
void core_header_set_name(core_header_t* header, char* name);
void core_header_set_value(core_header_t* header, char* value);

int core_message_set_header(core_message_t* message, const char* name, const char* value);
// core_message_set_header for the parser: copy_name when the name's text already went to another
// header (while texts are cut as views).
int core_message_add_header(core_message_t* message, const char* name, const char* value, bool copy_name);
int core_message_replace_header(core_message_t* message, const char* name, const char* value);
int core_message_prepend_header(core_message_t* message, const char* name, const char* value);
int core_message_get_header(const core_message_t* message, int position, core_header_t** header);
int core_message_get_header_by_name(const core_message_t* message, const char* name, int start,
                                    core_header_t** header);

// Appends the parameters of a text that begins at a ';' to a core_uri_param_t list.
int core_generic_param_parse_all(core_list_t* params, const char* text);
// The same over [text, end), which need not be 0-ended; text is at the first semicolon.
int core_generic_param_parse_range(core_list_t* params, const char* text, const char* end);
char* core_generic_param_get_name(const core_uri_param_t* param);
char* core_generic_param_get_value(const core_uri_param_t* param);
void core_generic_param_set_name(core_uri_param_t* param, char* name);
void core_generic_param_set_value(core_uri_param_t* param, char* value);
