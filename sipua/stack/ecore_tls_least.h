#pragma once
// Least form of the stack's incoming handling, which the TLS transport hands every framed
// message to; see ecore_tls_least.cpp.
#include <cstddef>

// Hands one received message to the stack's incoming handling.
int ecore_handle_incoming_message(char* buffer, size_t length, int socket, char* host, int port);

// Receiver of ecore_handle_incoming_message while the incoming handling does not exist.
using ecore_incoming_hook_fn = void (*)(const char* buffer, size_t length, int socket, const char* host, int port);
void ecore_set_incoming_hook(ecore_incoming_hook_fn hook);
