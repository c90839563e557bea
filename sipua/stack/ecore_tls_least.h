#pragma once
// Least forms of stack services the TLS transport needs before their own modules exist; see
// ecore_tls_least.cpp for which module replaces each.
#include <cstddef>

// Hands one received message to the stack's incoming handling.
int ecore_handle_incoming_message(char* buffer, size_t length, int socket, char* host, int port);

// Receiver of ecore_handle_incoming_message while the incoming handling does not exist.
using ecore_incoming_hook_fn = void (*)(const char* buffer, size_t length, int socket, const char* host, int port);
void ecore_set_incoming_hook(ecore_incoming_hook_fn hook);

// Host names the least resolution answers with a numeric address (tests: the test domain).
void ecore_least_resolver_add(const char* name, const char* address);
void ecore_least_resolver_clear();
