#pragma once
// The stack's side of the transaction engine: the callbacks it installs, the send path through
// which every message reaches a transport, the 200 OK resend until the ACK, and the periodic
// automatic actions of the account worker. Every operation works on the calling thread's stack
// context and runs under its lock.
#include "stack/dispatch/ecore_send.h"

struct core_engine_t;
struct core_message_t;
struct core_transaction_t;

// Installs the send, message, kill and transport-error callbacks on the engine; 0.
int ecore_set_callbacks(core_engine_t* engine);

// Sends the message through the transport named by its top Via. host NULL chooses the
// destination from the message (Via for responses, loose Route or request-URI for requests).
// 0 sent; 1 or 2 from the transport when nothing is sent now; -1 without usable Via or for an
// unsupported transport; the failover check's code when it stops the send; the transport's
// negative code otherwise.
int ecore_cb_send_message(core_transaction_t* tr, core_message_t* message, const char* host, int port,
                          int out_socket);

// One pass of the automatic actions: credential resends after 401/407, redirections, 412/423
// answers of publications, refreshes of registrations, subscriptions and publications, and
// the session-timer check of each call.
void ecore_automatic_action();

// True when the message is a request of the method (any case).
bool ecore_message_is_method(const core_message_t* message, const char* method);
// Whole seconds of the engine clock.
int ecore_now_seconds();
