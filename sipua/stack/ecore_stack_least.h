#pragma once
#include "stack/ecore_stack.h"

// Least forms of the stack-instance calls whose transports are not built yet. The UDP
// transport with the stack thread replaces ecore_init, ecore_listen_addr, ecore_release_transport
// and ecore_quit, and moves the transport texts into the stack context; the TLS transport
// replaces ecore_set_tls_ctx.
//
// Until then a stack instance has no stack thread: listening binds real sockets (so that busy
// ports are found) that nothing reads, and the transport texts live beside the context.

// TLS file settings, nine path texts.
struct ecore_tls_files_t {
    char random_file[1024];
    char dh_params[1024];
    char ca_dir[1024];
    char client_key[1024];
    char client_key_passphrase[1024];
    char client_cert[1024];
    char server_key[1024];
    char server_key_passphrase[1024];
    char server_cert[1024];
};

// Texts of the calling thread's stack instance.
struct ecore_transport_texts_t {
    char tcp_port[10];
    char tls_port[10];
    char contact_host[64];
    char contact_port[10];
    char datagram_key[64];  // datagram encoding key, empty: no encoding
};

// ecore_init, ecore_listen_addr and ecore_quit are the stack's own (ecore_stack.h).
// Forgets the calling thread's transport texts and TLS settings (after ecore_quit).
void ecore_transport_texts_forget();
// Closes the transports opened so far.
void ecore_release_transport();
// Copies the TLS files; 0, -5 for a key without its certificate or the reverse, -3 for a key
// without its pass phrase.
int ecore_set_tls_ctx(const ecore_tls_files_t* files);

// The calling thread's transport texts and TLS settings (the context must exist).
ecore_transport_texts_t* ecore_transport_texts();
// The TLS files last given, NULL when none.
const ecore_tls_files_t* ecore_tls_files();
