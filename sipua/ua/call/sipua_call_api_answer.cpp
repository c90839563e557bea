// Answering incoming calls: SIP_MSG_ANSWER_CALL, the 200 or 183 with SDP, the answer to an offer
// in a request and the ACK.
#include "ua/call/sipua_call_api_answer.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "msg/header.h"
#include "msg/list.h"
#include "msg/media_type.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/records.h"
#include "msg/single_value.h"
#include "msg/via.h"
#include "orv_msg.h"
#include "slog/slog.h"
#include "stack/api/ecore_call.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_port.h"
#include "stack/engine/core_transaction.h"
#include "stack/ecore_ua_services.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_call_api_control.h"
#include "ua/call/sipua_call_api_timer.h"
#include "ua/call/sipua_callinfo.h"
#include "ua/call/sipua_prack_api.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/sdp/sipua_sdp_api.h"

namespace {

constexpr int kOk = 200;
constexpr int kSessionProgress = 183;
constexpr int kPendingSeconds = 3;
constexpr LPARAM kAudioOnly = 1;
constexpr LPARAM kNoSuchCall = 1;

void report_no_call(int call_id) {
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "no matching call id:%d\n", call_id);
    sipua_phone_post_msg(PHONE_MSG_CALL_FAIL, call_id, kNoSuchCall);
}

// False while a held-back ESTABLISHED is younger than 3 s; an older one is dropped.
bool pending_message_allows_answer() {
    sipua_pending_msg_t& slot = ecore_context_get()->pending_msg;
    if (slot.id == 0) return true;
    int now = 0;
    core_getsystemtime(&now);
    if (now - slot.time < kPendingSeconds) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "call is pended!\n");
        return false;
    }
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "pending time out\n");
    core_util_free(slot.extra);
    slot = {};
    return true;
}

// A saved answer that completed the exchange: a request (PRACK, UPDATE) or a reliable 1xx or a
// final answer; an unreliable 18x does not.
bool exchange_complete(const core_message_t* answer) {
    if (answer == nullptr) return false;
    if (answer->status_code >= 100 && answer->status_code < 200) return sipua_prack_is_reliable(answer) == 1;
    return true;
}

// The 200 of an exchange already complete: the SDP again only with Force200OKwithSDP.
void answer_completed_exchange(int call_id, const LineContext* line, core_transaction_t* invite) {
    core_message_t* ok = nullptr;
    if (ecore_call_build_answer(invite->transactionid, kOk, &ok) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cs200 cann't build 200OK!\n");
        return;
    }
    if (line->force_200ok_with_sdp != 0) sipua_sdp_attach_answer(call_id, ok);
    core_message_set_allow(ok, SIPUA_CALL_ALLOW);
    sipua_call_session_timer_answer(invite->orig_request, ok);
    if (line->force_200ok_with_sdp != 0) sipua_call_save_answer(call_id, ok);
    sipua_call_session_timer_from_response(ok, call_id, 1);
    if (ecore_call_send_answer(invite->transactionid, kOk, ok) != 0) return;
    sipua_call_report_established(call_id, 0);
}

bool copyright_asked(const core_message_t* request) {
    const char* value = sipua_util_get_header_value(request, "Copyright");
    return value != nullptr && strcasecmp(value, "date") == 0;
}

// The branch of the message's last Via; empty with a log line when there is none.
std::string last_via_branch(const core_message_t* message) {
    const int count = core_list_size(&message->via_list);
    core_via_t* via = nullptr;
    if (count <= 0 || core_message_get_via(message, count - 1, &via) < 0 || via == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "missing via in SIP message\n");
        return "";
    }
    for (const core_list_node_t* node = via->params.first; node != nullptr; node = node->next) {
        const auto* param = static_cast<const core_uri_param_t*>(node->element);
        if (param->name != nullptr && strcasecmp(param->name, "branch") == 0 && param->value != nullptr &&
            param->value[0] != '\0')
            return param->value;
    }
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "missing branch parameter via in SIP message\n");
    return "";
}

void report_hold_or_established(int call_id, const core_message_t* message, int sync) {
    const int hold = sipua_call_get_hold_type(message);
    sipua_call_report_remote_hold(call_id, hold);
    if (hold == SIPUA_HOLD_PLAIN || hold == SIPUA_HOLD_WITH_MEDIA)
        sipua_call_set_status(call_id, SIPUA_CALL_HELD);
    else
        sipua_call_report_established(call_id, sync);
}

}  // namespace

int sipua_call_on_answer_msg(ORV_MsgQueueHelper::msgObject& msg) {
    const int call_id = static_cast<int>(msg.wParam);
    ecore_call_t* call = nullptr;
    sipua_call_ext_t* ext = ecore_call_find(call_id, &call) == 0 ? sipua_call_get_ext(call_id) : nullptr;
    const LineContext* line = sipua_util_line_context();
    if (ext == nullptr || line == nullptr) {
        report_no_call(call_id);
        return -1;
    }
    if (!pending_message_allows_answer()) return -1;
    sipua_call_set_status(call_id, SIPUA_CALL_ESTABLISHED);
    core_transaction_t* invite = ecore_find_last_inc_invite(call, call->dialogs);
    if (invite == nullptr || invite->orig_request == nullptr) {
        report_no_call(call_id);
        return -2;
    }
    if (exchange_complete(ext->answer)) {
        answer_completed_exchange(call_id, line, invite);
        return 0;
    }
    ext->answer_audio_only = msg.lParam == kAudioOnly ? 1 : 0;
    if (sipua_sdp_msg_has_sdp(invite->orig_request) == 1) {
        sipua_call_on_request_answered(call_id, "INVITE");
    } else {
        ext->last_sdp_role = SIPUA_SDP_ROLE_ANSWER;
        sipua_call_send_answer_sdp(call_id, "INVITE", kOk);
    }
    if (sipua_call_ext_t* still = ecore_call_get_reference(call_id)) still->answer_audio_only = 0;
    return 0;
}

const core_message_t* sipua_call_send_answer_sdp(int call_id, const char* method, int status) {
    ecore_call_t* call = nullptr;
    sipua_call_ext_t* ext = nullptr;
    if (method == nullptr || ecore_call_find(call_id, &call) != 0 || (ext = sipua_call_get_ext(call_id)) == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cs200 call not found\n");
        return nullptr;
    }
    const bool invite = std::strcmp(method, "INVITE") == 0;
    core_transaction_t* transaction = invite ? ecore_find_last_inc_invite(call, call->dialogs)
                                             : ecore_find_last_transaction(call, call->dialogs, method);
    if (transaction == nullptr || transaction->orig_request == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cs200OK: last call tr not found\n");
        sipua_call_terminate(call_id, call->dialogs != nullptr ? call->dialogs->id : -1);
        return nullptr;
    }
    const core_message_t* request = transaction->orig_request;
    core_message_t* answer = nullptr;
    if (ecore_call_build_answer(transaction->transactionid, status, &answer) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cs200 cann't build 200OK!\n");
        return nullptr;
    }
    sipua_sca_copy_call_info(call, call->dialogs, answer);
    const bool offer = sipua_sdp_msg_has_sdp(request) != 1 || ext->last_sdp_role == SIPUA_SDP_ROLE_ANSWER;
    if (offer) {
        if (ext->answer != nullptr) core_message_free(ext->answer);
        ext->answer = nullptr;
        sipua_sdp_attach(call_id, SIPUA_SDP_SENDRECV, answer);
    } else {
        sipua_sdp_attach_answer(call_id, answer);
        if (copyright_asked(request)) core_message_set_header(answer, "Copyright", "20121214");
    }
    core_message_set_allow(answer, SIPUA_CALL_ALLOW);
    const LineContext* line = sipua_util_line_context();
    if (status == kSessionProgress) {
        core_message_set_header(answer, "Require", "100rel, precondition");
        core_message_set_header(answer, "RSeq", std::to_string(sipua_util_next_rseq()).c_str());
    } else if (invite && line != nullptr && line->session_timer != 0) {
        sipua_call_session_timer_answer(request, answer);
    }
    if ((offer ? sipua_call_save_offer(call_id, answer) : sipua_call_save_answer(call_id, answer)) != 0) {
        core_message_free(answer);
        return nullptr;
    }
    if (ecore_call_send_answer(transaction->transactionid, status, answer) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cs200 send %d fail\n", status);
        return nullptr;
    }
    const core_message_t* sent = offer ? ext->offer : ext->answer;
    if (status == kOk) sipua_call_session_timer_from_response(sent, call_id, 1);
    return sent;
}

void sipua_call_on_request_answered(int call_id, const char* method) {
    ecore_call_t* call = nullptr;
    if (method == nullptr || ecore_call_find(call_id, &call) != 0 || call->dialogs == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Call not found!\n");
        return;
    }
    const int dialog_id = call->dialogs->id;
    const core_message_t* request = sipua_call_get_last_request(call_id, method);
    if (request == nullptr || sipua_call_send_answer_sdp(call_id, method, kOk) == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "200 ok or request is invalid for request (%s) \n", method);
        return;
    }
    if (sipua_call_negotiate_media(call_id, SIPUA_NEGOTIATE_AS_ANSWERER) != 0) {
        sipua_phone_post_msg(PHONE_MSG_CALL_ESTABLISHED, call_id, 0);
        sipua_call_fail_codec(call_id, dialog_id);
        return;
    }
    const sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
    if (ext == nullptr || ext->precondition_pending != 0) return;
    if (std::strcmp(method, "UPDATE") != 0)
        sipua_call_report_established(call_id, 1);
    else if (ext->status <= SIPUA_CALL_ALERTED)
        sipua_call_report_ringback(call_id);
    else
        report_hold_or_established(call_id, request, 1);
}

int sipua_call_on_ack(ecore_event_t* event) {
    if (event == nullptr || event->ack == nullptr || event->response == nullptr) return 0;
    const int call_id = event->call_id;
    const core_message_t* ack = event->ack;
    sipua_callinfo_update_caller(ack, call_id);
    if (sipua_sdp_msg_has_sdp(ack) != 1) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_INFO, "call ack: no sdp\n");
        return 0;
    }
    sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
    const std::string branch = last_via_branch(ack);
    if (ext == nullptr || branch.empty()) return 0;
    if (branch == ext->last_ack_branch) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "Skip same ACK\n");
        return 0;
    }
    core_util_strncpy(ext->last_ack_branch, branch.c_str(), sizeof ext->last_ack_branch - 1);
    const bool early_offer = event->request != nullptr && sipua_sdp_msg_has_sdp(event->request) == 1;
    if ((early_offer ? sipua_call_save_offer(call_id, ack) : sipua_call_save_answer(call_id, ack)) != 0) return 0;
    if (sipua_call_negotiate_media(call_id, early_offer ? SIPUA_NEGOTIATE_AS_ANSWERER : SIPUA_NEGOTIATE_AS_OFFERER) != 0)
        return 0;
    report_hold_or_established(call_id, ack, 0);
    return 0;
}
