// Least form of ecore_handle_incoming_message: it hands the message to a hook until the
// incoming dispatch (issue 23) replaces this file.
#include "stack/ecore_tls_least.h"

namespace {
ecore_incoming_hook_fn incoming_hook = nullptr;
}  // namespace

void ecore_set_incoming_hook(ecore_incoming_hook_fn hook) { incoming_hook = hook; }

int ecore_handle_incoming_message(char* buffer, size_t length, int socket, char* host, int port) {
    if (incoming_hook) incoming_hook(buffer, length, socket, host, port);
    return 0;
}
