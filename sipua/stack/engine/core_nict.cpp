// Non-INVITE client transaction: sends the request, resends it on timer E over unreliable
// transports (doubling up to T2 while trying, every T2 once a provisional response came), gives
// up on timer F and absorbs repeated final responses until timer K.
#include "stack/engine/core_nict.h"

#include "stack/ecore_ua_services.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_transaction.h"

namespace {

// Drives one request from its sending to the end of the transaction through the handlers in
// kTransitions. The destination and the timers live in nict_context, which is filled at creation,
// when timer F already starts. Timer E starts with the first sending and timer K with the final
// response. Handlers send through core_engine_send, report by callback and set tr->state, which in
// turn decides which timers the checks at the end consider.
core_nict_context_t* ctx(core_transaction_t* tr) { return tr->nict_context; }

int send_to_destination(core_transaction_t* tr, core_message_t* message) {
    return core_engine_send(tr, message, ctx(tr)->destination, ctx(tr)->port);
}

void send_request(core_transaction_t* tr, core_event_t* event) {
    // The transaction keeps the event's message, because every resend on timer E sends this same
    // object.
    tr->orig_request = event->sip;
    int rc = send_to_destination(tr, tr->orig_request);
    // Only a negative result is an error; zero and positive values both let the transaction go on.
    if (rc < 0) {
        core_fsm_transport_error(tr, NICT_TERMINATED, rc);
        return;
    }
    core_message_callback(core_fsm_method_callback(tr->orig_request->method, CORE_CB_NICT_REGISTER_SENT), tr,
                          tr->orig_request);
    // nict_init sets the length to -1 for reliable transports, so timer E never starts there and
    // the request is not resent.
    if (ctx(tr)->timer_e_length > 0) core_fsm_start_timer(&ctx(tr)->timer_e_start, ctx(tr)->timer_e_length);
    tr->state = NICT_TRYING;
}

// While trying, the interval doubles up to T2: with T1 at 500 ms and T2 at 4000 ms the waits are
// 500, 1000, 2000, 4000. After a provisional response it is T2 at once, whatever the length was
// before.
void resend_request(core_transaction_t* tr, core_event_t* /*event*/) {
    core_nict_context_t* nict = ctx(tr);
    int t2 = sipua_util_get_timer_value(2);
    if (tr->state == NICT_TRYING) {
        nict->timer_e_length *= 2;
        if (nict->timer_e_length > t2) nict->timer_e_length = t2;
    } else {
        nict->timer_e_length = t2;
    }
    core_fsm_start_timer(&nict->timer_e_start, nict->timer_e_length);
    // Counted before the sending, so a resend that fails is included.
    ++tr->retransmissions;
    // Three outcomes: a negative result ends the transaction, zero reports the resend, and a
    // positive one does neither, leaving the next try to timer E.
    int rc = send_to_destination(tr, tr->orig_request);
    if (rc < 0)
        core_fsm_transport_error(tr, NICT_TERMINATED, rc);
    else if (rc == 0)
        core_message_callback(CORE_CB_NICT_REQUEST_SENT_AGAIN, tr, tr->orig_request);
}

void request_timeout(core_transaction_t* tr, core_event_t* /*event*/) {
    core_fsm_stop_timer(&ctx(tr)->timer_f_length, &ctx(tr)->timer_f_start);
    // No message goes with a timeout, so the receiver of this callback must expect a null pointer.
    core_message_callback(CORE_CB_NICT_TIMEOUT, tr, nullptr);
    core_fsm_terminate(tr, NICT_TERMINATED);
}

// Leaves timers E and F alone. F keeps the deadline set at creation, so provisional responses do
// not prolong the attempt, and the running interval of E ends as planned before T2 applies.
void provisional_response(core_transaction_t* tr, core_event_t* event) {
    core_fsm_set_last_response(tr, event->sip);
    core_message_callback(CORE_CB_NICT_1XX_RECEIVED, tr, tr->last_response);
    tr->state = NICT_PROCEEDING;
}

void final_response(core_transaction_t* tr, core_event_t* event) {
    core_fsm_set_last_response(tr, event->sip);
    int type = event->type == CORE_EVT_RCV_2XX
                   ? CORE_CB_NICT_2XX_RECEIVED
                   : core_fsm_class_callback(tr->last_response->status_code, CORE_CB_NICT_3XX_RECEIVED);
    // Set before the callback, unlike in the other handlers: the callback may move the state
    // itself, and an assignment after it would overwrite that and hide the restart from the check
    // below.
    tr->state = NICT_COMPLETED;
    core_message_callback(type, tr, tr->last_response);
    // The stack may have sent the request again to a further server (503): the attempt goes on.
    if (tr->state != NICT_COMPLETED) return;
    // Over reliable transports the length is 0, as no late repetitions are expected there.
    core_fsm_start_timer(&ctx(tr)->timer_k_start, ctx(tr)->timer_k_length);
}

void end_after_timer_k(core_transaction_t* tr, core_event_t* /*event*/) {
    core_fsm_stop_timer(&ctx(tr)->timer_k_length, &ctx(tr)->timer_k_start);
    core_fsm_terminate(tr, NICT_TERMINATED);
}

// NICT_COMPLETED has no rows for responses. That is how repeated final responses are absorbed:
// they find no handler and cause no second callback.
const core_transition_t kTransitions[] = {
    {NICT_PRE_TRYING, CORE_EVT_SND_REQUEST, send_request},
    {NICT_TRYING, CORE_EVT_TIMEOUT_F, request_timeout},
    {NICT_TRYING, CORE_EVT_TIMEOUT_E, resend_request},
    {NICT_TRYING, CORE_EVT_RCV_1XX, provisional_response},
    {NICT_TRYING, CORE_EVT_RCV_2XX, final_response},
    {NICT_TRYING, CORE_EVT_RCV_3456XX, final_response},
    {NICT_PROCEEDING, CORE_EVT_TIMEOUT_F, request_timeout},
    {NICT_PROCEEDING, CORE_EVT_TIMEOUT_E, resend_request},
    {NICT_PROCEEDING, CORE_EVT_RCV_1XX, provisional_response},
    {NICT_PROCEEDING, CORE_EVT_RCV_2XX, final_response},
    {NICT_PROCEEDING, CORE_EVT_RCV_3456XX, final_response},
    {NICT_COMPLETED, CORE_EVT_TIMEOUT_K, end_after_timer_k},
};

// The states in which timers E and F run. Both timer checks use it, so that they cannot disagree.
bool trying_or_proceeding(int state) { return state == NICT_TRYING || state == NICT_PROCEEDING; }

}  // namespace

core_fsm_table_t* core_nict_load_fsm() {
    return core_fsm_table_build(kTransitions, sizeof kTransitions / sizeof kTransitions[0]);
}

int core_nict_due_timer(const core_transaction_t* transaction, const core_timeval_t* now) {
    const core_nict_context_t* nict = transaction->nict_context;
    if (nict == nullptr) return -1;
    if (transaction->state == NICT_COMPLETED)
        return core_fsm_timer_due(&nict->timer_k_start, now) ? CORE_EVT_TIMEOUT_K : -1;
    if (!trying_or_proceeding(transaction->state)) return -1;
    // F comes before E, so that an expired transaction gives up rather than sending the request
    // one last time.
    if (core_fsm_timer_due(&nict->timer_f_start, now)) return CORE_EVT_TIMEOUT_F;
    if (core_fsm_timer_due(&nict->timer_e_start, now)) return CORE_EVT_TIMEOUT_E;
    return -1;
}

// Mirrors the state checks of core_nict_due_timer; a timer added to one must be added to the
// other, or its expiry is noticed late or not at all.
void core_nict_lower_timeout(const core_transaction_t* transaction, core_timeval_t* bound) {
    const core_nict_context_t* nict = transaction->nict_context;
    if (nict == nullptr) return;
    if (transaction->state == NICT_COMPLETED) {
        core_timer_min(bound, &nict->timer_k_start);
    } else if (trying_or_proceeding(transaction->state)) {
        core_timer_min(bound, &nict->timer_f_start);
        core_timer_min(bound, &nict->timer_e_start);
    }
}
