/*
 * Declares the calls that read, build and write the Digest headers of a SIP message: the challenge
 * a server or proxy sends, the credentials that answer it, and the information returned once they
 * are accepted. A record starts with its init call, is filled by parse or by the setters, becomes
 * header text through to_str and ends with its free call. The two parameter readers each handle
 * one name=value pair and report where reading goes on, which suits a loop over a header's
 * parameters. The message-level calls take header text on the way in and hand out records by
 * position on the way back.
 */
#pragma once
// Digest authentication headers: challenges (WWW-Authenticate, Proxy-Authenticate), credentials
// (Authorization, Proxy-Authorization) and answers (Authentication-Info, Proxy-Authentication-Info).
// Quoted values keep their double quotes.
#include "msg/records.h"

int core_www_authenticate_init(core_www_authenticate_t** record);
int core_www_authenticate_parse(core_www_authenticate_t* record, const char* text);
int core_www_authenticate_to_str(const core_www_authenticate_t* record, char** text);
void core_www_authenticate_free(core_www_authenticate_t* record);
// The copy is a record of its own, released with core_www_authenticate_free separately from the
// original.
int core_www_authenticate_clone(const core_www_authenticate_t* record, core_www_authenticate_t** copy);
char* core_www_authenticate_get_auth_type(const core_www_authenticate_t* record);
// The quotes are part of the value: a realm sent as "example" comes back as 9 characters, not 7.
// Digest hashes the text between the quotes, so they have to come off before the hash is computed.
char* core_www_authenticate_get_realm(const core_www_authenticate_t* record);
char* core_www_authenticate_get_domain(const core_www_authenticate_t* record);
char* core_www_authenticate_get_nonce(const core_www_authenticate_t* record);
char* core_www_authenticate_get_opaque(const core_www_authenticate_t* record);
// A true value tells the client that only the nonce was too old, so it can answer again with the
// new nonce and the same password.
char* core_www_authenticate_get_stale(const core_www_authenticate_t* record);
char* core_www_authenticate_get_algorithm(const core_www_authenticate_t* record);
// A challenge can offer several choices in one value, such as "auth,auth-int"; the credentials
// name the one picked, see core_authorization_get_message_qop.
char* core_www_authenticate_get_qop_options(const core_www_authenticate_t* record);
void core_www_authenticate_set_auth_type(core_www_authenticate_t* record, char* value);
void core_www_authenticate_set_realm(core_www_authenticate_t* record, char* value);
void core_www_authenticate_set_domain(core_www_authenticate_t* record, char* value);
void core_www_authenticate_set_nonce(core_www_authenticate_t* record, char* value);
void core_www_authenticate_set_opaque(core_www_authenticate_t* record, char* value);
void core_www_authenticate_set_stale(core_www_authenticate_t* record, char* value);
void core_www_authenticate_set_algorithm(core_www_authenticate_t* record, char* value);
void core_www_authenticate_set_qop_options(core_www_authenticate_t* record, char* value);

int core_authorization_init(core_authorization_t** record);
int core_authorization_parse(core_authorization_t* record, const char* text);
int core_authorization_to_str(const core_authorization_t* record, char** text);
void core_authorization_free(core_authorization_t* record);
int core_authorization_clone(const core_authorization_t* record, core_authorization_t** copy);
char* core_authorization_get_auth_type(const core_authorization_t* record);
char* core_authorization_get_username(const core_authorization_t* record);
char* core_authorization_get_realm(const core_authorization_t* record);
char* core_authorization_get_nonce(const core_authorization_t* record);
// The Digest response is computed over this text, so it has to stay byte for byte what was hashed,
// even when an equivalent URI could be written differently.
char* core_authorization_get_uri(const core_authorization_t* record);
char* core_authorization_get_response(const core_authorization_t* record);
char* core_authorization_get_digest(const core_authorization_t* record);
char* core_authorization_get_algorithm(const core_authorization_t* record);
// Goes into the hash together with the nonce count when a qop is used, so the three belong
// together in one set of credentials.
char* core_authorization_get_cnonce(const core_authorization_t* record);
char* core_authorization_get_opaque(const core_authorization_t* record);
char* core_authorization_get_message_qop(const core_authorization_t* record);
// Text rather than a number: eight hexadecimal digits, 00000001 for the first request with a
// nonce. It is hashed as written, so the leading zeros matter.
char* core_authorization_get_nonce_count(const core_authorization_t* record);
void core_authorization_set_auth_type(core_authorization_t* record, char* value);
void core_authorization_set_username(core_authorization_t* record, char* value);
void core_authorization_set_realm(core_authorization_t* record, char* value);
void core_authorization_set_nonce(core_authorization_t* record, char* value);
void core_authorization_set_uri(core_authorization_t* record, char* value);
void core_authorization_set_response(core_authorization_t* record, char* value);
void core_authorization_set_digest(core_authorization_t* record, char* value);
void core_authorization_set_algorithm(core_authorization_t* record, char* value);
void core_authorization_set_cnonce(core_authorization_t* record, char* value);
void core_authorization_set_opaque(core_authorization_t* record, char* value);
void core_authorization_set_message_qop(core_authorization_t* record, char* value);
void core_authorization_set_nonce_count(core_authorization_t* record, char* value);

// This one record type serves both Authentication-Info and Proxy-Authentication-Info; the
// message-level getters below differ in the header they read, not in the record they return.
int core_authentication_info_init(core_authentication_info_t** record);
int core_authentication_info_parse(core_authentication_info_t* record, const char* text);
int core_authentication_info_to_str(const core_authentication_info_t* record, char** text);
void core_authentication_info_free(core_authentication_info_t* record);
int core_authentication_info_clone(const core_authentication_info_t* record, core_authentication_info_t** copy);
// The nonce the server wants for the next request; using it saves a round of refusal and new
// challenge.
char* core_authentication_info_get_nextnonce(const core_authentication_info_t* record);
char* core_authentication_info_get_qop_options(const core_authentication_info_t* record);
// The server's own digest, by which the client can check that the server knows the password too.
char* core_authentication_info_get_rspauth(const core_authentication_info_t* record);
char* core_authentication_info_get_cnonce(const core_authentication_info_t* record);
char* core_authentication_info_get_nonce_count(const core_authentication_info_t* record);
void core_authentication_info_set_nextnonce(core_authentication_info_t* record, char* value);
void core_authentication_info_set_qop_options(core_authentication_info_t* record, char* value);
void core_authentication_info_set_rspauth(core_authentication_info_t* record, char* value);
void core_authentication_info_set_cnonce(core_authentication_info_t* record, char* value);
void core_authentication_info_set_nonce_count(core_authentication_info_t* record, char* value);

// Readers of one name=value parameter at a position. 0 with *next the position to go on from,
// or *next NULL when the text has ended; a field already set is left alone.
int core_auth_quoted_param_parse(const char* name, const char* position, char** field, const char** next);
// For values sent without quotes, such as algorithm=MD5. Start with null fields: because a set
// field is left alone, the first of two equal names wins, so algorithm=MD5 followed by algorithm=X
// leaves MD5.
int core_auth_token_param_parse(const char* name, const char* position, char** field, const char** next);

int core_message_set_www_authenticate(core_message_t* message, const char* text);
int core_message_set_proxy_authenticate(core_message_t* message, const char* text);
int core_message_set_authorization(core_message_t* message, const char* text);
int core_message_set_proxy_authorization(core_message_t* message, const char* text);
int core_message_set_authentication_info(core_message_t* message, const char* text);
int core_message_set_proxy_authentication_info(core_message_t* message, const char* text);
// The position is needed because a message can carry several challenges, for instance one for each
// algorithm the server offers.
int core_message_get_www_authenticate(const core_message_t* message, int position, core_www_authenticate_t** record);
int core_message_get_proxy_authenticate(const core_message_t* message, int position,
                                        core_proxy_authenticate_t** record);
int core_message_get_authorization(const core_message_t* message, int position, core_authorization_t** record);
int core_message_get_proxy_authorization(const core_message_t* message, int position,
                                         core_proxy_authorization_t** record);
int core_message_get_authentication_info(const core_message_t* message, int position,
                                         core_authentication_info_t** record);
int core_message_get_proxy_authentication_info(const core_message_t* message, int position,
                                               core_authentication_info_t** record);
