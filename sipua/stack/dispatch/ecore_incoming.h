#pragma once
// Incoming messages of a stack instance: the entry every transport calls with a received text,
// the socket wait of the stack thread, the dispatch of requests that belong to no transaction,
// the default answers, and responses outside transactions (2xx retransmissions of calls).
// Everything runs on the stack thread of the calling thread's stack context.
#include "msg/records.h"
#include "stack/dispatch/ecore_handlers.h"

struct core_event_t;
struct core_transaction_t;
struct ecore_call_t;
struct ecore_dialog_t;
struct ecore_subscribe_t;
struct ecore_notify_t;

// Live server transactions of a stack (not yet answered; core_engine.h) beyond which a new
// request of a source other than the account's servers creates nothing: enough for 16 accounts
// with their calls and subscriptions. One source address holds at most a tenth of them. Requests
// of the account's servers always make one, up to the ceiling on all server transactions and
// parked requests that bounds the stack's memory. An answered request of no dialog keeps only a
// small record (core_answered.h) and counts against none of these.
constexpr int ECORE_TRANSACTION_LIMIT = 500;
constexpr int ECORE_SOURCE_SHARE = ECORE_TRANSACTION_LIMIT / 10;
constexpr int ECORE_TRANSACTION_CEILING = 2 * ECORE_TRANSACTION_LIMIT;
// Retry-After of the 503 that answers a request beyond the limit, in seconds.
constexpr const char* ECORE_BUSY_RETRY_AFTER = "10";

// Parses and dispatches one received text (NUL-terminated at length; RFC 4475 mode may cut it
// in place). 0 handled; -4 no memory; -6 untrusted source; -5 request without method or
// request-URI, or refused by the account; the parser's code when parsing fails. A retransmission
// of an answered request of no dialog gets its answer again. A message that matches no
// transaction and may make none (the limits above) creates nothing: a request is answered 503
// with Retry-After, straight to its source, an ACK or a response is dropped (-51 for all).
int ecore_handle_incoming_message(char* text, int length, int socket, const char* source_host, int source_port);

// Sees each text as it enters ecore_handle_incoming_message, before it is checked or parsed;
// NULL (the default) for none. Process-wide; tests use it to watch what the transports receive.
using ecore_incoming_observer_fn = void (*)(const char* text, int length, int socket, const char* source_host,
                                            int source_port);
void ecore_set_incoming_observer(ecore_incoming_observer_fn observer);

// Waits for the transport sockets (readable, or writable where a connect or handshake waits for
// that) or the wake-up pipe and runs the transports' reads, for the given number of passes while
// the stop flag is clear (-1 in either time-out value: no time-out). A failed wait is logged,
// paused on briefly and the pass goes on; 0.
int ecore_read_message(int passes, int timeout_seconds, int timeout_microseconds);

// Dispatch of a request event that no transaction took (owned from here on). Context lock held.
void ecore_process_new_request(core_event_t* event, int socket, const char* source_host, int source_port);
// A response event that no transaction took (owned from here on). Context lock held.
void ecore_process_response_out_of_transaction(core_event_t* event);
// Answers the request of the server transaction with the status (reason NULL: the builder's)
// and queues the answer on the transaction; the owner is cleared first.
void ecore_send_default_answer(ecore_dialog_t* dialog, core_transaction_t* tr, core_event_t* event, int status,
                               const char* reason);
// 0 when the transaction's Call-ID equals the message's, else -1.
int ecore_match_call_id(const core_transaction_t* tr, const core_message_t* message);
// Adds the transaction to the context's transactions list without an owner.
void ecore_park_transaction(core_transaction_t* tr);
