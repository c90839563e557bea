#pragma once
// Records of the SIP message library. Text fields are 0-terminated texts owned by their record,
// freed with core_util_free: allocations made through the library's allocation hooks, or, in a
// parsed message, views into the parser's copy that are kept, moved and freed the same way.
// Lists own their elements.
#include "msg/list.h"

// Result codes of the library: 0 success, negative failure.
enum core_error_t {
    CORE_SUCCESS = 0,
    CORE_UNDEFINED_ERROR = -1,
    CORE_BAD_PARAMETER = -2,
    CORE_WRONG_STATE = -3,
    CORE_NO_MEMORY = -4,
    CORE_SYNTAX_ERROR = -5,
    CORE_NOT_FOUND = -6,
    CORE_API_NOT_INITIALIZED = -7,
    CORE_NO_NETWORK = -10,
    CORE_PORT_BUSY = -11,
    CORE_UNKNOWN_HOST = -12,
    CORE_DISK_FULL = -30,
    CORE_NO_RIGHTS = -31,
    CORE_FILE_NOT_FOUND = -32,
    CORE_TIMEOUT = -50,
    CORE_TOO_MUCH_CALL = -51,
    CORE_WRONG_FORMAT = -52,
    CORE_NO_COMMON_CODEC = -53,
};

// Default ports of SIP (RFC 3261): over UDP and TCP, and over TLS.
constexpr int CORE_SIP_DEFAULT_PORT = 5060;
constexpr const char* CORE_SIP_DEFAULT_PORT_TEXT = "5060";
constexpr int CORE_SIPS_DEFAULT_PORT = 5061;

// Generic ;name=value parameter (also URI headers); value NULL for a flag.
struct core_uri_param_t {
    char* name;
    char* value;
};

struct core_uri_t {
    char* scheme;
    char* username;  // escapes undone
    char* password;  // escapes undone
    char* host;      // IPv6 without brackets
    char* port;
    core_list_t params;   // core_uri_param_t*
    core_list_t headers;  // core_uri_param_t*
    char* opaque;         // everything after "scheme:" for schemes other than sip and sips
};

// A header without a typed record; also a part header of a MIME body part.
struct core_header_t {
    char* name;
    char* value;
};

// From, To, Contact, Route and Record-Route.
struct core_from_t {
    char* displayname;
    core_uri_t* url;
    core_list_t params;  // core_uri_param_t*
};
using core_to_t = core_from_t;
using core_contact_t = core_from_t;
using core_route_t = core_from_t;
using core_record_route_t = core_from_t;

struct core_via_t {
    char* version;
    char* protocol;
    char* host;
    char* port;
    char* comment;
    core_list_t params;  // core_uri_param_t*
};

// WWW-Authenticate and Proxy-Authenticate.
struct core_www_authenticate_t {
    char* auth_type;
    char* realm;
    char* domain;
    char* nonce;
    char* opaque;
    char* stale;
    char* algorithm;
    char* qop_options;
};
using core_proxy_authenticate_t = core_www_authenticate_t;

// Authorization and Proxy-Authorization.
struct core_authorization_t {
    char* auth_type;
    char* username;
    char* realm;
    char* nonce;
    char* uri;
    char* response;
    char* digest;
    char* algorithm;
    char* cnonce;
    char* opaque;
    char* message_qop;
    char* nonce_count;
};
using core_proxy_authorization_t = core_authorization_t;

// Authentication-Info and Proxy-Authentication-Info.
struct core_authentication_info_t {
    char* nextnonce;
    char* qop_options;
    char* rspauth;
    char* cnonce;
    char* nonce_count;
};

struct core_call_id_t {
    char* number;
    char* host;
};

struct core_cseq_t {
    char* method;
    char* number;
};

// Content-Length, Allow, Content-Encoding and MIME-Version: the whole value as text.
struct core_content_length_t {
    char* value;
};
using core_allow_t = core_content_length_t;
using core_content_encoding_t = core_content_length_t;
using core_mime_version_t = core_content_length_t;

// Content-Type and each Accept entry.
struct core_content_type_t {
    char* type;
    char* subtype;
    core_list_t params;  // core_uri_param_t*
};
using core_accept_t = core_content_type_t;

// Each Accept-Encoding and Accept-Language entry.
struct core_accept_encoding_t {
    char* element;
    core_list_t params;  // core_uri_param_t*
};
using core_accept_language_t = core_accept_encoding_t;

// Call-Info, Error-Info and Alert-Info.
struct core_call_info_t {
    char* element;
    core_list_t params;  // core_uri_param_t*
};
using core_error_info_t = core_call_info_t;
using core_alert_info_t = core_call_info_t;

// One body part; body is followed by an extra 0 byte.
struct core_body_t {
    char* body;
    int length;
    core_list_t* headers;  // core_header_t*, made with the record
    core_content_type_t* content_type;
};

// One SIP request or response.
struct core_message_t {
    char* version;
    core_uri_t* req_uri;
    char* method;
    int status_code;
    char* reason_phrase;
    core_list_t accept_list;
    core_list_t accept_encoding_list;
    core_list_t accept_language_list;
    core_list_t alert_info_list;
    core_list_t allow_list;
    core_list_t authentication_info_list;
    core_list_t authorization_list;
    core_call_id_t* call_id;
    core_list_t call_info_list;
    core_list_t contact_list;
    core_list_t content_encoding_list;
    core_content_length_t* content_length;
    core_content_type_t* content_type;
    core_cseq_t* cseq;
    core_list_t error_info_list;
    core_from_t* from;
    core_content_length_t* mime_version;
    core_list_t proxy_authenticate_list;
    core_list_t proxy_authentication_info_list;
    core_list_t proxy_authorization_list;
    core_list_t record_route_list;
    core_list_t route_list;
    core_to_t* to;
    core_list_t via_list;
    core_list_t www_authenticate_list;
    core_list_t header_list;
    core_list_t body_list;
    int app_flag;
    int app_type;
    int app_value;
    int message_property;  // 1 cached text valid, 2 changed, 3 new
    char* cached_text;
    int cached_length;
    // The body as it came off the wire (a parse's copy, NUL added); NULL for a message built
    // here and after any body is added.
    char* received_body;
    int received_body_length;
};
