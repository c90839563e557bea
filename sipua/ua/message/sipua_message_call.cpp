// Requests inside calls other than INVITE and BYE: the peer's NOTIFY, REFER, PRACK, UPDATE,
// INFO and OPTIONS, the answers and failures of this phone's PRACK, UPDATE and re-INVITE, and
// the presentation of a call whose preconditions an UPDATE has met.
#include <cstring>
#include <string>

#include "msg/body.h"
#include "msg/media_type.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/records.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_call.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_call_api_answer.h"
#include "ua/call/sipua_call_api_incoming.h"
#include "ua/call/sipua_call_api_outgoing.h"
#include "ua/call/sipua_call_api_timer.h"
#include "ua/call/sipua_call_transfer.h"
#include "ua/call/sipua_callinfo.h"
#include "ua/call/sipua_prack_api.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_records.h"
#include "ua/core/sipua_util.h"
#include "ua/message/sipua_message.h"
#include "ua/sdp/sipua_sdp_api.h"
#include "ua/sub/sipua_notify_api.h"

namespace {

// Mid-call traffic runs both ways here: the peer's requests pass a check that the call exists and
// then a method table, answers to this phone's requests are sorted by CSeq method, and failures by
// the request's method. The precondition handshake spans several events: an answered PRACK
// triggers an UPDATE with an offer, the answer to that UPDATE completes the negotiation, and on
// the called side the 2xx sent for the peer's UPDATE lets the call be presented. These steps are
// tied together by the call's extension record, above all precondition_pending, and by the saved
// offer and answer.
constexpr int kOk = 200;
constexpr int kMultipleChoices = 300;
constexpr int kUnauthorized = 401;
constexpr int kProxyAuthRequired = 407;
constexpr int kIntervalTooBrief = 422;
// Last argument of sipua_call_session_timer_from_response: tells an answer built by this phone
// from one that came from the peer.
constexpr int kSentBySelf = 1;
constexpr int kReceived = 0;

bool is_method(const core_message_t* message, const char* method) {
    return message != nullptr && message->method != nullptr && core_util_strcasecmp(message->method, method) == 0;
}

// The CSeq method of an answer, or the request's method.
bool cseq_is(const ecore_event_t* event, const char* method) {
    // The response stands in when the event has no request, since the CSeq of an answer repeats
    // the method of the request it belongs to.
    const core_message_t* message = event->request != nullptr ? event->request : event->response;
    if (message == nullptr) return false;
    if (message->cseq != nullptr && message->cseq->method != nullptr)
        return core_util_strcasecmp(message->cseq->method, method) == 0;
    return is_method(message, method);
}

// Needs the Content-Type application/sdp and a first body of positive length, so an empty body
// counts as no SDP. The type is that of the whole message; a multipart message therefore counts as
// having none.
bool has_sdp(const core_message_t* message) {
    const core_content_type_t* type = core_message_get_content_type(message);
    core_body_t* body = nullptr;
    return type != nullptr && type->type != nullptr && type->subtype != nullptr &&
           core_util_strcasecmp(type->type, "application") == 0 && core_util_strcasecmp(type->subtype, "sdp") == 0 &&
           core_message_get_body(message, 0, &body) == 0 && body != nullptr && body->length > 0;
}

// The whole header value has to be "inactive", in any case; a message without the header does not
// count as inactive.
bool early_media_inactive(const core_message_t* message) {
    const char* value = sipua_util_get_header_value(message, "P-Early-Media");
    return value != nullptr && core_util_strcasecmp(value, "inactive") == 0;
}

// Used where the peer marks its early media as inactive, so that the caller is not left waiting
// for a tone from the network.
void post_own_ringback(int call_id) { sipua_phone_post_msg(PHONE_MSG_CALL_RINGBACK, call_id, 0); }

int answer_ok(ecore_event_t* event) {
    sipua_call_answer_request(event->transaction_id, kOk);
    return 0;
}

int notify_in_call(ecore_event_t* event) {
    sipua_notify_call_control(event);
    return 0;
}

int refer_in_call(ecore_event_t* event) {
    sipua_transfer_on_refer(event);
    return 0;
}

// The 200 goes out before the body is read, so the answer does not depend on whether the body is
// understood.
int info_in_call(ecore_event_t* event) {
    answer_ok(event);
    return sipua_msg_on_info_body(event);
}

struct method_row_t {
    const char* method;
    int (*handler)(ecore_event_t* event);
};

constexpr method_row_t kInCallRows[] = {
    {"NOTIFY", notify_in_call},      {"REFER", refer_in_call}, {"PRACK", sipua_prack_on_prack},
    {"UPDATE", sipua_msg_on_update}, {"INFO", info_in_call},   {"OPTIONS", answer_ok},
};

// Gives the request the To tag of the answer, so that it goes to the same dialog of the peer as
// the PRACK did. An existing tag is replaced and a missing one added; if the answer has no tag,
// the request stays as it was.
void set_to_tag(core_message_t* request, const core_message_t* answer) {
    core_uri_param_t* tag = nullptr;
    if (request->to == nullptr || answer == nullptr || answer->to == nullptr ||
        core_uri_param_get_by_name(&answer->to->params, "tag", &tag) != 0 || tag == nullptr || tag->value == nullptr)
        return;
    core_uri_param_t* own = nullptr;
    if (core_uri_param_get_by_name(&request->to->params, "tag", &own) == 0 && own != nullptr) {
        core_util_free(own->value);
        // A copy is stored because the tag that was read still belongs to the answer.
        own->value = core_util_strdup(tag->value);
    } else {
        core_uri_param_add(&request->to->params, core_util_strdup("tag"), core_util_strdup(tag->value));
    }
    // The tag was changed directly in the parsed fields, so the message must be updated after the
    // change, not before.
    core_message_force_update(request);
}

// The UPDATE that meets the preconditions after the PRACK was answered.
void send_precondition_update(const ecore_event_t* event, const LineContext* line) {
    core_message_t* update = nullptr;
    if (ecore_call_build_request(event->dialog_id, "UPDATE", &update) != 0 || update == nullptr) {
        // A failed build can still leave a message behind, which is released here because it will
        // not be sent.
        if (update != nullptr) core_message_free(update);
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cmah build update fail\n");
        return;
    }
    set_to_tag(update, event->response);
    // The SDP has to be attached first: the next line saves the offer out of this same message,
    // for use when the answer arrives.
    sipua_sdp_attach(event->call_id, SIPUA_SDP_SENDRECV, update);
    sipua_call_save_offer(event->call_id, update);
    core_message_set_allow(update, SIPUA_CALL_ALLOW);
    if (line->rel_100 != 0) sipua_util_add_supported(update, "100rel");
    if (ecore_call_send_request(event->dialog_id, update) != 0)
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cmah send update fail\n");
}

void prack_answered(const ecore_event_t* event) {
    // Either the PRACK or its answer may carry the header. The ringback needs only the call id, so
    // it is posted before the lookup that can end the method.
    if (early_media_inactive(event->request) || early_media_inactive(event->response)) post_own_ringback(event->call_id);
    const LineContext* line = sipua_util_line_context();
    sipua_call_ext_t* ext = sipua_call_get_ext(event->call_id);
    if (ext == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cmah call no found\n");
        return;
    }
    // The line setting alone is not enough: the call itself must still have preconditions pending,
    // otherwise the answered PRACK calls for no UPDATE.
    if (line != nullptr && line->precondition != 0 && ext->precondition_pending != 0)
        send_precondition_update(event, line);
}

void update_answered(const ecore_event_t* event) {
    const sipua_call_ext_t* ext = sipua_call_get_ext(event->call_id);
    // Both sides need SDP, because the negotiation works on a pair: the request's SDP is saved as
    // the offer and the response's as the answer before the media are negotiated with this phone
    // as offerer. An UPDATE without SDP skips this and touches only the session timer.
    if (ext != nullptr && ext->precondition_pending == 1 && has_sdp(event->request) && has_sdp(event->response)) {
        sipua_call_save_offer(event->call_id, event->request);
        sipua_call_save_answer(event->call_id, event->response);
        sipua_call_negotiate_media(event->call_id, SIPUA_NEGOTIATE_AS_OFFERER);
    }
    if (event->response->status_code == kOk)
        sipua_call_session_timer_from_response(event->response, event->call_id, kReceived);
}

void reinvite_answered(const ecore_event_t* event) {
    if (event->response->status_code == kOk)
        sipua_call_session_timer_from_response(event->response, event->call_id, kReceived);
    // Sent for other 2xx answers too, not just a 200: the ACK for a 2xx to an INVITE is the user
    // agent's own task, and without it the peer repeats its answer.
    sipua_call_send_ack(event, 0);
}

// The session interval of the 422's Min-SE, and a refresh at once.
void update_too_brief(const ecore_event_t* event) {
    const int min_se = sipua_call_session_leading_number(sipua_util_get_header_value(event->response, "Min-SE"));
    sipua_call_ext_t* ext = sipua_call_get_ext(event->call_id);
    // Without a positive number there is no new interval to offer, and a refresh with the old one
    // would only meet the same 422.
    if (ext == nullptr || min_se <= 0) return;
    // With a Min-SE of 1800, minimum and interval both become 1800 seconds. They must be set
    // before the refresh, which is to ask for the interval the peer accepts.
    ext->session_min_se = min_se;
    ext->session_interval = min_se;
    sipua_call_session_refresh(event->call_id);
}

}  // namespace

int sipua_msg_on_call_message_new(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr || event->request->method == nullptr) return 0;
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_INFO, " a message in call %s recv\n", event->request->method);
    ecore_call_t* call = nullptr;
    // Only the result of the lookup matters: it proves that the call exists before a handler works
    // with its id. The pointer is not used further.
    if (ecore_call_find(event->call_id, &call) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cmng no found cid\n");
        return -1;
    }
    for (const method_row_t& row : kInCallRows)
        if (is_method(event->request, row.method)) return row.handler(event);
    return 0;
}

int sipua_msg_on_call_message_proceeding(ecore_event_t* /*event*/) { return 0; }

int sipua_msg_on_call_message_answered(ecore_event_t* event) {
    if (event == nullptr || event->response == nullptr) return 0;
    if (cseq_is(event, "PRACK"))
        prack_answered(event);
    else if (cseq_is(event, "UPDATE"))
        update_answered(event);
    else if (cseq_is(event, "INVITE"))
        reinvite_answered(event);
    return 0;
}

int sipua_msg_on_call_message_failure(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) return 0;
    // Zero stands for a request that got no answer. It matches none of the status tests and leaves
    // at the check against 300, so a timeout has no follow-up here.
    const int status = event->response != nullptr ? event->response->status_code : 0;
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "recv call fail msg %d for %s\n", status,
              event->request->method != nullptr ? event->request->method : "");
    // The response cannot be null inside this branch, since 401 and 407 can only have been read
    // from it. The branch ends the handling whether or not the BYE was sent again.
    if (is_method(event->request, "BYE") && (status == kUnauthorized || status == kProxyAuthRequired)) {
        sipua_util_retry_with_auth(event->request, event->response);
        return 0;
    }
    if (status < kMultipleChoices) return 0;
    if (is_method(event->request, "REFER"))
        sipua_transfer_refer_failed(event);
    else if (is_method(event->request, "UPDATE") && status == kIntervalTooBrief)
        update_too_brief(event);
    return 0;
}

int sipua_msg_on_update(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cuh param err\n");
        return -1;
    }
    const core_message_t* request = event->request;
    const int call_id = event->call_id;
    // Done ahead of the split below, so the remote party is refreshed with and without an offer.
    sipua_callinfo_update_remote_party(request, call_id);
    // An offer is not answered in this method: it is saved first, so that it is on record when
    // sipua_call_on_request_answered carries on. Without SDP there is nothing to negotiate, and
    // the 200 is built below.
    if (has_sdp(request)) {
        sipua_call_save_offer(call_id, request);
        sipua_call_on_request_answered(call_id, "UPDATE");
        return 0;
    }
    core_message_t* answer = nullptr;
    if (ecore_call_build_answer(event->transaction_id, kOk, &answer) != 0 || answer == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cup build 200OK fail\n");
        return -1;
    }
    // The order matters: the first call fills the timer fields of the answer from the request, and
    // the second takes the call's timer from that same answer, marked as sent by this phone.
    sipua_call_session_timer_answer(request, answer);
    sipua_call_session_timer_from_response(answer, call_id, kSentBySelf);
    ecore_call_send_answer(event->transaction_id, kOk, answer);
    if (early_media_inactive(request)) post_own_ringback(call_id);
    return 0;
}

int sipua_msg_on_update_2xx_sent(ecore_event_t* event) {
    ecore_call_t* call = nullptr;
    if (event == nullptr || ecore_call_find(event->call_id, &call) != 0) return 0;
    sipua_call_ext_t* ext = sipua_call_get_ext(call->id);
    const core_transaction_t* invite = call->incoming_invite;
    const int state = sipua_call_get_status(call->id);
    // Lets through only a call with a stored INVITE and a dialog that still waits for its
    // preconditions and has not gone beyond SIPUA_CALL_ALERTED. An UPDATE later in the call stops
    // here, so it does not present the call again.
    if (ext == nullptr || ext->precondition_pending != 1 || call->dialogs == nullptr || state > SIPUA_CALL_ALERTED ||
        invite == nullptr || invite->orig_request == nullptr)
        return 0;
    // Cleared before the call is presented, so the 2xx of a further UPDATE fails the test above.
    ext->precondition_pending = 0;
    ext->outgoing = 0;
    sipua_ext_user_info_t record;
    // The caller's data come from the stored INVITE, not from the UPDATE that this event is about;
    // only the source check uses the event.
    sipua_callinfo_get_user_info(invite->orig_request, &record, sipua_util_source_is_server(event));
    sipua_call_present(call, invite->transactionid, invite->orig_request, record, true);
    return 0;
}
