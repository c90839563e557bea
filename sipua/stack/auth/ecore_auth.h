#pragma once
// Digest authentication of the stack: the credential list, the challenge cache per Call-ID, the
// Authorization and Proxy-Authorization builders (MD5, AKAv1-MD5, AKAv2-MD5) and the hex,
// Base64 and MD5 helpers they share with other modules.
#include <cstddef>
#include <cstdint>

#include "msg/records.h"

// One credential; a doubly linked list per stack context, newest first.
struct ecore_auth_info_t {
    char username[128];  // the name a challenge is matched against
    char userid[128];    // the authentication user name
    char password[128];  // empty when only ha1 is kept
    char ha1[50];        // precomputed H(A1) in hex; empty when the password is kept
    char realm[50];      // empty: any realm
    ecore_auth_info_t* next;
    ecore_auth_info_t* previous;
};

constexpr int ECORE_NONCE_ENTRIES = 300;

// One entry of the challenge cache; free while call_id is empty.
struct ecore_nonce_entry_t {
    char call_id[64];                    // local part of the Call-ID
    core_www_authenticate_t* challenge;  // owned copy of the last challenge
    char cnonce[9];                      // 8 lower-case hexadecimal digits
    int nonce_count;
    int answer_code;  // 401 or 407
};

// Hex text of a digest: 32 characters and a terminating zero.
using ecore_hashhex_t = char[33];

// ---- Credentials -------------------------------------------------------------------------------

// Adds a credential at the head of the list, keeping the password when it is non-empty, else
// the ha1. 0; -2 without username or userid, or without both password and ha1; -4 memory.
int ecore_add_authentication_info(const char* username, const char* userid, const char* password, const char* ha1,
                                  const char* realm);
// Removes and frees every credential; 0.
int ecore_clear_authentication_info();
// The credential that answers a challenge of the realm (NULL: any) for the user, or NULL.
ecore_auth_info_t* ecore_find_authentication_info(const char* username, const char* realm);

// ---- Headers -----------------------------------------------------------------------------------

// Adds Authorization / Proxy-Authorization headers to the request: for every challenge of the
// answer, or, without an answer, for every cached challenge of the request's Call-ID.
int ecore_add_authentication_information(core_message_t* request, const core_message_t* answer);
// Removes every WWW-Authenticate, Authorization, Proxy-Authentication-Info and
// Proxy-Authorization header of the request; 0, -2 without a request.
int ecore_remove_authorization_headers(core_message_t* request);
// A new Authorization (Proxy-Authorization) record answering the challenge. The password is the
// AKA key for the AKA algorithms; ha1 may be empty. 0, -1, -2, -4 or -5.
int ecore_build_authorization(const core_www_authenticate_t* challenge, const char* uri, const char* userid,
                              const char* password, const char* ha1, core_authorization_t** out, const char* method,
                              const char* cnonce, int nonce_count);
int ecore_build_proxy_authorization(const core_proxy_authenticate_t* challenge, const char* uri, const char* userid,
                                    const char* password, const char* ha1, core_proxy_authorization_t** out,
                                    const char* method, const char* cnonce, int nonce_count);

// ---- Challenge cache ---------------------------------------------------------------------------

// Stores a copy of the challenge for the Call-ID local part; 0, -1 when the cache is full.
int ecore_add_nonce(const char* call_id, const core_www_authenticate_t* challenge, int answer_code, const char* cnonce);
// Drops the first cache entry of the Call-ID local part; 0, -6 when there is none.
int ecore_delete_nonce(const char* call_id);

// ---- Digest computation ------------------------------------------------------------------------

// H(A1) = MD5(user ":" realm ":" password); for "md5-sess" MD5(H ":" nonce ":" cnonce) over
// the raw 16 bytes H.
void ecore_digest_calc_ha1(const char* algorithm, const char* user, const char* realm, const char* password,
                           const char* nonce, const char* cnonce, ecore_hashhex_t out);
// Request digest over H(A1), the nonce, the method and digest URI and, with qop "auth" or
// "auth-int", nonce count, cnonce and qop (left out when the AKA flag is 1 or 2).
void ecore_digest_calc_response(const char* ha1, const char* nonce, const char* nonce_count, const char* cnonce,
                                const char* qop, int aka, const char* method, const char* uri, const char* hentity,
                                ecore_hashhex_t out);
// 32 lower-case hex characters of 16 bytes and a terminating zero.
void ecore_digest_to_hex(const uint8_t digest[16], ecore_hashhex_t out);
// Lower-case hex of n bytes with a terminating zero; returns the position of that zero.
char* ecore_bytes_to_hex(const uint8_t* bytes, size_t n, char* out);
// Hex MD5 of first ":" second into 33 bytes; 0, -1 when an argument is NULL.
int ecore_md5_hex_colon_pair(const char* second, const char* first, char* out);

// ---- Base64 (RFC 4648, standard alphabet, "=" padding) -----------------------------------------

// 0-63 for a character of the alphabet, -1 for "=", 0 for any other character.
int ecore_base64_value(char c);
// New buffer (core_util_free) with the decoded bytes and a terminating zero; *out_length
// counts the bytes and that zero. NULL when memory runs out.
char* ecore_base64_decode(const char* text, int length, int* out_length);
// New zero-terminated Base64 text (core_util_free); *out_length counts its characters.
// NULL when memory runs out.
char* ecore_base64_encode(const uint8_t* bytes, int length, int* out_length);
