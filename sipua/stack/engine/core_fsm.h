#pragma once
// Transition tables of the four transaction state machines and the steps their actions share:
// timers, the last response, termination and transport errors, and the callback types that
// follow from a response class or a request method.
#include "msg/records.h"
#include "stack/engine/core_event.h"
#include "stack/engine/core_port.h"

struct core_transaction_t;

// An action owns the event's message: it keeps it in the transaction or frees it.
using core_fsm_action_t = void (*)(core_transaction_t* transaction, core_event_t* event);

struct core_transition_t {
    int state;  // core_state_t
    int type;   // core_event_type_t
    core_fsm_action_t action;
};

// One (state, event type) pair at most once.
struct core_fsm_table_t {
    core_transition_t* transitions;
    int count;
};

// Allocated copy of the rows; NULL when memory is short.
core_fsm_table_t* core_fsm_table_build(const core_transition_t* rows, int count);
void core_fsm_table_free(core_fsm_table_t* table);
// The action of the pair, or NULL when the table has none.
core_fsm_action_t core_fsm_table_find(const core_fsm_table_t* table, int state, int type);

// Deadline = now + length.
void core_fsm_start_timer(core_timeval_t* deadline, int length);
// Length -1 and deadline seconds -1.
void core_fsm_stop_timer(int* length, core_timeval_t* deadline);
// True when the deadline runs and is strictly earlier than now.
bool core_fsm_timer_due(const core_timeval_t* deadline, const core_timeval_t* now);

// The response becomes the transaction's last response; the former one is freed.
void core_fsm_set_last_response(core_transaction_t* transaction, core_message_t* response);
// Enters the terminated state and runs the kill callback of the transaction's kind.
void core_fsm_terminate(core_transaction_t* transaction, int terminated_state);
// Transport-error callback with the send result, then termination.
void core_fsm_transport_error(core_transaction_t* transaction, int terminated_state, int error);

// Server side: the event's response becomes the last response and is sent to its Via address;
// false after a failed send (then the transaction has ended through the transport error).
bool core_fsm_send_response(core_transaction_t* transaction, core_event_t* event, int terminated_state);

// Callback types of a server kind for a repeated request.
struct core_fsm_repetition_t {
    int received_again;    // fired with the stored request
    int provisional_sent;  // the last response, 1xx, was sent again
    int success_again;     // likewise a 2xx
    int failure_again;     // likewise any other status
    int terminated_state;
};

// Server side: frees the repeated request, reports it and sends the last response again, if any.
void core_fsm_answer_repetition(core_transaction_t* transaction, core_event_t* event,
                                const core_fsm_repetition_t& kind);

// Callback type of a final response by class: first_class for 300..399, then 400..499,
// 500..599 and any other status.
int core_fsm_class_callback(int status, int first_class);
// Callback type of a request by method, compared with case: first_method for REGISTER, then
// BYE, OPTIONS, INFO, CANCEL, NOTIFY, SUBSCRIBE and any other method.
int core_fsm_method_callback(const char* method, int first_method);
