// Reliable provisional responses: the 100rel tests of requests and answers, the PRACK of a
// reliable provisional answer, and the PRACK the peer sends with its offer/answer rules.
#include "ua/call/sipua_prack_api.h"

#include <strings.h>

#include "msg/header.h"
#include "msg/message_copy.h"
#include "msg/records.h"
#include "slog/slog.h"
#include "stack/api/ecore_call.h"
#include "stack/api/ecore_call_end.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"
#include "stack/ecore_ua_services.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/sipua_util.h"
#include "ua/sdp/sipua_sdp_api.h"

// Each search resumes one place after the last hit, so a header listing "timer" and then "100rel"
// matches on the second pass. An entry is compared as a whole, and one without a value is skipped.
// NULL arguments give 0.
int sipua_prack_has_100rel(const core_message_t* message, const char* header_name) {
    if (message == nullptr || header_name == nullptr) return 0;
    core_header_t* header = nullptr;
    // The library keeps every comma-separated value of such a header as an entry of its own.
    for (int at = core_message_get_header_by_name(message, header_name, 0, &header); at >= 0 && header != nullptr;
         at = core_message_get_header_by_name(message, header_name, at + 1, &header))
        if (header->value != nullptr && strcasecmp(header->value, "100rel") == 0) return 1;
    return 0;
}

// The status range is tested before the header: a 183 with Require 100rel gives 1, while a 200
// with the same header gives 0, and so does a 183 that names 100rel only in Supported.
int sipua_prack_is_reliable(const core_message_t* message) {
    if (message == nullptr || message->status_code < 100 || message->status_code > 199) return 0;
    return sipua_prack_has_100rel(message, "Require");
}

// Does nothing for an event without a reliable 1xx, so a caller may pass it the event of any
// response.
void sipua_prack_send(const ecore_event_t* event) {
    if (event == nullptr || sipua_prack_is_reliable(event->response) != 1) return;
    core_message_t* prack = nullptr;
    const int rc = ecore_call_build_prack(event->response, event->transaction_id, &prack);
    if (rc != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "build prack fail(%d)\n", rc);
        // A failed build can still have set the pointer, and the message never reaches the send
        // call, so it is released here.
        if (prack != nullptr) core_message_free(prack);
        return;
    }
    sipua_util_add_supported(prack, "100rel");
    if (ecore_call_send_prack(event->transaction_id, prack) != 0)
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "send prack fail\n");
}

namespace {

// NULL counts as not provisional, which lets saved offers and answers that may be absent be tested
// directly.
bool is_provisional(const core_message_t* message) {
    return message != nullptr && message->status_code >= 100 && message->status_code <= 199;
}

// A reliable 1xx of the call's incoming INVITE is no longer resent once its PRACK came: the
// running retransmission deadline stops (a later failure answer still starts its own).
void stop_reliable_resend(ecore_call_t* call) {
    core_transaction_t* invite = call->incoming_invite;
    // When the last response is already a final one, the deadline no longer belongs to the 1xx and
    // must keep running.
    if (invite == nullptr || !is_provisional(invite->last_response) || invite->ist_context == nullptr) return;
    invite->ist_context->timer_g_start.tv_sec = -1;
    invite->ist_context->timer_g_start.tv_usec = 0;
}

// The PRACK carries a new offer after this phone's reliable 18x answer: 200 with the answer.
void answer_prack_offer(const ecore_event_t* event) {
    const int call_id = event->call_id;
    core_message_t* ok = nullptr;
    if (ecore_call_build_answer(event->transaction_id, 200, &ok) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Build 200 ok For Prack Fail!\n");
        if (ok != nullptr) core_message_free(ok);
        return;
    }
    // The order matters: the attach and negotiate calls receive only the call id for the call's
    // state, so the new offer is saved before the answer is made from it, and the answer is saved
    // before the media is negotiated.
    sipua_call_save_offer(call_id, event->request);
    sipua_sdp_attach_answer(call_id, ok);
    sipua_call_save_answer(call_id, ok);
    // The peer never got the answer to its offer, so the call is ended and no media is negotiated.
    if (ecore_call_send_answer(event->transaction_id, 200, ok) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Handle call prack: Build 200OK fail!\n");
        sipua_call_terminate(call_id, event->dialog_id);
        return;
    }
    sipua_call_negotiate_media(call_id, SIPUA_NEGOTIATE_AS_ANSWERER);
}

}  // namespace

// The outcome depends on whether the PRACK has a body and on which SDP the call exchanged last.
// SDP after an answer in a 1xx is a new offer, SDP after an offer in a 1xx is its answer, and a
// PRACK without body is accepted unless such an offer is still waiting.
int sipua_prack_on_prack(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cph param err\n");
        return -1;
    }
    ecore_call_t* call = nullptr;
    sipua_call_ext_t* ext = ecore_call_find(event->call_id, &call) == 0 ? sipua_call_get_ext(event->call_id) : nullptr;
    if (ext == nullptr) return -1;
    // Done before the body is looked at, so the resending stops even for a PRACK that is refused
    // with 400 below.
    stop_reliable_resend(call);
    const int call_id = event->call_id;
    const int transaction = event->transaction_id;
    // True while an offer this phone sent in a 1xx still waits for its answer, which then has to
    // come in this PRACK.
    const bool offered_in_1xx = ext->last_sdp_role == SIPUA_SDP_ROLE_OFFER && is_provisional(ext->offer);
    if (sipua_util_get_body(event->request) != nullptr) {
        if (sipua_sdp_msg_has_sdp(event->request) != 1) {
            SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "sdp err!\n");
            sipua_call_answer_request(transaction, 400);
            return -1;
        }
        // For example, a 183 carried the answer to the INVITE's offer; that exchange is complete,
        // so SDP in the PRACK opens a new one.
        if (ext->last_sdp_role == SIPUA_SDP_ROLE_ANSWER && is_provisional(ext->answer)) {
            answer_prack_offer(event);
            return 0;
        }
        // The body is the answer to this phone's own offer, so the 200 goes out without SDP and
        // the media is negotiated as offerer.
        if (offered_in_1xx) {
            sipua_call_answer_request(transaction, 200);
            sipua_call_save_answer(call_id, event->request);
            sipua_call_negotiate_media(call_id, SIPUA_NEGOTIATE_AS_OFFERER);
            return 0;
        }
        // Reached when the last SDP did not travel in a 1xx, so the body is neither an expected
        // answer nor an offer allowed here.
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "not a valid prack with sdp msg!\n");
        sipua_call_answer_request(transaction, 400);
        return -1;
    }
    if (offered_in_1xx) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "1xx provides an offer, but prack didn't answer, term it\n");
        sipua_call_answer_request(transaction, 400);
        return -1;
    }
    sipua_call_answer_request(transaction, 200);
    return 0;
}
