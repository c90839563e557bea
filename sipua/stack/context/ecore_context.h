#pragma once
// Per-thread stack context: one per account worker thread, shared with its stack thread and
// found through a process-wide thread-specific key. No stack operation takes the context as an
// argument; each works on the calling thread's context.
#include "msg/list.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_options.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_port.h"
#include "stack/transport/ecore_tls.h"
#include "stack/transport/ecore_transport.h"

struct core_engine_t;
struct core_message_t;
struct core_transaction_t;
struct ecore_call_t;
struct ecore_subscribe_t;
struct ecore_notify_t;
struct ecore_reg_t;
struct ecore_pub_t;
struct LineContext;

// A wake-up pipe: a byte written to the non-blocking write end wakes the reader of the other.
struct ecore_pipe_t {
    int read_fd;
    int write_fd;
};

// Observer of messages: direction 0 for a message about to be sent, 1 for a parsed one.
using ecore_message_hook_fn = void (*)(core_message_t* message, int direction);

// Pointers are owned by the context unless said otherwise. The transport records and their
// state blocks join the record with the transports.
struct ecore_context_t {
    ecore_transport_t* current_transport;  // not owned; NULL until listening starts
    ecore_transport_t udp;
    ecore_transport_t tcp;
    ecore_transport_t tls;
    char transport_name[10];               // "UDP", "TCP" or "TLS"
    char* user_agent;
    ecore_call_t* calls;
    ecore_subscribe_t* subscriptions;  // outgoing subscriptions
    ecore_notify_t* notifications;     // incoming subscriptions
    core_list_t transactions;          // core_transaction_t* of no object
    ecore_reg_t* registrations;
    ecore_pub_t* publications;
    core_mutex_t* lock;
    core_mutex_t* transport_lock;  // taken after the context lock, never before it
    core_engine_t* engine;
    int stop_flag;  // 0 running, 1 stop requested, -1 released; ecore_stop_flag reads it
    int actions_due;   // 1 once an answer made a periodic action due (ecore_wakeup_actions)
    int worker_state;  // ecore_worker_state_t: whether the worker drains or was woken
    core_thread_t* stack_thread;
    ecore_pipe_t* wakeup_pipe;  // wakes the stack thread
    ecore_pipe_t* event_pipe;   // wakes the worker waiting for events
    core_fifo_t* events;
    ecore_auth_info_t* credentials;
    ecore_options_t options;
    LineContext* line_context;  // not owned: kept by the user-agent core
    int account_index;          // the "[%03d]" of every log line
    ecore_transport_state_t udp_state;
    ecore_transport_state_t tcp_state;
    ecore_transport_state_t tls_state;
    ecore_tls_transport_t tls_transport;  // TLS contexts, settings and connections
    core_timeval_t keepalive_due;
    ecore_account_info_t account_info[ECORE_ACCOUNT_INFO_ENTRIES];
    ecore_nonce_entry_t nonces[ECORE_NONCE_ENTRIES];
    ecore_options2_t options2;
    ecore_server_entry_t servers[ECORE_SERVER_ENTRIES];
    ecore_registered_address_t registered[ECORE_SERVER_ENTRIES];
    int redundancy_type;  // option 24
    ecore_message_hook_fn message_hook;
    // Key text of the UDP datagram encoding (at most 63 characters); empty = encoding off.
    char encode_key[64];
    sipua_dns_caches_t dns_caches;  // the user agent's area: the account's DNS caches
    sipua_pending_msg_t pending_msg;  // the user agent's area: the held-back phone message
    sipua_blf_list_body_t blf_list;   // the user agent's area: the last BLF list body
    sipua_acd_record_t acd;           // the user agent's area: the ACD agent
    sipua_feature_key_pending_t feature_keys;  // the user agent's area: feature-key bodies to send
    int conference_focus_call;  // the user agent's area: the call of the answered conference focus, 0 none
};

// Creates the process-wide key and makes the logger's account prefix read the calling thread's
// context; the system's result, 0 when the key exists already. Called once by the main thread
// before any worker starts.
int ecore_context_key_create();
// Deletes the key; the system's result.
int ecore_context_key_delete();

// Allocates a zeroed context and binds it to the calling thread; stops the program when memory
// is short. Returns the context.
ecore_context_t* ecore_context_alloc();
// Zeroes the block, writing only its pages that are not zero already: pages never written stay
// out of resident memory (the context's tables an account does not use).
void ecore_zero_lazily(void* block, size_t size);
// A zeroed block mapped on its own, NULL when the system has no memory: its pages become
// resident only once written, whatever the heap did before (a table most accounts leave empty).
// Released by ecore_unmap_zeroed with the same size.
void* ecore_map_zeroed(size_t size);
void ecore_unmap_zeroed(void* block, size_t size);
// Binds the context (NULL: none) to the calling thread.
void ecore_context_set(ecore_context_t* context);
// The calling thread's context; stops the program when the thread has none.
ecore_context_t* ecore_context_get();
// The calling thread's context; NULL when the thread has none.
ecore_context_t* ecore_context_bound();
// Frees the calling thread's context record with the credentials, the stored challenges, the
// User-Agent text, the held-back phone message, the BLF list body and the pending feature-key
// bodies, and unbinds it. Nothing for a thread without context.
void ecore_context_free();

// Frees what the user agent's areas of the context own (the held-back phone message, the BLF
// list body, the pending feature-key bodies) and empties them.
void ecore_context_free_ua_areas(ecore_context_t* context);

// Account index of the calling thread's stack context; -1 when the thread has none.
int ecore_context_line_index();
// Set by the user agent on the calling thread's context: the account index, and the line
// context that it keeps (the context does not own it; NULL clears it).
void ecore_context_set_account_index(int index);
void ecore_context_set_line_context(LineContext* line);

// The stop flag: set by the worker, read by the stack thread while it runs.
inline int ecore_stop_flag(const ecore_context_t* context) {
    return __atomic_load_n(&context->stop_flag, __ATOMIC_ACQUIRE);
}
inline void ecore_set_stop_flag(ecore_context_t* context, int value) {
    __atomic_store_n(&context->stop_flag, value, __ATOMIC_RELEASE);
}

// Lock and unlock the context lock; the lock's result.
int ecore_lock();
int ecore_unlock();
// Whether the calling thread holds its context's lock through ecore_lock.
bool ecore_lock_held();
// Write one byte "w" into the stack wake-up pipe or the event pipe; the write's result, -2
// when the pipe is missing.
int ecore_wakeup();
int ecore_wakeup_event();
// Where the worker stands with its stack-event drain. Outside the drain, a queued event or due
// actions run its idle tick at once (sipua_worker_wake, once until the drain begins); inside,
// the event pipe wakes its wait.
enum ecore_worker_state_t { ECORE_WORKER_IDLE = 0, ECORE_WORKER_DRAINING = 1, ECORE_WORKER_WOKEN = 2 };

// An answer made one of the worker's periodic actions due (a resend with credentials, a
// redirection): flags it and wakes the worker, so that it runs the actions at once instead of on
// its next idle tick.
void ecore_wakeup_actions();
// Whether periodic actions were flagged due since the last call; clears the flag.
bool ecore_take_actions_due();
// Whether periodic actions are flagged due; the flag stays.
bool ecore_actions_due();
// The worker begins its drain; and ends it: false when nothing is pending, true (the drain goes
// on) when an event was queued or actions flagged due while it was ending.
void ecore_worker_drain_begin();
bool ecore_worker_drain_end();
// Wakes the worker when it is outside its drain and not woken already (the stack queued an
// event, or actions are due).
void ecore_worker_wake();

// Creates the transaction (core_transaction_init) and fills its stack block from the message:
// server index, retransmissions per destination of that server (entry 0 for none), failover 0
// and the application word. The result of core_transaction_init.
int ecore_transaction_init(core_transaction_t** transaction, int kind, core_engine_t* engine, core_message_t* message);
// The transaction of that id in the context's transactions list; 0, or -6 with NULL.
int ecore_transaction_find(int transaction_id, core_transaction_t** transaction);
