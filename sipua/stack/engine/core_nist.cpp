// Non-INVITE server transaction: takes the request, drops its repetitions until an answer was
// sent and answers them with the last response afterwards, sends the answers of the stack, and
// ends on timer J after the final response.
#include "stack/engine/core_nist.h"

#include "stack/engine/core_engine.h"
#include "stack/engine/core_transaction.h"

namespace {

// Takes one request to its final answer through the handlers in kTransitions. The first request is
// stored and reported, then the stack's answers arrive as sending events and become
// tr->last_response, from which repetitions are answered. Timer J is the one timer of this
// machine: its length is set at creation, it starts with the final response, and the two checks at
// the end consider it in NIST_COMPLETED only.
core_nist_context_t* ctx(core_transaction_t* tr) { return tr->nist_context; }

const core_fsm_repetition_t kRepetition{CORE_CB_NIST_REQUEST_RECEIVED_AGAIN, CORE_CB_NIST_1XX_SENT,
                                         CORE_CB_NIST_2XX_SENT_AGAIN, CORE_CB_NIST_3456XX_SENT_AGAIN, NIST_TERMINATED};

void receive_request(core_transaction_t* tr, core_event_t* event) {
    if (tr->state == NIST_PRE_TRYING) {
        // The message passes into the transaction's ownership and is released with it.
        tr->orig_request = event->sip;
        // The callback type depends on the request's method, counted from the REGISTER type as the
        // base.
        core_message_callback(core_fsm_method_callback(tr->orig_request->method, CORE_CB_NIST_REGISTER_RECEIVED), tr,
                              tr->orig_request);
        // Follows the callback, which still sees NIST_PRE_TRYING.
        tr->state = NIST_TRYING;
        return;
    }
    // Reached in NIST_PROCEEDING and NIST_COMPLETED, the states in which a response has already
    // been sent and can be repeated.
    core_fsm_answer_repetition(tr, event, kRepetition);
}

void send_provisional(core_transaction_t* tr, core_event_t* event) {
    if (!core_fsm_send_response(tr, event, NIST_TERMINATED)) return;
    core_message_callback(CORE_CB_NIST_1XX_SENT, tr, tr->last_response);
    // Besides allowing further answers, this state opens the table's row for repeated requests,
    // which NIST_TRYING lacks.
    tr->state = NIST_PROCEEDING;
}

void send_final(core_transaction_t* tr, core_event_t* event) {
    if (!core_fsm_send_response(tr, event, NIST_TERMINATED)) return;
    // A success has a single callback type; the other classes get theirs from the status code,
    // with the 3xx type as the base.
    int type = event->type == CORE_EVT_SND_2XX
                   ? CORE_CB_NIST_2XX_SENT
                   : core_fsm_class_callback(tr->last_response->status_code, CORE_CB_NIST_3XX_SENT);
    core_message_callback(type, tr, tr->last_response);
    // Timer J is not started again if the state is already NIST_COMPLETED. With T1 at 500 ms it
    // runs 64 * 500 = 32000 ms over unreliable transports and 0 over reliable ones.
    if (tr->state != NIST_COMPLETED) core_fsm_start_timer(&ctx(tr)->timer_j_start, ctx(tr)->timer_j_length);
    tr->state = NIST_COMPLETED;
}

void end_after_timer_j(core_transaction_t* tr, core_event_t* /*event*/) {
    core_fsm_stop_timer(&ctx(tr)->timer_j_length, &ctx(tr)->timer_j_start);
    core_fsm_terminate(tr, NIST_TERMINATED);
}

// A repetition in NIST_TRYING has no row because there is no response to repeat yet.
// NIST_COMPLETED has no sending rows, so the first final response stands.
const core_transition_t kTransitions[] = {
    {NIST_PRE_TRYING, CORE_EVT_RCV_REQUEST, receive_request},
    {NIST_TRYING, CORE_EVT_SND_1XX, send_provisional},
    {NIST_TRYING, CORE_EVT_SND_2XX, send_final},
    {NIST_TRYING, CORE_EVT_SND_3456XX, send_final},
    {NIST_PROCEEDING, CORE_EVT_SND_1XX, send_provisional},
    {NIST_PROCEEDING, CORE_EVT_SND_2XX, send_final},
    {NIST_PROCEEDING, CORE_EVT_SND_3456XX, send_final},
    {NIST_PROCEEDING, CORE_EVT_RCV_REQUEST, receive_request},
    {NIST_COMPLETED, CORE_EVT_TIMEOUT_J, end_after_timer_j},
    {NIST_COMPLETED, CORE_EVT_RCV_REQUEST, receive_request},
};

}  // namespace

core_fsm_table_t* core_nist_load_fsm() {
    return core_fsm_table_build(kTransitions, sizeof kTransitions / sizeof kTransitions[0]);
}
int core_nist_due_timer(const core_transaction_t* transaction, const core_timeval_t* now) {
    const core_nist_context_t* nist = transaction->nist_context;
    // Before the final response no timer runs, so a transaction whose answer never comes is not
    // ended from here.
    if (nist == nullptr || transaction->state != NIST_COMPLETED) return -1;
    return core_fsm_timer_due(&nist->timer_j_start, now) ? CORE_EVT_TIMEOUT_J : -1;
}

// Uses the same condition as core_nist_due_timer, so the engine's wait is shortened exactly when
// timer J can fire.
void core_nist_lower_timeout(const core_transaction_t* transaction, core_timeval_t* bound) {
    const core_nist_context_t* nist = transaction->nist_context;
    if (nist != nullptr && transaction->state == NIST_COMPLETED) core_timer_min(bound, &nist->timer_j_start);
}
