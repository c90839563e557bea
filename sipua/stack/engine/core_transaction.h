#pragma once
// Transaction record: creation from a request with its kind's timer context and destination,
// small accessors, and the rules that match incoming responses and requests to transactions.
#include "msg/records.h"
#include "stack/engine/core_event.h"
#include "stack/engine/core_port.h"

// Transaction kind.
enum core_fsm_type_t {
    ICT = 0,   // INVITE client
    IST = 1,   // INVITE server
    NICT = 2,  // non-INVITE client
    NIST = 3,  // non-INVITE server
};

// States of the four machines and of core dialogs, in one numbering.
enum core_state_t {
    ICT_PRE_CALLING = 0,
    ICT_CALLING = 1,
    ICT_PROCEEDING = 2,
    ICT_COMPLETED = 3,
    ICT_TERMINATED = 4,
    IST_PRE_PROCEEDING = 5,
    IST_PROCEEDING = 6,
    IST_COMPLETED = 7,
    IST_CONFIRMED = 8,
    IST_TERMINATED = 9,
    NICT_PRE_TRYING = 10,
    NICT_TRYING = 11,
    NICT_PROCEEDING = 12,
    NICT_COMPLETED = 13,
    NICT_TERMINATED = 14,
    NIST_PRE_TRYING = 15,
    NIST_TRYING = 16,
    NIST_PROCEEDING = 17,
    NIST_COMPLETED = 18,
    NIST_TERMINATED = 19,
    DIALOG_EARLY = 20,
    DIALOG_CONFIRMED = 21,
};

struct core_engine_t;

// Timer lengths in milliseconds (-1: the timer is not used on this transport); a deadline with
// seconds -1 does not run.
struct core_ict_context_t {
    int timer_a_length;
    core_timeval_t timer_a_start;
    int timer_b_length;
    core_timeval_t timer_b_start;
    int timer_d_length;
    core_timeval_t timer_d_start;
    int timer_provisional_length;
    core_timeval_t timer_provisional_start;
    char* destination;  // owned
    int port;           // 0 leaves the port to the resolver
};

struct core_ist_context_t {
    int timer_g_length;
    core_timeval_t timer_g_start;
    int timer_h_length;
    core_timeval_t timer_h_start;
    int timer_i_length;
    core_timeval_t timer_i_start;
};

struct core_nict_context_t {
    int timer_e_length;
    core_timeval_t timer_e_start;
    int timer_f_length;
    core_timeval_t timer_f_start;
    int timer_k_length;
    core_timeval_t timer_k_start;
    char* destination;  // owned
    int port;
};

struct core_nist_context_t {
    int timer_j_length;
    core_timeval_t timer_j_start;
};

// The resolver's answers kept per transaction by the send path: the addresses of a host and
// the destination candidates of a service, each in the order to try; empty texts end them.
constexpr int CORE_DNS_ADDRESSES = 5;
constexpr int CORE_DNS_CANDIDATES = 20;

struct core_dns_address_t {
    char address[64];  // numeric address text
};

struct core_dns_host_t {
    char name[256];
    core_dns_address_t addresses[CORE_DNS_ADDRESSES];
};

struct core_dns_candidate_t {
    char host[268];
    int port;
};

struct core_dns_service_t {
    char name[260];
    core_dns_candidate_t candidates[CORE_DNS_CANDIDATES];
    char target[256];
};

// The stack's own fields of a transaction, written and read by the stack and its send path.
struct core_transaction_stack_t {
    char source_host[48];  // source address of an incoming request
    int source_port;
    int last_rseq;
    core_dns_host_t host_record;
    // Taken when a service answer is kept (most destinations are an address or a host name, so
    // most transactions never carry the large record); owned, NULL while none is kept.
    core_dns_service_t* service_record;
    int candidate_index;          // destination candidate in use
    int server_index;             // account server 0..2, -1 for none
    int retries_per_destination;  // retransmissions before the destination changes
    int failover;                 // 1 asks the send path to move to the next destination
    int app_type;                 // the request's application word
    int cancel_id;                // INVITE client: the transaction id of its CANCEL, 0 while none was sent
};

// Pointers are owned by the transaction unless said otherwise.
struct core_transaction_t {
    void* owner;  // not owned: the application's record
    int transactionid;
    core_fifo_t* transactionff;  // pending events
    core_via_t* topvia;
    core_from_t* from;
    core_to_t* to;
    core_call_id_t* callid;
    core_cseq_t* cseq;
    core_message_t* orig_request;
    core_message_t* last_response;
    core_message_t* ack;
    int ack_sent;
    int state;           // core_state_t
    int birth_time;      // whole seconds of the engine clock
    int completed_time;  // whole seconds when the machine terminated
    int in_socket;
    int out_socket;
    core_engine_t* engine;  // not owned
    int ctx_type;           // core_fsm_type_t
    core_ict_context_t* ict_context;
    core_ist_context_t* ist_context;
    core_nict_context_t* nict_context;
    core_nist_context_t* nist_context;
    int retransmissions;  // made by timer A (ICT) or timer E (NICT)
    core_transaction_stack_t stack;
};

// Creates the transaction and appends it to the engine's list of its kind; 0, or the error with
// *transaction NULL: -2 (no request, Call-ID or Call-ID number), -4 (memory), -5 (no Via),
// the error of a header copy or of the kind context.
int core_transaction_init(core_transaction_t** transaction, int kind, core_engine_t* engine,
                          core_message_t* request);
// True when the block keeps a service answer with at least one candidate.
bool core_transaction_has_service(const core_transaction_stack_t* block);
// The block's service record, taken zeroed when it has none; NULL without memory.
core_dns_service_t* core_transaction_service_record(core_transaction_stack_t* block);
// Releases the block's service record.
void core_transaction_drop_service_record(core_transaction_stack_t* block);
// Gives the block a copy of the source's resolver answers and position in them; without memory
// for the service record the block keeps none, and the send path resolves the name again.
void core_transaction_copy_destinations(core_transaction_stack_t* block, const core_transaction_stack_t* source);

// Takes the transaction out of its engine's list and destroys it; -2 for NULL.
int core_transaction_free(core_transaction_t* transaction);
// Frees the context, every queued event with its message, the queue, the messages, the header
// copies and the record; -2 for NULL.
int core_transaction_destroy(core_transaction_t* transaction);
// Queues the event under the transaction's id; 0, -2 when either is missing. A full queue
// refuses the event, which is then freed with its message.
int core_transaction_add_event(core_transaction_t* transaction, core_event_t* event);

int core_transaction_set_owner(core_transaction_t* transaction, void* owner);
void* core_transaction_get_owner(const core_transaction_t* transaction);
int core_transaction_set_state(core_transaction_t* transaction, int state);
int core_transaction_set_in_socket(core_transaction_t* transaction, int socket);
int core_transaction_set_out_socket(core_transaction_t* transaction, int socket);

// Store a copy of the header; a failed copy leaves the field empty and returns its error.
int core_transaction_set_topvia(core_transaction_t* transaction, const core_via_t* via);
int core_transaction_set_from(core_transaction_t* transaction, const core_from_t* from);
int core_transaction_set_to(core_transaction_t* transaction, const core_to_t* to);
int core_transaction_set_call_id(core_transaction_t* transaction, const core_call_id_t* call_id);
int core_transaction_set_cseq(core_transaction_t* transaction, const core_cseq_t* cseq);

// Replace the destination (the host text is taken over); -2 for NULL.
int core_ict_set_destination(core_ict_context_t* context, char* host, int port);
int core_nict_set_destination(core_nict_context_t* context, char* host, int port);

// True when the send path knows a further destination: the first two service candidates both
// have a host text, or the first two host addresses both have an address text.
bool core_transaction_has_further_destination(const core_transaction_t* transaction);

// Where a client request goes: the first Route (the last one for a non-INVITE request on a
// device of family 2, when last_route_rule is set) when its URI carries "lr", with its port or
// 5060; otherwise the request-URI's "maddr" value or host with its port or uri_default_port.
// *host is a new text or NULL; 0, or -4 when memory is short.
int core_transaction_client_destination(const core_message_t* request, bool last_route_rule, int uri_default_port,
                                        char** host, int* port);

// 0 when the message belongs to the transaction, -1 when not, -2 or -5 on bad input.
int core_transaction_match_response(const core_transaction_t* transaction, const core_message_t* response);
int core_transaction_match_request(const core_transaction_t* transaction, const core_message_t* request);

