// SDP session description: parse, build field by field, read, write and clone.
// Every value is kept as text; the line grammar is checked, numbers and addresses are not.
// Texts handed to a setter or adder become the message's (allocated through the library's
// allocation hooks), also when the call fails: it then releases them. A value a setter replaces
// is released. Getters return pointers
// into the record. Wherever a media position is taken, -1 means the session level.
#pragma once

#include "msg/list.h"

struct sdp_connection_t {
    char* net_type;
    char* addr_type;
    char* address;
    char* multicast_ttl;    // NULL when absent
    char* multicast_count;  // NULL when absent
};

struct sdp_bandwidth_t {
    char* type;  // e.g. "AS"
    char* value;
};

struct sdp_time_descr_t {
    char* start;
    char* stop;
    core_list_t repeats;  // texts, the r= values
};

struct sdp_key_t {
    char* method;
    char* data;  // NULL when absent
};

struct sdp_attribute_t {
    char* field;  // the name before the first ':'
    char* value;  // NULL for a flag attribute
};

struct sdp_media_t {
    char* type;        // "audio", "video", ...
    char* port;
    char* port_count;  // text after '/' in the port field, NULL when absent
    char* proto;       // "RTP/AVP", "RTP/SAVP", ...
    core_list_t payloads;     // texts, the formats after the protocol
    char* info;
    core_list_t connections;  // sdp_connection_t*
    core_list_t bandwidths;   // sdp_bandwidth_t*
    core_list_t attributes;   // sdp_attribute_t*
    sdp_key_t* key;
};

struct sdp_message_t {
    char* version;
    char* origin_username;
    char* origin_session_id;
    char* origin_session_version;
    char* origin_net_type;
    char* origin_addr_type;
    char* origin_address;
    char* session_name;
    char* info;
    char* uri;
    core_list_t emails;          // texts
    core_list_t phones;          // texts
    sdp_connection_t* connection;
    core_list_t bandwidths;      // sdp_bandwidth_t*
    core_list_t time_descrs;     // sdp_time_descr_t*
    char* zone;
    sdp_key_t* key;
    core_list_t attributes;      // sdp_attribute_t*
    core_list_t media;           // sdp_media_t*
};

// Records: init gives an empty record (0, or -4 with the out-pointer NULL); free accepts NULL.
int sdp_message_init(sdp_message_t** sdp);
int sdp_media_init(sdp_media_t** media);
int sdp_connection_init(sdp_connection_t** connection);
int sdp_bandwidth_init(sdp_bandwidth_t** bandwidth);
int sdp_time_descr_init(sdp_time_descr_t** time_descr);
int sdp_key_init(sdp_key_t** key);
int sdp_attribute_init(sdp_attribute_t** attribute);
void sdp_message_free(sdp_message_t* sdp);
void sdp_media_free(sdp_media_t* media);
void sdp_connection_free(sdp_connection_t* connection);
void sdp_bandwidth_free(sdp_bandwidth_t* bandwidth);
void sdp_time_descr_free(sdp_time_descr_t* time_descr);
void sdp_key_free(sdp_key_t* key);
void sdp_attribute_free(sdp_attribute_t* attribute);

// Reads a 0-terminated SDP text into a fresh record: 0 or -1 (the record then holds what was
// read before the failure; the caller frees it).
int sdp_message_parse(sdp_message_t* sdp, const char* text);
// Writes the record as a new text the caller releases with the library's free hook:
// 0, -1 (a mandatory field missing) or -4; *text is NULL on failure.
int sdp_message_to_str(const sdp_message_t* sdp, char** text);
// A new record equal to the given one (through its text): 0 or -1 with *copy NULL.
int sdp_message_clone(const sdp_message_t* sdp, sdp_message_t** copy);

// Session lines.
int sdp_message_set_version(sdp_message_t* sdp, char* version);
char* sdp_message_get_version(const sdp_message_t* sdp);
int sdp_message_set_origin(sdp_message_t* sdp, char* username, char* session_id, char* session_version,
                           char* net_type, char* addr_type, char* address);
char* sdp_message_get_origin_username(const sdp_message_t* sdp);
char* sdp_message_get_origin_session_id(const sdp_message_t* sdp);
char* sdp_message_get_origin_session_version(const sdp_message_t* sdp);
char* sdp_message_get_origin_nettype(const sdp_message_t* sdp);
char* sdp_message_get_origin_addrtype(const sdp_message_t* sdp);
char* sdp_message_get_origin_address(const sdp_message_t* sdp);
int sdp_message_set_session_name(sdp_message_t* sdp, char* name);  // -1 for a NULL record
char* sdp_message_get_session_name(const sdp_message_t* sdp);
int sdp_message_set_info(sdp_message_t* sdp, int media, char* info);
char* sdp_message_get_info(const sdp_message_t* sdp, int media);
int sdp_message_set_uri(sdp_message_t* sdp, char* uri);
char* sdp_message_get_uri(const sdp_message_t* sdp);
int sdp_message_add_email(sdp_message_t* sdp, char* email);
char* sdp_message_get_email(const sdp_message_t* sdp, int position);
int sdp_message_add_phone(sdp_message_t* sdp, char* phone);
char* sdp_message_get_phone(const sdp_message_t* sdp, int position);

// c=: at the session the one connection is replaced, at a media one is appended.
int sdp_message_add_connection(sdp_message_t* sdp, int media, char* net_type, char* addr_type,
                               char* address, char* ttl, char* count);
sdp_connection_t* sdp_message_get_connection(const sdp_message_t* sdp, int media, int position);
char* sdp_message_get_connection_nettype(const sdp_message_t* sdp, int media, int position);
char* sdp_message_get_connection_addrtype(const sdp_message_t* sdp, int media, int position);
char* sdp_message_get_connection_address(const sdp_message_t* sdp, int media, int position);
char* sdp_message_get_connection_ttl(const sdp_message_t* sdp, int media, int position);
char* sdp_message_get_connection_count(const sdp_message_t* sdp, int media, int position);

int sdp_message_add_bandwidth(sdp_message_t* sdp, int media, char* type, char* value);
sdp_bandwidth_t* sdp_message_get_bandwidth(const sdp_message_t* sdp, int media, int position);
char* sdp_message_get_bandwidth_type(const sdp_message_t* sdp, int media, int position);
char* sdp_message_get_bandwidth_value(const sdp_message_t* sdp, int media, int position);

int sdp_message_add_time_descr(sdp_message_t* sdp, char* start, char* stop);
char* sdp_message_get_time_start(const sdp_message_t* sdp, int time_position);
char* sdp_message_get_time_stop(const sdp_message_t* sdp, int time_position);
int sdp_message_add_repeat(sdp_message_t* sdp, int time_position, char* repeat);
char* sdp_message_get_repeat(const sdp_message_t* sdp, int time_position, int position);

int sdp_message_set_zone(sdp_message_t* sdp, char* zone);
char* sdp_message_get_zone(const sdp_message_t* sdp);

int sdp_message_set_key(sdp_message_t* sdp, int media, char* method, char* data);
char* sdp_message_get_key_method(const sdp_message_t* sdp, int media);
char* sdp_message_get_key_data(const sdp_message_t* sdp, int media);

int sdp_message_add_attribute(sdp_message_t* sdp, int media, char* field, char* value);
sdp_attribute_t* sdp_message_get_attribute(const sdp_message_t* sdp, int media, int position);
char* sdp_message_get_attribute_field(const sdp_message_t* sdp, int media, int position);
char* sdp_message_get_attribute_value(const sdp_message_t* sdp, int media, int position);
// Removes every attribute of the level whose field equals the name exactly.
int sdp_message_delete_attribute(sdp_message_t* sdp, int media, const char* field);
// Position -1: as sdp_message_delete_attribute; else removes the one attribute at the position.
int sdp_message_delete_attribute_at(sdp_message_t* sdp, int media, const char* field, int position);

// m=: 0 for -1 and while a media exists at the position, -1 past the last, -2 for a NULL record.
int sdp_message_end_of_media(const sdp_message_t* sdp, int media);
int sdp_message_add_media(sdp_message_t* sdp, char* type, char* port, char* port_count, char* proto);
char* sdp_message_get_media_type(const sdp_message_t* sdp, int media);
char* sdp_message_get_media_port(const sdp_message_t* sdp, int media);
char* sdp_message_get_media_port_count(const sdp_message_t* sdp, int media);
char* sdp_message_get_media_proto(const sdp_message_t* sdp, int media);
int sdp_message_set_media_port(sdp_message_t* sdp, int media, char* port);   // -2 for no such media
int sdp_message_add_media_payload(sdp_message_t* sdp, int media, char* format);  // -2 for no such media
char* sdp_message_get_media_payload(const sdp_message_t* sdp, int media, int position);
// -2 for no such media, -1 for no such format.
int sdp_message_delete_media_payload(sdp_message_t* sdp, int media, int position);
