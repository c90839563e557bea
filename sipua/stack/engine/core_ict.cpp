// INVITE client transaction: sends the INVITE and resends it on timer A over unreliable
// transports, gives up on timer B, acknowledges failure responses itself and absorbs their
// repetitions until timer D, and gives an INVITE that only got a 100 (Trying) 64*T1 before it
// fails over to the next destination or times out.
#include "stack/engine/core_ict.h"

#include "msg/from.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_transaction.h"

namespace {

// Drives an outgoing INVITE from its first send to the end of the transaction, through actions
// chosen from a table by state and event type. Messages arrive as events, and an expired deadline
// becomes one through the event type that core_ict_due_timer returns. The actions share the
// destination and timers in the context and the INVITE, last response and ACK kept in the
// transaction. send_invite has to run first, because resending, failover and the ACK build on the
// INVITE it stores. The state also decides which timers count, so a change of state silences the
// others without stopping them.
core_ict_context_t* ctx(core_transaction_t* tr) { return tr->ict_context; }

int send_to_destination(core_transaction_t* tr, core_message_t* message) {
    return core_engine_send(tr, message, ctx(tr)->destination, ctx(tr)->port);
}

void send_invite(core_transaction_t* tr, core_event_t* event) {
    // The transaction owns the INVITE from here on, even if the send fails; resends and the ACK
    // are made from it.
    tr->orig_request = event->sip;
    int rc = send_to_destination(tr, tr->orig_request);
    // Only a negative result is an error for an INVITE; a positive one passes as sent.
    if (rc < 0) {
        core_fsm_transport_error(tr, ICT_TERMINATED, rc);
        return;
    }
    // Timers A and B run from the creation of the transaction.
    core_message_callback(CORE_CB_ICT_INVITE_SENT, tr, tr->orig_request);
    tr->state = ICT_CALLING;
}

void resend_invite(core_transaction_t* tr, core_event_t* /*event*/) {
    // Each wait is twice the former one: a length of 500 becomes 1000, then 2000. There is no
    // upper limit here; timer B ends the series.
    ctx(tr)->timer_a_length *= 2;
    core_fsm_start_timer(&ctx(tr)->timer_a_start, ctx(tr)->timer_a_length);
    ++tr->retransmissions;
    int rc = send_to_destination(tr, tr->orig_request);
    // A positive result is neither an error nor reported as a resend. Timer A is already armed
    // again, so another attempt follows while the state stays ICT_CALLING.
    if (rc < 0)
        core_fsm_transport_error(tr, ICT_TERMINATED, rc);
    else if (rc == 0)
        core_message_callback(CORE_CB_ICT_INVITE_SENT_AGAIN, tr, tr->orig_request);
}

void invite_timeout(core_transaction_t* tr, core_event_t* /*event*/) {
    core_fsm_stop_timer(&ctx(tr)->timer_b_length, &ctx(tr)->timer_b_start);
    // The callback runs before the termination, so it still sees the state in which the time ran
    // out. There is no message to pass.
    core_message_callback(CORE_CB_ICT_TIMEOUT, tr, nullptr);
    core_fsm_terminate(tr, ICT_TERMINATED);
}

void provisional_response(core_transaction_t* tr, core_event_t* event) {
    core_ict_context_t* ict = ctx(tr);
    // Each 100 starts the full wait again. Another provisional response such as 180 stops it, and
    // then no timer is due in ICT_PROCEEDING: the transaction waits for a final response however
    // long that takes.
    if (event->sip->status_code == 100) {
        ict->timer_provisional_length = 64 * sipua_util_get_timer_value(1);
        core_fsm_start_timer(&ict->timer_provisional_start, ict->timer_provisional_length);
    } else {
        core_fsm_stop_timer(&ict->timer_provisional_length, &ict->timer_provisional_start);
    }
    core_fsm_set_last_response(tr, event->sip);
    core_message_callback(CORE_CB_ICT_1XX_RECEIVED, tr, tr->last_response);
    tr->state = ICT_PROCEEDING;
}

void success_response(core_transaction_t* tr, core_event_t* event) {
    // The ACK of a 2xx and its repetitions belong to the stack, not to the transaction.
    core_fsm_set_last_response(tr, event->sip);
    core_message_callback(CORE_CB_ICT_2XX_RECEIVED, tr, tr->last_response);
    core_fsm_terminate(tr, ICT_TERMINATED);
}

// Appends a copy of the header to the list; 0 or the error.
int append_copy(core_list_t* list, const core_from_t* header) {
    core_from_t* copy = nullptr;
    int rc = core_from_clone(header, &copy);
    if (rc != 0) return rc;
    // The list owns the copy only after a successful append; until then it has to be freed here.
    if (core_list_add(list, copy, -1) < 0) {
        core_from_free(copy);
        return CORE_NO_MEMORY;
    }
    return 0;
}

// Fills the ACK of a failure response; 0 or the first failing copy's error.
int fill_ack(core_message_t* ack, const core_message_t* request, const core_message_t* response) {
    // Each part is handed to the ACK as soon as it exists, so after an error build_ack releases
    // everything by freeing the ACK alone.
    core_message_set_method(ack, core_util_strdup("ACK"));
    core_message_set_version(ack, core_util_strdup(request->version));
    if (ack->method == nullptr || ack->version == nullptr) return CORE_NO_MEMORY;
    core_uri_t* uri = nullptr;
    int rc = core_uri_clone(request->req_uri, &uri);
    if (rc != 0) return rc;
    core_message_set_req_uri(ack, uri);
    if ((rc = core_from_clone(response->from, &ack->from)) != 0) return rc;
    // The To header comes from the response because the server adds its tag there, which the
    // INVITE did not have.
    if ((rc = core_to_clone(response->to, &ack->to)) != 0) return rc;
    if ((rc = core_call_id_clone(response->call_id, &ack->call_id)) != 0) return rc;
    if ((rc = core_cseq_clone(response->cseq, &ack->cseq)) != 0) return rc;
    // The sequence number stays that of the INVITE and only the method changes: "1 INVITE" becomes
    // "1 ACK".
    core_util_free(ack->cseq->method);
    ack->cseq->method = core_util_strdup("ACK");
    if (ack->cseq->method == nullptr) return CORE_NO_MEMORY;
    core_via_t* via = nullptr;
    // Only the topmost Via is copied. Its branch is that of the INVITE, which lets the server
    // match the ACK to the INVITE's transaction.
    if ((rc = core_message_get_via(request, 0, &via)) < 0) return rc;
    core_via_t* via_copy = nullptr;
    if ((rc = core_via_clone(via, &via_copy)) != 0) return rc;
    if (core_list_add(&ack->via_list, via_copy, -1) < 0) {
        core_via_free(via_copy);
        return CORE_NO_MEMORY;
    }
    for (core_list_node_t* node = request->route_list.first; node != nullptr; node = node->next)
        if ((rc = append_copy(&ack->route_list, static_cast<const core_route_t*>(node->element))) != 0) return rc;
    return 0;
}

// The ACK of a failure response (RFC 3261 17.1.1.3), or NULL when a copy fails.
core_message_t* build_ack(const core_message_t* request, const core_message_t* response) {
    core_message_t* ack = nullptr;
    if (request == nullptr || core_message_init(&ack) != 0) return nullptr;
    if (fill_ack(ack, request, response) != 0) {
        core_message_free(ack);
        return nullptr;
    }
    return ack;
}

void failure_response(core_transaction_t* tr, core_event_t* event) {
    core_fsm_set_last_response(tr, event->sip);
    // An earlier failure may have left an ACK here if the INVITE then went on to a further server;
    // it is replaced by one for the new response.
    core_message_free(tr->ack);
    tr->ack = build_ack(tr->orig_request, tr->last_response);
    if (tr->ack == nullptr) {
        core_fsm_terminate(tr, ICT_TERMINATED);
        return;
    }
    tr->ack_sent = 1;
    core_ict_context_t* ict = ctx(tr);
    // The address is worked out from the ACK only when the context has none. It stays in the
    // context, so ACKs for repeated responses go to the same place.
    if (ict->destination == nullptr && core_transaction_client_destination(tr->ack, false, CORE_SIP_DEFAULT_PORT,
                                                                           &ict->destination, &ict->port) != 0) {
        core_fsm_terminate(tr, ICT_TERMINATED);
        return;
    }
    int rc = send_to_destination(tr, tr->ack);
    // Any nonzero result ends the transaction here, whereas a positive one passes for the INVITE.
    if (rc != 0) {
        core_fsm_transport_error(tr, ICT_TERMINATED, rc);
        return;
    }
    // The state must be set before the callback: only then does a different value afterwards show
    // that the callback moved the transaction on. In that case neither the ACK report nor timer D
    // applies any more.
    tr->state = ICT_COMPLETED;
    core_message_callback(core_fsm_class_callback(tr->last_response->status_code, CORE_CB_ICT_3XX_RECEIVED), tr,
                          tr->last_response);
    // The stack may have sent the INVITE again to a further server (503): the attempt goes on.
    if (tr->state != ICT_COMPLETED) return;
    core_message_callback(CORE_CB_ICT_ACK_SENT, tr, tr->last_response);
    core_fsm_start_timer(&ict->timer_d_start, ict->timer_d_length);
}

// The repeated response is only reported and freed; the first one remains the last response. The
// stored ACK is sent again unchanged, and timer D is not restarted, so repetitions do not prolong
// the transaction.
void repeated_failure_response(core_transaction_t* tr, core_event_t* event) {
    core_message_callback(CORE_CB_ICT_3456XX_RECEIVED_AGAIN, tr, event->sip);
    core_message_free(event->sip);
    int rc = send_to_destination(tr, tr->ack);
    if (rc != 0) {
        core_fsm_transport_error(tr, ICT_TERMINATED, rc);
        return;
    }
    core_message_callback(CORE_CB_ICT_ACK_SENT_AGAIN, tr, tr->ack);
}

void end_after_timer_d(core_transaction_t* tr, core_event_t* /*event*/) {
    core_fsm_stop_timer(&ctx(tr)->timer_d_length, &ctx(tr)->timer_d_start);
    core_fsm_terminate(tr, ICT_TERMINATED);
}

// The INVITE sent to the next destination is a new attempt: timer B (and timer A where it
// runs) start again, else timer B, running since creation, would end it at the next scan.
void restart_attempt_timers(core_ict_context_t* ict) {
    int t1 = sipua_util_get_timer_value(1);
    ict->timer_b_length = 64 * t1;
    core_fsm_start_timer(&ict->timer_b_start, ict->timer_b_length);
    // A length of -1 means that timer A is not in use and must stay off. Otherwise the length goes
    // back to T1, since the previous attempt may have doubled it: resends then fall due at about
    // 1, 3, 7, 15, 31 and 63 times T1, before timer B at 64 times T1.
    if (ict->timer_a_length != -1) {
        ict->timer_a_length = t1;
        core_fsm_start_timer(&ict->timer_a_start, t1);
    }
}

void provisional_timeout(core_transaction_t* tr, core_event_t* /*event*/) {
    core_ict_context_t* ict = ctx(tr);
    core_fsm_stop_timer(&ict->timer_provisional_length, &ict->timer_provisional_start);
    if (tr->last_response != nullptr && tr->last_response->status_code == 100 &&
        core_transaction_has_further_destination(tr)) {
        // The flag is set before the send so that core_engine_send can see it in the transaction;
        // the destination in the context is not changed here.
        tr->stack.failover = 1;
        // A failed send is not reported as a transport error: it falls through to the time-out
        // below, as does having no further destination.
        if (send_to_destination(tr, tr->orig_request) >= 0) {
            ict->timer_provisional_length = 64 * sipua_util_get_timer_value(1);
            core_fsm_start_timer(&ict->timer_provisional_start, ict->timer_provisional_length);
            restart_attempt_timers(ict);
            // Back in ICT_CALLING, timers A and B count again and the new server's responses are
            // handled like those of a first attempt.
            tr->state = ICT_CALLING;
            core_message_callback(CORE_CB_ICT_INVITE_SENT_AGAIN, tr, tr->orig_request);
            return;
        }
    }
    core_message_callback(CORE_CB_ICT_TIMEOUT, tr, nullptr);
    core_fsm_terminate(tr, ICT_TERMINATED);
}

// A timer event needs a row in the state for which core_ict_due_timer returns it. ICT_PROCEEDING
// has none for timers A and B, so a provisional response ends the resending.
const core_transition_t kTransitions[] = {
    {ICT_PRE_CALLING, CORE_EVT_SND_INVITE, send_invite},
    {ICT_CALLING, CORE_EVT_TIMEOUT_A, resend_invite},
    {ICT_CALLING, CORE_EVT_TIMEOUT_B, invite_timeout},
    {ICT_CALLING, CORE_EVT_RCV_1XX, provisional_response},
    {ICT_CALLING, CORE_EVT_RCV_2XX, success_response},
    {ICT_CALLING, CORE_EVT_RCV_3456XX, failure_response},
    {ICT_PROCEEDING, CORE_EVT_RCV_1XX, provisional_response},
    {ICT_PROCEEDING, CORE_EVT_RCV_2XX, success_response},
    {ICT_PROCEEDING, CORE_EVT_RCV_3456XX, failure_response},
    {ICT_PROCEEDING, CORE_EVT_TIMEOUT_PROVISIONAL, provisional_timeout},
    {ICT_COMPLETED, CORE_EVT_RCV_3456XX, repeated_failure_response},
    {ICT_COMPLETED, CORE_EVT_TIMEOUT_D, end_after_timer_d},
};

}  // namespace

core_fsm_table_t* core_ict_load_fsm() {
    return core_fsm_table_build(kTransitions, sizeof kTransitions / sizeof kTransitions[0]);
}

// Returns at most one event type per call, or -1 when nothing is due or the transaction has no
// INVITE client context.
int core_ict_due_timer(const core_transaction_t* transaction, const core_timeval_t* now) {
    const core_ict_context_t* ict = transaction->ict_context;
    if (ict == nullptr) return -1;
    switch (transaction->state) {
        case ICT_CALLING:
            // Timer B goes first: when both deadlines have passed, the transaction times out
            // instead of sending the INVITE once more.
            if (core_fsm_timer_due(&ict->timer_b_start, now)) return CORE_EVT_TIMEOUT_B;
            if (core_fsm_timer_due(&ict->timer_a_start, now)) return CORE_EVT_TIMEOUT_A;
            return -1;
        case ICT_COMPLETED: return core_fsm_timer_due(&ict->timer_d_start, now) ? CORE_EVT_TIMEOUT_D : -1;
        case ICT_PROCEEDING:
            return core_fsm_timer_due(&ict->timer_provisional_start, now) ? CORE_EVT_TIMEOUT_PROVISIONAL : -1;
        default: return -1;
    }
}

// Must consider the same timers per state as core_ict_due_timer, or a wait based on the bound
// could run past a deadline. In other states the bound stays as it is.
void core_ict_lower_timeout(const core_transaction_t* transaction, core_timeval_t* bound) {
    const core_ict_context_t* ict = transaction->ict_context;
    if (ict == nullptr) return;
    switch (transaction->state) {
        case ICT_CALLING:
            core_timer_min(bound, &ict->timer_b_start);
            core_timer_min(bound, &ict->timer_a_start);
            break;
        case ICT_COMPLETED: core_timer_min(bound, &ict->timer_d_start); break;
        case ICT_PROCEEDING: core_timer_min(bound, &ict->timer_provisional_start); break;
        default: break;
    }
}
