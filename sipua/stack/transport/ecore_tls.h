#pragma once
// TLS transport: SIP over TLS 1.2 or later, a table of up to 200 connections per stack context,
// server certificates checked against the phone-wide trust settings, the decrypted stream framed
// like TCP, and keep-alives to the registrar. Certificate, key, CA and DH paths are logical paths
// of the platform root. Key passwords are never logged.

#include "msg/records.h"
#include "stack/transport/ecore_tcp.h"

struct ssl_st;
struct ssl_ctx_st;
struct core_message_t;
struct core_transaction_t;
struct ecore_context_t;

enum {
    ECORE_TLS_TEXT_SIZE = 1024,
    ECORE_TLS_TABLE_SIZE = 200,
    ECORE_TLS_DEFAULT_PORT = CORE_SIPS_DEFAULT_PORT,
    ECORE_TLS_HANDSHAKE_TIMEOUT_MS = 5000,  // a handshake not done by then closes the connection
    ECORE_TLS_WAIT_MS = 1000,               // longest single wait for the socket
};

// The TLS settings, nine texts.
struct ecore_tls_ctx_t {
    char random_file[ECORE_TLS_TEXT_SIZE];  // kept; not read
    char dh_file[ECORE_TLS_TEXT_SIZE];      // PEM Diffie-Hellman parameters of the server context
    char ca_location[ECORE_TLS_TEXT_SIZE];  // CA certificates: a PEM file or a hashed directory
    char client_key[ECORE_TLS_TEXT_SIZE];
    char client_password[ECORE_TLS_TEXT_SIZE];
    char client_cert[ECORE_TLS_TEXT_SIZE];
    char server_key[ECORE_TLS_TEXT_SIZE];
    char server_password[ECORE_TLS_TEXT_SIZE];
    char server_cert[ECORE_TLS_TEXT_SIZE];  // empty: incoming TLS connections are refused
};

// States of a connection.
enum {
    TLS_STATE_CONNECTING = 0,   // TCP connect under way
    TLS_STATE_CONNECTED = 1,    // TCP connected, client handshake not finished
    TLS_STATE_ACCEPTED = 2,     // accepted, server handshake not finished
    TLS_STATE_ESTABLISHED = 3,
};

struct ecore_tls_socket_t {
    int socket;  // 0 = free
    char remote_ip[65];
    int remote_port;
    ssl_st* ssl;      // NULL until the handshake starts
    ssl_ctx_st* ctx;  // a reference to the context the session was made from
    int state;
    // The name the phone was asked to reach (request-URI, outbound proxy or SRV target): sent
    // as SNI and checked against the certificate. Empty for accepted connections.
    char server_name[256];
    long long handshake_deadline;  // engine-independent monotonic milliseconds
    char* pending_text;            // texts sent during connect or handshake, in order, sent once established
    ecore_tcp_reassembly_t reassembly;
};

// TLS state of a stack context.
struct ecore_tls_transport_t {
    ssl_ctx_st* server_ctx;  // NULL: no server certificate
    ssl_ctx_st* client_ctx;
    ecore_tls_ctx_t settings;
    ecore_tls_socket_t table[ECORE_TLS_TABLE_SIZE];
};

// Stores the settings in the calling thread's context. -5 when a certificate comes without its
// key or a key without its certificate, -3 when a key has no password (client, then server);
// else 0. Client texts fall back to the server's when no client certificate is given, and the
// other way round.
int ecore_set_tls_ctx(const ecore_tls_ctx_t* settings);

// The local TLS port (as an unsigned 16-bit number): outgoing TLS connections bind it, and it is
// the port of Via and Contact over TLS.
void ecore_tls_set_local_port(int port);

// Operations of the TLS record.
int ecore_tls_init(ecore_context_t* context);
int ecore_tls_free(ecore_context_t* context);
int ecore_tls_open();
// The listening socket and every connection join the wait set: for writing while the connect
// is under way or the handshake wants to write, else for reading. -1 when there is none.
int ecore_tls_set_fdset(ecore_fdset_t* wait_set);
// Accepts, advances connects and handshakes (a completed connect starts the handshake at once)
// and reads the established connections the wait reports ready; 0, or -4 without memory.
int ecore_tls_read(const ecore_fdset_t* wait_set);
int ecore_tls_send(core_transaction_t* transaction, core_message_t* message, char* host, int port, int socket);
int ecore_tls_keepalive(ecore_context_t* context);
int ecore_tls_set_socket(int descriptor);
// Whether the socket is a connection of the table accepted from a peer (not one the phone
// opened).
bool ecore_tls_socket_accepted(int socket);

// Contexts over the key, certificate and password; NULL on failure, also for a protocol other
// than 6. The client context verifies nothing during the handshake (tls_connect decides).
ssl_ctx_st* tls_client_ctx_new(const char* key_file, const char* cert_file, const char* password, int protocol);
ssl_ctx_st* tls_server_ctx_new(const char* key_file, const char* cert_file, const char* password, int protocol);
// The password callback: copies at most size - 1 characters of the user data and a zero;
// the length, 0 for a NULL or empty user data.
int tls_password_cb(char* buffer, int size, int rwflag, void* user);

// Client handshake of the entry, checking the certificate with the name kept for the entry:
// 0 established, 1 not finished within a second, -1 failed (the caller closes the entry).
int tls_connect(int index);
// The entry connected to that numeric address and port, or -1.
int tls_socket_find(const char* address, int port);
// Opens a connection to the numeric address (or finds an open one) for the server name; the
// entry index or -1.
int tls_socket_connect(const char* address, int port, const char* server_name);
// 0 connected, 1 still connecting after a second, -1 failed.
int tls_wait_connect(int socket);
// The keep-alive "\r\n\r\n" to the host (empty: the outbound proxy); 0 or -1.
int tls_send_keepalive(const char* host, int port);
// Closes the entry: session shut down, socket closed, session and context released, cleared.
void tls_socket_close(int index);

// Log the OpenSSL error code and the verification code.
int tls_log_ssl_error(int code);
void tls_log_verify_error(long code);
