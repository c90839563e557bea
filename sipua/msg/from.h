/*
 * Turns the text of a name-address header into a record and back, and stores such records in a
 * message or reads them out again. Each header type has its own init, parse, to_str and free,
 * while clone exists for From, To and Contact. On a message, From and To are read as one pointer
 * each; Contact, Route and Record-Route are read by position.
 */
#pragma once
// Name-address headers: From, To, Contact, Route and Record-Route share one record.
#include "msg/records.h"

// The init, parse and free signatures, alike for each type here, fit the function pointers of
// core_header_build: it runs init, then parse, and hands the record to free when parse fails.
int core_from_init(core_from_t** from);
int core_from_parse(core_from_t* from, const char* text);
int core_from_to_str(const core_from_t* from, char** text);
void core_from_free(core_from_t* from);
int core_from_clone(const core_from_t* from, core_from_t** copy);
char* core_from_get_displayname(const core_from_t* from);
void core_from_set_displayname(core_from_t* from, char* name);
core_uri_t* core_from_get_url(const core_from_t* from);
void core_from_set_url(core_from_t* from, core_uri_t* url);
int core_from_param_get(const core_from_t* from, int position, core_uri_param_t** param);
int core_from_compare(const core_from_t* a, const core_from_t* b);
int core_from_tag_match(const core_from_t* a, const core_from_t* b);

int core_to_init(core_to_t** to);
int core_to_parse(core_to_t* to, const char* text);
int core_to_to_str(const core_to_t* to, char** text);
void core_to_free(core_to_t* to);
int core_to_clone(const core_to_t* to, core_to_t** copy);
// In SIP the To of a request outside a dialog carries no tag, so either side may lack one.
int core_to_tag_match(const core_to_t* a, const core_to_t* b);

int core_contact_init(core_contact_t** contact);
int core_contact_parse(core_contact_t* contact, const char* text);
int core_contact_to_str(const core_contact_t* contact, char** text);
void core_contact_free(core_contact_t* contact);
int core_contact_clone(const core_contact_t* contact, core_contact_t** copy);

int core_route_init(core_route_t** route);
int core_route_parse(core_route_t* route, const char* text);
int core_route_to_str(const core_route_t* route, char** text);
void core_route_free(core_route_t* route);
int core_record_route_init(core_record_route_t** route);
int core_record_route_parse(core_record_route_t* route, const char* text);
int core_record_route_to_str(const core_record_route_t* route, char** text);
void core_record_route_free(core_record_route_t* route);

int core_message_set_from(core_message_t* message, const char* text);
int core_message_set_to(core_message_t* message, const char* text);
core_from_t* core_message_get_from(const core_message_t* message);
core_to_t* core_message_get_to(const core_message_t* message);
int core_message_set_contact(core_message_t* message, const char* text);
int core_message_set_route(core_message_t* message, const char* text);
int core_message_set_record_route(core_message_t* message, const char* text);
// These three headers may occur more than once in a SIP message, hence the position and the record
// handed out through a pointer.
int core_message_get_contact(const core_message_t* message, int position, core_contact_t** contact);
int core_message_get_route(const core_message_t* message, int position, core_route_t** route);
int core_message_get_record_route(const core_message_t* message, int position, core_record_route_t** route);
