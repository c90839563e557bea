// INVITE server transaction: takes the INVITE, answers its repetitions with the last response,
// sends the answers of the stack, repeats a failure response on timer G over unreliable
// transports until its ACK arrives or timer H ends the wait, and ends on timer I after the ACK.
// A 2xx ends it at once: repeating the 2xx and taking its ACK belong to the stack.
#include "stack/engine/core_ist.h"

#include "msg/message_copy.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_transaction.h"

namespace {

// Runs each event of the transaction through one handler, chosen by state and event type from
// kTransitions. A handler sends through core_fsm, reports to the stack with core_message_callback
// and then moves tr->state. The timer lengths in ist_context are set when the transaction is
// created, while their deadlines start here on entering IST_COMPLETED or IST_CONFIRMED. The two
// timer checks at the end look at the same deadlines by state, and the event types they yield lead
// back to handlers in the table.
core_ist_context_t* ctx(core_transaction_t* tr) { return tr->ist_context; }

// Handed to core_fsm_answer_repetition. A repeated provisional response has no type of its own and
// uses the ordinary CORE_CB_IST_1XX_SENT, whereas the final ones have separate SENT_AGAIN types.
const core_fsm_repetition_t kRepetition{CORE_CB_IST_INVITE_RECEIVED_AGAIN, CORE_CB_IST_1XX_SENT,
                                         CORE_CB_IST_2XX_SENT_AGAIN, CORE_CB_IST_3456XX_SENT_AGAIN, IST_TERMINATED};

void receive_invite(core_transaction_t* tr, core_event_t* event) {
    if (tr->state == IST_PRE_PROCEEDING) {
        // The message is kept, not copied: from here on it belongs to the transaction, and
        // core_transaction_destroy releases it.
        tr->orig_request = event->sip;
        core_message_callback(CORE_CB_IST_INVITE_RECEIVED, tr, tr->orig_request);
        // Set after the callback, which therefore still sees IST_PRE_PROCEEDING. From now on an
        // INVITE counts as a repetition.
        tr->state = IST_PROCEEDING;
        return;
    }
    core_fsm_answer_repetition(tr, event, kRepetition);
}

// The state stays IST_PROCEEDING, so further provisional responses and then one final response can
// follow.
void send_provisional(core_transaction_t* tr, core_event_t* event) {
    if (core_fsm_send_response(tr, event, IST_TERMINATED))
        core_message_callback(CORE_CB_IST_1XX_SENT, tr, tr->last_response);
}

void send_success(core_transaction_t* tr, core_event_t* event) {
    if (!core_fsm_send_response(tr, event, IST_TERMINATED)) return;
    // Reported before the termination, while the transaction still holds the response it has sent.
    core_message_callback(CORE_CB_IST_2XX_SENT, tr, tr->last_response);
    core_fsm_terminate(tr, IST_TERMINATED);
}

void send_failure(core_transaction_t* tr, core_event_t* event) {
    if (!core_fsm_send_response(tr, event, IST_TERMINATED)) return;
    core_message_callback(core_fsm_class_callback(tr->last_response->status_code, CORE_CB_IST_3XX_SENT), tr,
                          tr->last_response);
    core_ist_context_t* ist = ctx(tr);
    // ist_init stores -1 for reliable transports, where the response is not repeated. Timer H
    // starts in either case, because the wait for the ACK needs an end on every transport.
    if (ist->timer_g_length != -1) core_fsm_start_timer(&ist->timer_g_start, ist->timer_g_length);
    core_fsm_start_timer(&ist->timer_h_start, ist->timer_h_length);
    // The timer checks consider G and H only in this state, so the deadlines set above take effect
    // from here.
    tr->state = IST_COMPLETED;
}

// Doubles the interval up to T2 and sets the next deadline before sending. With T1 at 500 ms and
// T2 at 4000 ms, the first wait of 500 is followed by 1000, 2000, 4000 and then 4000 each time,
// until the ACK or timer H.
void resend_failure(core_transaction_t* tr, core_event_t* /*event*/) {
    core_ist_context_t* ist = ctx(tr);
    int t2 = sipua_util_get_timer_value(2);
    ist->timer_g_length *= 2;
    if (ist->timer_g_length > t2) ist->timer_g_length = t2;
    core_fsm_start_timer(&ist->timer_g_start, ist->timer_g_length);
    int rc = core_response_send_to_via(tr, tr->last_response);
    // Any nonzero result ends the transaction here, unlike the client side, where only a negative
    // one does.
    if (rc != 0) {
        core_fsm_transport_error(tr, IST_TERMINATED, rc);
        return;
    }
    core_message_callback(CORE_CB_IST_3456XX_SENT_AGAIN, tr, tr->last_response);
}

void ack_wait_timeout(core_transaction_t* tr, core_event_t* /*event*/) {
    core_fsm_stop_timer(&ctx(tr)->timer_h_length, &ctx(tr)->timer_h_start);
    core_fsm_terminate(tr, IST_TERMINATED);
}

void receive_ack(core_transaction_t* tr, core_event_t* event) {
    // A repeated ACK replaces the stored one. The pointer comparison keeps the message from being
    // freed when the event carries the very object already stored.
    if (tr->ack != event->sip) core_message_free(tr->ack);
    tr->ack = event->sip;
    // Must be read before the state changes below: the first ACK arrives in IST_COMPLETED, a later
    // one in IST_CONFIRMED.
    int type = tr->state == IST_COMPLETED ? CORE_CB_IST_ACK_RECEIVED : CORE_CB_IST_ACK_RECEIVED_AGAIN;
    core_message_callback(type, tr, tr->ack);
    core_fsm_start_timer(&ctx(tr)->timer_i_start, ctx(tr)->timer_i_length);
    tr->state = IST_CONFIRMED;
}

void end_after_timer_i(core_transaction_t* tr, core_event_t* /*event*/) {
    core_fsm_stop_timer(&ctx(tr)->timer_i_length, &ctx(tr)->timer_i_start);
    core_fsm_terminate(tr, IST_TERMINATED);
}

// The sending events have rows in IST_PROCEEDING alone, so a second final response finds no
// handler. IST_CONFIRMED has none for an INVITE, since after the ACK the failure response need not
// be repeated.
const core_transition_t kTransitions[] = {
    {IST_PRE_PROCEEDING, CORE_EVT_RCV_INVITE, receive_invite},
    {IST_PROCEEDING, CORE_EVT_RCV_INVITE, receive_invite},
    {IST_COMPLETED, CORE_EVT_RCV_INVITE, receive_invite},
    {IST_COMPLETED, CORE_EVT_TIMEOUT_G, resend_failure},
    {IST_COMPLETED, CORE_EVT_TIMEOUT_H, ack_wait_timeout},
    {IST_PROCEEDING, CORE_EVT_SND_1XX, send_provisional},
    {IST_PROCEEDING, CORE_EVT_SND_2XX, send_success},
    {IST_PROCEEDING, CORE_EVT_SND_3456XX, send_failure},
    {IST_COMPLETED, CORE_EVT_RCV_ACK, receive_ack},
    {IST_CONFIRMED, CORE_EVT_RCV_ACK, receive_ack},
    {IST_CONFIRMED, CORE_EVT_TIMEOUT_I, end_after_timer_i},
};

}  // namespace

core_fsm_table_t* core_ist_load_fsm() {
    return core_fsm_table_build(kTransitions, sizeof kTransitions / sizeof kTransitions[0]);
}
int core_ist_due_timer(const core_transaction_t* transaction, const core_timeval_t* now) {
    const core_ist_context_t* ist = transaction->ist_context;
    if (ist == nullptr) return -1;
    if (transaction->state == IST_CONFIRMED)
        return core_fsm_timer_due(&ist->timer_i_start, now) ? CORE_EVT_TIMEOUT_I : -1;
    if (transaction->state != IST_COMPLETED) return -1;
    // H is checked before G: when both have expired, the transaction ends instead of sending the
    // response once more.
    if (core_fsm_timer_due(&ist->timer_h_start, now)) return CORE_EVT_TIMEOUT_H;
    if (core_fsm_timer_due(&ist->timer_g_start, now)) return CORE_EVT_TIMEOUT_G;
    return -1;
}

// The states and timers must stay in step with core_ist_due_timer. A timer missing here would not
// shorten the engine's wait and would fire late. A timer G that is not running leaves the bound as
// it is.
void core_ist_lower_timeout(const core_transaction_t* transaction, core_timeval_t* bound) {
    const core_ist_context_t* ist = transaction->ist_context;
    if (ist == nullptr) return;
    if (transaction->state == IST_CONFIRMED) {
        core_timer_min(bound, &ist->timer_i_start);
    } else if (transaction->state == IST_COMPLETED) {
        core_timer_min(bound, &ist->timer_h_start);
        core_timer_min(bound, &ist->timer_g_start);
    }
}
