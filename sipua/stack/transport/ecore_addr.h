#pragma once
// Local-address probes, host resolution and formatting into a new text.
#include <netdb.h>

// Port towards which the interface probes connect; nothing is sent to it.
constexpr int ECORE_PROBE_PORT = 11111;

// The dotted IPv4 address of the interface towards the context's IPv4 probe target into out
// (at most size - 1 characters); 0, or "127.0.0.1" and -10 when there is none.
int get_output_if(char* out, int size);
// As get_output_if towards the IPv6 probe target; "::1" and -10 when there is none.
int get_output_if6(char* out, int size);

// Resolves host and port for the protocol (17 datagram, else stream sockets) into a list the
// caller frees with freeaddrinfo; 0, -2 for a NULL host, -12 when nothing is found.
int ecore_get_addrinfo(addrinfo** result, const char* host, int port, int protocol);

// New text (core_util_free) formatted printf-style; NULL when memory runs out or the format
// cannot be written.
char* ecore_strdup_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
