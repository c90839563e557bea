#pragma once
// Transaction engine of one stack instance: the four transaction lists, the callbacks through
// which the state machines report and send, queueing of message events into their transaction,
// the execute passes, the timer scans and the smallest time-out. The engine sends nothing
// itself: every message leaves through the send callback.
#include "msg/list.h"
#include "msg/records.h"
#include "stack/engine/core_event.h"
#include "stack/engine/core_port.h"

struct core_transaction_t;
struct core_fsm_table_t;

// Message callback: callback type (core_message_callback_type_t), transaction, message (not
// owned by the callback; NULL for the time-outs).
using core_message_cb_t = void (*)(int type, core_transaction_t* transaction, core_message_t* message);
// Kill callback: the transaction entered its terminated state.
using core_kill_transaction_cb_t = void (*)(int kind, core_transaction_t* transaction);
// Transport-error callback with the send result.
using core_transport_error_cb_t = void (*)(int kind, core_transaction_t* transaction, int error);
// Send callback: negative transport error, 0 sent, positive not sent now without error. The
// transaction is NULL for messages sent outside transactions.
using core_send_message_cb_t = int (*)(core_transaction_t* transaction, core_message_t* message,
                                       const char* host, int port, int out_socket);

constexpr int CORE_FSM_KINDS = 4;

struct core_transaction_index_t;
struct core_answered_t;

struct core_engine_t {
    void* application_context;  // the owner, not owned
    core_list_t ict_transactions;   // core_transaction_t*, in creation order, not owned
    core_list_t ist_transactions;
    core_list_t nict_transactions;
    core_list_t nist_transactions;
    core_transaction_index_t* index[CORE_FSM_KINDS];  // each list's transactions by branch and Call-ID
    core_message_cb_t msg_callbacks[CORE_CB_COUNT];
    core_kill_transaction_cb_t kill_callbacks[CORE_FSM_KINDS];
    core_transport_error_cb_t transport_error_callbacks[CORE_FSM_KINDS];
    core_send_message_cb_t cb_send_message;
    core_answered_t* answered;  // records of retired non-INVITE server transactions
};

// Process-wide set-up on the first engine (mutexes, transition tables, the parser's
// header-name table), then a new engine with four empty lists; 0, -2 for a NULL out, -4 when
// memory is short.
int core_engine_init(core_engine_t** engine);
// Frees the engine (its transactions must already be gone); the last one releases the
// process-wide mutexes and transition tables.
void core_engine_free(core_engine_t* engine);
void core_engine_set_application_context(core_engine_t* engine, void* context);

// Install callbacks; a type outside 0..59 or a kind outside 0..3 is logged and gives -2.
int core_set_cb_send_message(core_engine_t* engine, core_send_message_cb_t callback);
int core_set_message_callback(core_engine_t* engine, int type, core_message_cb_t callback);
int core_set_kill_transaction_callback(core_engine_t* engine, int kind, core_kill_transaction_cb_t callback);
int core_set_transport_error_callback(core_engine_t* engine, int kind, core_transport_error_cb_t callback);

// Invoke the installed callbacks of the transaction's engine (used by the state machines). The
// kill callback first stamps the transaction's completed time.
void core_message_callback(int type, core_transaction_t* transaction, core_message_t* message);
void core_kill_transaction_callback(int kind, core_transaction_t* transaction);
void core_transport_error_callback(int kind, core_transaction_t* transaction, int error);
// Sends through the engine's send callback with the transaction's out socket; -1 when no send
// callback is installed.
int core_engine_send(core_transaction_t* transaction, core_message_t* message, const char* host, int port);

// Sends a response to the address of its topmost Via: the "maddr" parameter, else "received",
// else the sent-by host; the "rport" value, else the sent-by port, else 5060. The send result,
// or -5 when the response has no Via.
int core_response_send_to_via(core_transaction_t* transaction, core_message_t* response);

// Finds the transaction of an incoming or outgoing message event and queues the event in it:
// 0 when queued, -1 when none matches (the event stays the caller's).
// Received messages are looked up by their top Via's branch and Call-ID, so the cost does not
// grow with the number of transactions.
int core_find_transaction_and_add_event(core_engine_t* engine, core_event_t* event);
// Server transactions (INVITE and non-INVITE) of the engine, in any state.
int core_engine_server_transaction_count(core_engine_t* engine);
// Server transactions that are still live: not yet answered, or INVITEs still retransmitting a
// final answer (a non-INVITE one that answered, or an INVITE one that was acknowledged, only
// absorbs retransmissions). Their number goes to *live and, when source_host is given, the number
// of those whose request came from that address to *from_source.
void core_engine_count_live_server_transactions(core_engine_t* engine, const char* source_host, int* live,
                                                int* from_source);

// Ends a non-INVITE server transaction that has sent its final response over an unreliable
// transport with the next timer pass, keeping only the small record that answers retransmissions
// of its request for as long as timer J would have lasted (core_answered.h). False, and the
// transaction left as it is, when it does not qualify or its record cannot be kept.
bool core_engine_retire_answered(core_transaction_t* transaction);
// When the request from that source is a retransmission of a retired transaction's request, sends
// the kept response again (to its top Via, on the socket of the first one) and returns true.
bool core_engine_answer_retired(core_engine_t* engine, const core_message_t* request, const char* source_host,
                                int source_port);
// Records of retired transactions the engine keeps now.
int core_engine_retired_count(core_engine_t* engine);
// Drops the records of retired transactions whose time has run out.
void core_engine_drop_ended_retired(core_engine_t* engine);
// Run every queued event of every transaction of the kind, over a snapshot of the list; 0, -4
// when the snapshot cannot be allocated (the events stay queued).
int core_ict_execute(core_engine_t* engine);
int core_ist_execute(core_engine_t* engine);
int core_nict_execute(core_engine_t* engine);
int core_nist_execute(core_engine_t* engine);
// Turn the expired timers of the kind into events in their transactions.
void core_timers_ict_execute(core_engine_t* engine);
void core_timers_ist_execute(core_engine_t* engine);
void core_timers_nict_execute(core_engine_t* engine);
void core_timers_nist_execute(core_engine_t* engine);
// How long the caller may wait before the next timer is due (365 days when none runs, 0 when
// an INVITE client transaction has a pending event); 0, -2 for missing arguments.
int core_timers_get_timeout(core_engine_t* engine, core_timeval_t* timeout);
// Runs one event through the transaction's state machine and frees the event record; 1.
int core_transaction_execute(core_transaction_t* transaction, core_event_t* event);

// The process-wide transition table of a kind; NULL while no engine exists.
const core_fsm_table_t* core_engine_transition_table(int kind);

// Append to the list of that kind under its mutex; 0, -2 for a missing engine or transaction.
int core_add_ict_transaction(core_engine_t* engine, core_transaction_t* transaction);
int core_add_ist_transaction(core_engine_t* engine, core_transaction_t* transaction);
int core_add_nict_transaction(core_engine_t* engine, core_transaction_t* transaction);
int core_add_nist_transaction(core_engine_t* engine, core_transaction_t* transaction);

// Remove by transaction id under the list's mutex: 0 removed, -1 absent, -2 for a missing
// transaction or an unknown kind. The transaction is not freed.
int core_remove_transaction(core_engine_t* engine, core_transaction_t* transaction);
int core_remove_ict_transaction(core_engine_t* engine, core_transaction_t* transaction);
int core_remove_ist_transaction(core_engine_t* engine, core_transaction_t* transaction);
int core_remove_nict_transaction(core_engine_t* engine, core_transaction_t* transaction);
int core_remove_nist_transaction(core_engine_t* engine, core_transaction_t* transaction);

// Sets a transaction's state from outside the stack thread, under its list's mutex, which the
// stack thread's timer scans hold while they read it.
void core_engine_set_transaction_state(core_transaction_t* transaction, int state);

// The process-wide mutex of the transaction id counter; NULL while no engine exists.
core_mutex_t* core_engine_id_mutex();
