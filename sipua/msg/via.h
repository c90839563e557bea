/*
 * Parses, writes, clones and compares Via values and keeps them in a message's list. A record is
 * made by core_via_init, filled by core_via_parse or the setters, and released with its texts by
 * core_via_free. The message functions take header text and run the init and parse steps
 * themselves. Functions returning int give CORE_SUCCESS or an error code.
 */
#pragma once
// Via header: one hop of a request; position 0 of the message's list is the topmost Via.
#include "msg/records.h"

int core_via_init(core_via_t** via);
int core_via_parse(core_via_t* via, const char* text);
int core_via_to_str(const core_via_t* via, char** text);
void core_via_free(core_via_t* via);
int core_via_clone(const core_via_t* via, core_via_t** copy);
int core_via_match(const core_via_t* a, const core_via_t* b);

char* core_via_get_version(const core_via_t* via);
char* core_via_get_protocol(const core_via_t* via);
char* core_via_get_host(const core_via_t* via);
char* core_via_get_port(const core_via_t* via);
char* core_via_get_comment(const core_via_t* via);
void core_via_set_version(core_via_t* via, char* version);
void core_via_set_protocol(core_via_t* via, char* protocol);
void core_via_set_host(core_via_t* via, char* host);
void core_via_set_port(core_via_t* via, char* port);
void core_via_set_comment(core_via_t* via, char* comment);

int core_message_set_via(core_message_t* message, const char* text);
int core_message_prepend_via(core_message_t* message, const char* text);
int core_message_get_via(const core_message_t* message, int position, core_via_t** via);
