/*
 * Converts header text to records and back, and attaches those records to a message. A record is
 * made by an init function, filled by a parse function, turned into text by a to_str function and
 * released by the matching free function. The message setters run init and parse themselves and
 * store the result: Content-Type in a single field, the others in one list per header, read back
 * by position. Accept shares the Content-Type parser, Accept-Language the Accept-Encoding
 * functions, and the info headers a common record, so a change to one shared function reaches
 * several headers.
 */
#pragma once
// Media-type (Content-Type, Accept), coding (Accept-Encoding, Accept-Language) and info
// (Call-Info, Error-Info, Alert-Info) headers: a value followed by ;name=value parameters.
#include "msg/records.h"

int core_content_type_init(core_content_type_t** record);
int core_content_type_parse(core_content_type_t* record, const char* text);
int core_content_type_to_str(const core_content_type_t* record, char** text);
void core_content_type_free(core_content_type_t* record);
int core_content_type_clone(const core_content_type_t* record, core_content_type_t** copy);
int core_message_set_content_type(core_message_t* message, const char* text);
core_content_type_t* core_message_get_content_type(const core_message_t* message);
// Each call adds an entry; empty text adds one too, which core_accept_to_str later turns into a
// single space.
int core_message_set_accept(core_message_t* message, const char* text);
int core_message_get_accept(const core_message_t* message, int position, core_accept_t** accept);
int core_accept_to_str(const core_accept_t* record, char** text);

int core_accept_encoding_init(core_accept_encoding_t** record);
int core_accept_encoding_parse(core_accept_encoding_t* record, const char* text);
int core_accept_encoding_to_str(const core_accept_encoding_t* record, char** text);
void core_accept_encoding_free(core_accept_encoding_t* record);
int core_accept_encoding_clone(const core_accept_encoding_t* record, core_accept_encoding_t** copy);
char* core_accept_encoding_get_element(const core_accept_encoding_t* record);
// The record keeps this very pointer and frees it later, so do not pass a literal or a string that
// is freed elsewhere.
void core_accept_encoding_set_element(core_accept_encoding_t* record, char* element);
int core_message_set_accept_encoding(core_message_t* message, const char* text);
int core_message_set_accept_language(core_message_t* message, const char* text);
int core_message_get_accept_encoding(const core_message_t* message, int position, core_accept_encoding_t** record);
int core_message_get_accept_language(const core_message_t* message, int position, core_accept_language_t** record);

int core_call_info_init(core_call_info_t** record);
int core_call_info_parse(core_call_info_t* record, const char* text);
// Has no init or free of its own: use core_call_info_init before it and core_call_info_free after
// it, also when it fails.
int core_alert_info_parse(core_alert_info_t* record, const char* text);
int core_call_info_to_str(const core_call_info_t* record, char** text);
void core_call_info_free(core_call_info_t* record);
int core_call_info_clone(const core_call_info_t* record, core_call_info_t** copy);
char* core_call_info_get_element(const core_call_info_t* record);
void core_call_info_set_element(core_call_info_t* record, char* element);
int core_message_set_call_info(core_message_t* message, const char* text);
int core_message_set_error_info(core_message_t* message, const char* text);
int core_message_set_alert_info(core_message_t* message, const char* text);
int core_message_get_call_info(const core_message_t* message, int position, core_call_info_t** record);
int core_message_get_error_info(const core_message_t* message, int position, core_error_info_t** record);
int core_message_get_alert_info(const core_message_t* message, int position, core_alert_info_t** record);
