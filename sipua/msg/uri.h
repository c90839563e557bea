#pragma once
// SIP URIs (sip and sips; other schemes held as opaque text) and generic ;name=value parameters.
#include "msg/records.h"

int core_uri_init(core_uri_t** uri);
int core_uri_parse(core_uri_t* uri, const char* text);
// The same over the bytes of [text, end), which need not be 0-ended.
int core_uri_parse_range(core_uri_t* uri, const char* text, const char* end);
int core_uri_to_str(const core_uri_t* uri, char** text);
int core_uri_to_str_canonical(const core_uri_t* uri, char** text);
void core_uri_free(core_uri_t* uri);
int core_uri_clone(const core_uri_t* uri, core_uri_t** copy);
int core_uri_parse_params(core_uri_t* uri, const char* text);
int core_uri_parse_headers(core_uri_t* uri, const char* text);

// The setters take the text and free the one they replace.
void core_uri_set_scheme(core_uri_t* uri, char* scheme);
void core_uri_set_username(core_uri_t* uri, char* username);
void core_uri_set_password(core_uri_t* uri, char* password);
void core_uri_set_host(core_uri_t* uri, char* host);
void core_uri_set_port(core_uri_t* uri, char* port);
char* core_uri_get_scheme(const core_uri_t* uri);
char* core_uri_get_username(const core_uri_t* uri);
char* core_uri_get_password(const core_uri_t* uri);
char* core_uri_get_host(const core_uri_t* uri);
char* core_uri_get_port(const core_uri_t* uri);

int core_uri_param_init(core_uri_param_t** param);
void core_uri_param_set(core_uri_param_t* param, char* name, char* value);
// Appends a parameter owning name and value; on failure both are freed and nothing is added.
int core_uri_param_add(core_list_t* params, char* name, char* value);
// The same for a name and value already without blanks around.
int core_uri_param_add_trimmed(core_list_t* params, char* name, char* value);
int core_uri_param_get_by_name(const core_list_t* params, const char* name, core_uri_param_t** param);
void core_uri_param_free(core_uri_param_t* param);
void core_uri_param_free_list(core_list_t* params);
int core_uri_param_clone(const core_uri_param_t* param, core_uri_param_t** copy);

char* core_uri_escape(const char* text, const char* allowed);
char* core_uri_escape_userinfo(const char* text);
char* core_uri_escape_password(const char* text);
char* core_uri_escape_param(const char* text);
char* core_uri_escape_header(const char* text);
void core_uri_unescape(char* text);
