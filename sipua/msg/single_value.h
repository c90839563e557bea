/*
 * Declares the C-style operations on Call-ID, CSeq and Content-Length records, and the calls that
 * put header text into a message and read the result back. A record comes from its init call
 * through an out-parameter, is filled by parse, written out by to_str, copied by clone and
 * released by free. The message-level set calls take raw header text instead of a record. Call-ID,
 * CSeq and Content-Length are returned directly by their get calls, while Allow and
 * Content-Encoding are fetched by position through an out-parameter.
 */
#pragma once
// Call-ID, CSeq and the single-value headers (Content-Length, Allow, Content-Encoding,
// MIME-Version), which keep their whole value as text.
#include "msg/records.h"

int core_call_id_init(core_call_id_t** call_id);
int core_call_id_parse(core_call_id_t* call_id, const char* text);
int core_call_id_to_str(const core_call_id_t* call_id, char** text);
void core_call_id_free(core_call_id_t* call_id);
int core_call_id_clone(const core_call_id_t* call_id, core_call_id_t** copy);
int core_call_id_match(const core_call_id_t* a, const core_call_id_t* b);
char* core_call_id_get_number(const core_call_id_t* call_id);
char* core_call_id_get_host(const core_call_id_t* call_id);
// The new text is a mutable char*, unlike the const text that parse reads, so a string literal
// cannot be passed here.
void core_call_id_set_number(core_call_id_t* call_id, char* number);
void core_call_id_set_host(core_call_id_t* call_id, char* host);
int core_message_set_call_id(core_message_t* message, const char* text);
core_call_id_t* core_message_get_call_id(const core_message_t* message);

int core_cseq_init(core_cseq_t** cseq);
int core_cseq_parse(core_cseq_t* cseq, const char* text);
int core_cseq_to_str(const core_cseq_t* cseq, char** text);
void core_cseq_free(core_cseq_t* cseq);
int core_cseq_clone(const core_cseq_t* cseq, core_cseq_t** copy);
int core_cseq_match(const core_cseq_t* a, const core_cseq_t* b);
char* core_cseq_get_number(const core_cseq_t* cseq);
char* core_cseq_get_method(const core_cseq_t* cseq);
void core_cseq_set_number(core_cseq_t* cseq, char* number);
void core_cseq_set_method(core_cseq_t* cseq, char* method);
int core_message_set_cseq(core_message_t* message, const char* text);
core_cseq_t* core_message_get_cseq(const core_message_t* message);

int core_content_length_init(core_content_length_t** record);
int core_content_length_parse(core_content_length_t* record, const char* text);
int core_content_length_to_str(const core_content_length_t* record, char** text);
void core_content_length_free(core_content_length_t* record);
int core_content_length_clone(const core_content_length_t* record, core_content_length_t** copy);
int core_message_set_content_length(core_message_t* message, const char* text);
core_content_length_t* core_message_get_content_length(const core_message_t* message);
int core_message_set_allow(core_message_t* message, const char* text);
// The int result is the status and the record comes back through allow, so check the result before
// using the pointer.
int core_message_get_allow(const core_message_t* message, int position, core_allow_t** allow);
int core_message_set_content_encoding(core_message_t* message, const char* text);
int core_message_get_content_encoding(const core_message_t* message, int position,
                                      core_content_encoding_t** encoding);
