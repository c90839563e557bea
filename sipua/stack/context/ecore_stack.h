#pragma once
// Start and stop of a stack instance and the stack thread: the calling worker prepares its
// context, opens transports (the first listen starts the stack thread) and quits, which stops
// the thread and releases everything the context holds.
#include "stack/context/ecore_context.h"

// Prepares the calling thread's context; 0, -4 without memory, -1 when a pipe cannot be made,
// or the engine's code.
int ecore_init();
// Opens the transport of protocol 17 (UDP) or 6 (TCP; TLS with secure on) and starts the stack
// thread unless it runs; 0, -2 for an unsupported combination, the open result, -1 when the
// thread cannot start.
int ecore_listen_addr(int protocol, const char* address, int port, int family, int secure);
// Adopts an open socket as the UDP (17) or TCP (6) transport's; -2 for another protocol, -1 when
// the thread cannot start.
int ecore_listen_socket(int protocol, int socket, int port);
// Hands the masquerade address and port to all three transports.
void ecore_masquerade_contact(const char* address, const char* port);
// IPV6_V6ONLY to 1; the system's result.
int ecore_set_ipv6_only(int socket);
// Stores the context's message hook (NULL: none); 0.
int ecore_set_message_hook(ecore_message_hook_fn hook);
// Stops the stack thread and releases the context; the context is zero with stop flag -1.
void ecore_quit();

// Body of the stack thread.
void* ecore_thread(void* context);
// Result of a turn of the stack thread whose wait for input failed.
constexpr int ECORE_WAIT_FAILED = -2000;
// One turn of the stack thread; 0, or ECORE_WAIT_FAILED.
int ecore_execute();
// Sends the keep-alive when it is due.
void ecore_keepalive_check();
// Frees every transaction of an engine list.
void ecore_kill_transactions(core_list_t* transactions);

// The wait one turn asks for, shaped from the engine's time to its next timer.
void ecore_shape_wait(const core_timeval_t* timeout, int* seconds, int* microseconds);
