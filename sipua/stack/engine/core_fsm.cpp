// Transition tables and the steps shared by the state machines' actions.
#include "stack/engine/core_fsm.h"

#include <cstring>

#include "msg/message_copy.h"
#include "msg/util.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_transaction.h"

// Finds the action for a state and event type in a copied transition table and supplies the steps
// that such actions have in common. The server-side steps store or free the event's message, send
// the last response and, when a send fails, report the error and terminate the transaction. Timers
// are plain deadlines compared with a given time, where seconds of -1 mark one that is not
// running. The callback helpers compute their result by offset, so they depend on the order of the
// callback enumeration.
core_fsm_table_t* core_fsm_table_build(const core_transition_t* rows, int count) {
    auto* table = static_cast<core_fsm_table_t*>(core_util_malloc(sizeof(core_fsm_table_t)));
    if (table == nullptr) return nullptr;
    table->count = count;
    table->transitions = static_cast<core_transition_t*>(core_util_malloc(sizeof(core_transition_t) * count));
    if (table->transitions == nullptr) {
        core_util_free(table);
        return nullptr;
    }
    std::memcpy(table->transitions, rows, sizeof(core_transition_t) * count);
    return table;
}

void core_fsm_table_free(core_fsm_table_t* table) {
    if (table == nullptr) return;
    core_util_free(table->transitions);
    core_util_free(table);
}

core_fsm_action_t core_fsm_table_find(const core_fsm_table_t* table, int state, int type) {
    if (table == nullptr) return nullptr;
    for (int i = 0; i < table->count; ++i) {
        const core_transition_t& row = table->transitions[i];
        if (row.state == state && row.type == type) return row.action;
    }
    return nullptr;
}

void core_fsm_start_timer(core_timeval_t* deadline, int length) {
    core_gettimeofday(deadline);
    core_add_gettimeofday(deadline, length);
}

void core_fsm_stop_timer(int* length, core_timeval_t* deadline) {
    *length = -1;
    deadline->tv_sec = -1;
    deadline->tv_usec = 0;
}

bool core_fsm_timer_due(const core_timeval_t* deadline, const core_timeval_t* now) {
    // A deadline equal to now is not due yet. The test for -1 is needed because a stopped deadline
    // would otherwise count as long past.
    return deadline->tv_sec != -1 && core_time_before(deadline, now);
}

void core_fsm_set_last_response(core_transaction_t* transaction, core_message_t* response) {
    // The comparison keeps a response that is set a second time from being freed while the
    // transaction goes on pointing to it.
    if (transaction->last_response != response) core_message_free(transaction->last_response);
    transaction->last_response = response;
}

void core_fsm_terminate(core_transaction_t* transaction, int terminated_state) {
    // The state is stored first, so the kill callback already finds the transaction terminated.
    transaction->state = terminated_state;
    core_kill_transaction_callback(transaction->ctx_type, transaction);
}

void core_fsm_transport_error(core_transaction_t* transaction, int terminated_state, int error) {
    core_transport_error_callback(transaction->ctx_type, transaction, error);
    core_fsm_terminate(transaction, terminated_state);
}

bool core_fsm_send_response(core_transaction_t* transaction, core_event_t* event, int terminated_state) {
    // The transaction takes the response before the send and so owns it even when the send fails.
    core_fsm_set_last_response(transaction, event->sip);
    int rc = core_response_send_to_via(transaction, transaction->last_response);
    if (rc == 0) return true;
    core_fsm_transport_error(transaction, terminated_state, rc);
    return false;
}

void core_fsm_answer_repetition(core_transaction_t* transaction, core_event_t* event,
                                const core_fsm_repetition_t& kind) {
    core_message_free(event->sip);
    core_message_callback(kind.received_again, transaction, transaction->orig_request);
    // Read after the callback, so a response stored during the callback is the one sent. Without
    // any response yet, the repetition is only reported.
    core_message_t* response = transaction->last_response;
    if (response == nullptr) return;
    int rc = core_response_send_to_via(transaction, response);
    if (rc != 0) {
        core_fsm_transport_error(transaction, kind.terminated_state, rc);
        return;
    }
    int status = response->status_code;
    int type = kind.failure_again;
    // A stored 180 reports provisional_sent, a 200 success_again and a 486 failure_again.
    if (status >= 100 && status <= 199)
        type = kind.provisional_sent;
    else if (status >= 200 && status <= 299)
        type = kind.success_again;
    core_message_callback(type, transaction, response);
}

int core_fsm_class_callback(int status, int first_class) {
    // Needs four consecutive callback values: from CORE_CB_ICT_3XX_RECEIVED (7), a 404 gives 8 and
    // a 603 gives 10.
    if (status >= 300 && status <= 399) return first_class;
    if (status >= 400 && status <= 499) return first_class + 1;
    if (status >= 500 && status <= 599) return first_class + 2;
    return first_class + 3;
}

int core_fsm_method_callback(const char* method, int first_method) {
    // The order must match the callback enumeration: from CORE_CB_NICT_REGISTER_SENT (24), INFO at
    // index 3 gives 27, and an unlisted or NULL method gives 24 + 7 = 31, CORE_CB_NICT_OTHER_SENT.
    static const char* const kMethods[] = {"REGISTER", "BYE", "OPTIONS", "INFO", "CANCEL", "NOTIFY", "SUBSCRIBE"};
    constexpr int kCount = sizeof kMethods / sizeof kMethods[0];
    for (int i = 0; method != nullptr && i < kCount; ++i)
        if (std::strcmp(method, kMethods[i]) == 0) return first_method + i;
    return first_method + kCount;
}
