// Call control: hang-up, refuse, forward, video, hold and resume with their re-INVITEs, the
// deferred hold, the peer's re-INVITEs and the hold type of a received SDP.
#include "ua/call/sipua_call_api_control.h"

#include <cstring>
#include <string>

#include "msg/from.h"
#include "msg/header.h"
#include "msg/list.h"
#include "msg/message_copy.h"
#include "msg/single_value.h"
#include "msg/records.h"
#include "msg/sdp.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "orv_msg.h"
#include "slog/slog.h"
#include "stack/api/ecore_call.h"
#include "stack/api/ecore_call_end.h"
#include "stack/api/ecore_sdp.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"
#include "stack/ecore_ua_services.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_call_api_answer.h"
#include "ua/call/sipua_call_api_outgoing.h"
#include "ua/call/sipua_call_api_timer.h"
#include "ua/call/sipua_callinfo.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/sdp/sipua_sdp_api.h"
#include "ua/services/sipua_misc.h"
#include "ua/sub/sipua_bla_api.h"
#include "ua/sub/sipua_blf_served.h"
#include "ua/sub/sipua_sca_api.h"

namespace {

constexpr int kBusyHere = 486;
constexpr int kTemporarilyUnavailable = 480;
constexpr int kMovedTemporarily = 302;
constexpr int kHangupRetries = 10;
constexpr int kServerTypeNoMoh = 0x4000;
constexpr int kVariantKeepHeld = 58;
constexpr int kShareLineSca = 1;
constexpr int kShareLineBla = 2;
constexpr int kForwardUriChars = 230;
constexpr int kForwardUserChars = 255;
constexpr const char* kCompletedElsewhere = "SIP;cause=200;text=\"Call completed elsewhere\"";
constexpr const char* kDiversionReasons[] = {"deflection", "unconditional", "user-busy", "no-answer"};

bool bridged_line(const LineContext* line) {
    return line != nullptr && line->share_line == kShareLineBla && line->bla_number[0] != '\0';
}

// True while the dialog's newest outgoing INVITE waits for its final answer or for the ACK of
// its 2xx (a failure answer is acknowledged by the transaction itself).
bool invite_unacknowledged(ecore_call_t* call, ecore_dialog_t* dialog) {
    const core_transaction_t* invite = ecore_find_last_out_invite(call, dialog);
    if (invite == nullptr) return false;
    const int status = invite->last_response != nullptr ? invite->last_response->status_code : 0;
    if (status >= 300) return false;
    return status < 200 || invite->ack_sent == 0;
}

void hold_or_resume(int call_id, int hold) {
    if (hold == 1) {
        sipua_call_hold(call_id);
        sipua_call_set_status(call_id, SIPUA_CALL_HELD);
        sipua_call_set_local_hold(call_id, 1);
    } else {
        sipua_call_resume(call_id);
        sipua_call_set_status(call_id, SIPUA_CALL_ESTABLISHED);
        sipua_call_set_local_hold(call_id, 0);
        sipua_call_end_moh(call_id);
    }
}

// The 302 of a forward: Contact the forward URI, Diversion the called identity with the reason.
int build_forward_answer(int transaction_id, const char* uri, int type, core_message_t** answer) {
    int rc = ecore_call_build_answer(transaction_id, kMovedTemporarily, answer);
    if (rc != 0) return rc;
    core_message_t* made = *answer;
    core_list_free_as(&made->contact_list, core_contact_free);
    rc = core_message_set_contact(made, (std::string("<") + uri + ">").c_str());
    if (rc != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "set forward dest err\n");
        return rc;
    }
    char* called = nullptr;
    if (made->to != nullptr && made->to->url != nullptr && core_uri_to_str(made->to->url, &called) == 0) {
        const char* name = made->to->displayname;
        std::string diversion = name != nullptr && name[0] != '\0' ? std::string(name) + " <" + called + ">"
                                                                   : std::string("<") + called + ">";
        diversion += std::string(";reason=") + sipua_call_diversion_reason(type);
        rc = core_message_set_header(made, "Diversion", diversion.c_str());
    }
    core_util_free(called);
    return rc;
}

}  // namespace

const char* sipua_call_diversion_reason(int type) {
    return type >= 0 && type < 4 ? kDiversionReasons[type] : "unknown";
}

// ---- Hang-up, refuse, forward, video ------------------------------------------------------------

int sipua_call_on_hangup_msg(ORV_MsgQueueHelper::msgObject& msg) {
    const int call_id = static_cast<int>(msg.wParam);
    ecore_call_t* call = nullptr;
    if (ecore_call_find(call_id, &call) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cth call no found\n");
        return -1;
    }
    if (sipua_util_call_is_finished(call_id) == 1) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "cth call is already end\n");
        return -1;
    }
    call->retry_count = kHangupRetries;
    const int dialog_id = call->dialogs != nullptr ? call->dialogs->id : -1;
    if (call->dialogs != nullptr && sipua_bla_account_enabled() == 1 && bridged_line(sipua_util_line_context())) {
        sipua_bla_set_seize_state(SIPUA_BLA_SEIZE_ENDED);
        sipua_bla_notify_all(-1, dialog_id, 2, 1);
        sipua_bla_set_seize_state(SIPUA_BLA_SEIZE_RELEASED);
    }
    if (msg.lParam == 1 && ecore_call_terminate_with_reason(call_id, dialog_id, kCompletedElsewhere) == 0) {
        sipua_call_set_status(call_id, SIPUA_CALL_FINISHED);
        return 0;
    }
    sipua_call_terminate(call_id, dialog_id);
    return 0;
}

int sipua_call_refuse(int call_id, int status) {
    if (status < 400 || status > 699) status = kBusyHere;
    ecore_call_t* call = nullptr;
    if (ecore_call_find(call_id, &call) != 0 || call->incoming_invite == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "refuse: call %d not found\n", call_id);
        return -1;
    }
    if (sipua_call_answer_request(call->incoming_invite->transactionid, status) != 0) return -1;
    sipua_call_set_status(call_id, SIPUA_CALL_FINISHED);
    sipua_blf_in_on_call_state(PHONE_MSG_CALL_FAIL, call_id);
    return 0;
}

int sipua_call_on_refuse_msg(ORV_MsgQueueHelper::msgObject& msg) {
    return sipua_call_refuse(static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
}

int sipua_call_on_forward_msg(ORV_MsgQueueHelper::msgObject& msg) {
    const int call_id = static_cast<int>(msg.wParam);
    const char* target = sipua_phone_get_msg_text(msg);
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "forwarded to:%s\n", target != nullptr ? target : "");
    const LineContext* line = sipua_util_line_context();
    ecore_call_t* call = nullptr;
    if (ecore_call_find(call_id, &call) != 0 || call->incoming_invite == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Call forward fail: Call not found %d!\n", call_id);
        return -1;
    }
    char user[kForwardUserChars + 1];
    char uri[kForwardUriChars + 1];
    core_message_t* answer = nullptr;
    const int transaction_id = call->incoming_invite->transactionid;
    // A URI that does not fit would send the call elsewhere: the forward fails instead.
    const bool built = line != nullptr && target != nullptr &&
                       sipua_misc_forward_target_user(target, user, sizeof user) == 0 &&
                       sipua_misc_build_forward_uri(user, uri, sizeof uri, line->server_host, line->server_port,
                                                    line->direct_ip) == 0 &&
                       build_forward_answer(transaction_id, uri, static_cast<int>(msg.lParam), &answer) == 0;
    if (!built) {
        if (answer != nullptr) core_message_free(answer);
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Call forward fail: cann't build 302 response!\n");
        sipua_call_refuse(call_id, kTemporarilyUnavailable);
        return -1;
    }
    return ecore_call_send_answer(transaction_id, kMovedTemporarily, answer) == 0 ? 0 : -1;
}

int sipua_call_on_video_msg(ORV_MsgQueueHelper::msgObject& msg) {
    const int call_id = static_cast<int>(msg.wParam);
    ecore_call_t* call = nullptr;
    if (ecore_call_find(call_id, &call) != 0 || sipua_call_get_status(call_id) != SIPUA_CALL_ESTABLISHED) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "vch try setting while talking.\n");
        return -1;
    }
    sipua_call_set_video(call_id, static_cast<int>(msg.lParam));
    return sipua_call_send_reinvite(call_id, SIPUA_REINVITE_NORMAL);
}

// ---- Hold and resume --------------------------------------------------------------------------------

int sipua_call_on_hold_msg(ORV_MsgQueueHelper::msgObject& msg) {
    const int call_id = static_cast<int>(msg.wParam);
    ecore_call_t* call = nullptr;
    if (ecore_call_find(call_id, &call) != 0 || call->application == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Call build reinvite fail: Call not found!\n");
        return -1;
    }
    if (call->dialogs == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "No call dialog here!\n");
        return -1;
    }
    const int hold = msg.lParam == 1 ? 1 : 0;
    if (invite_unacknowledged(call, call->dialogs)) {
        call->application->pending_hold = hold;
        return -1;
    }
    hold_or_resume(call_id, hold);
    return 0;
}

void sipua_call_run_deferred_hold(int call_id) {
    sipua_call_ext_t* ext = ecore_call_get_reference(call_id);
    if (ext == nullptr || ext->pending_hold == 2) return;
    const int hold = ext->pending_hold;
    ext->pending_hold = 2;
    if (ext->status == SIPUA_CALL_FINISHED) return;
    hold_or_resume(call_id, hold);
}

void sipua_call_hold(int call_id) {
    const sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
    const LineContext* line = sipua_util_line_context();
    if (ext == nullptr || line == nullptr) return;
    if (ext->status == SIPUA_CALL_HELD && ext->local_hold == 1) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "Call is already hold !\n");
        return;
    }
    int mode = SIPUA_REINVITE_BOTH_HELD;
    if (line->server_type != kServerTypeNoMoh) {
        if (line->conf_type == 1 && ext->status == SIPUA_CALL_HELD) return;
        if (ext->remote_hold == 0) mode = line->music_server_uri[0] != '\0' ? SIPUA_REINVITE_MOH : SIPUA_REINVITE_HOLD;
    }
    sipua_call_send_reinvite(call_id, mode);
}

void sipua_call_resume(int call_id) { sipua_call_send_reinvite(call_id, SIPUA_REINVITE_NORMAL); }

int sipua_call_send_reinvite(int call_id, int mode) {
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "cbr callid=%d\n", call_id);
    ecore_call_t* call = nullptr;
    if (ecore_call_find(call_id, &call) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cbr call no found\n");
        return -1;
    }
    if (call->dialogs == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cbr dialog null\n");
        return -1;
    }
    const int dialog_id = call->dialogs->id;
    core_message_t* request = nullptr;
    if (ecore_call_build_request(dialog_id, "INVITE", &request) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cbr build request fail\n");
        return -1;
    }
    const LineContext* line = sipua_util_line_context();
    bool with_sdp = true;
    int direction = mode;
    if (mode == SIPUA_REINVITE_MOH) {
        request->app_type = SIPUA_APP_TYPE_MOH_HOLD;
        with_sdp = line != nullptr && line->music_on_hold_type == 1;
        direction = SIPUA_SDP_SENDONLY;
    }
    if (with_sdp) {
        sipua_sdp_attach(call_id, direction, request);
        sipua_call_save_offer(call_id, request);
    }
    core_message_set_header(request, "Allow-Events", SIPUA_CALL_ALLOW_EVENTS);
    core_message_set_allow(request, SIPUA_CALL_ALLOW);
    sipua_call_add_session_timer(request, call_id);
    if (line != nullptr && line->rel_100 != 0) sipua_util_add_supported(request, "100rel");
    if (line != nullptr && line->share_line == kShareLineSca && mode == SIPUA_REINVITE_HOLD &&
        sipua_sca_private_hold() == 1)
        sipua_sca_add_call_info(request, "appearance-state=held-private");
    if (bridged_line(line)) {
        sipua_call_set_contact_user(request, line->bla_number);
        sipua_util_add_preferred_identity(request, nullptr);
    }
    return ecore_call_send_request(dialog_id, request) == 0 ? 0 : -1;
}

// ---- Re-INVITEs of the peer -------------------------------------------------------------------

int sipua_call_get_hold_type(const core_message_t* message) {
    sdp_message_t* sdp = message != nullptr ? ecore_get_sdp_info(message) : nullptr;
    if (sdp == nullptr) return SIPUA_HOLD_NONE;
    const sdp_connection_t* connection = sdp->connection;
    if (connection == nullptr) connection = sdp_message_get_connection(sdp, 0, 0);
    int type = SIPUA_HOLD_NONE;
    if (connection == nullptr || connection->address == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "No connection line!\n");
    } else {
        const PhoneContext* phone = sipua_phone_context_get();
        if (phone != nullptr && phone->handle_inc_rfc2543_hold != 0 && std::strcmp(connection->address, "0.0.0.0") == 0) {
            type = SIPUA_HOLD_PLAIN;
        } else {
            const int direction = sipua_sdp_get_direction(sdp, SIPUA_SDP_AUDIO);
            type = direction == SIPUA_SDP_SENDONLY   ? SIPUA_HOLD_WITH_MEDIA
                   : direction == SIPUA_SDP_INACTIVE ? SIPUA_HOLD_PLAIN
                                                     : SIPUA_HOLD_NONE;
        }
    }
    sdp_message_free(sdp);
    return type;
}

int sipua_call_on_reinvite(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) return -1;
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "reinvite recv...\n");
    const int call_id = event->call_id;
    const core_message_t* request = event->request;
    sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
    if (ext == nullptr) return -1;
    const int media = sipua_sdp_usable_media(request);
    if (media != SIPUA_SDP_NO_BODY && media != 1 && media != 3) {
        sipua_call_reject_media(event);
        return -1;
    }
    sipua_callinfo_update_caller(request, call_id);
    ext->pesq = sipua_misc_pesq_requested(request);
    if (media == SIPUA_SDP_NO_BODY) {
        sipua_call_drop_offer(call_id);
        sipua_call_send_answer_sdp(call_id, "INVITE", 200);
        return 0;
    }
    sipua_call_save_offer(call_id, request);
    if (sipua_call_send_answer_sdp(call_id, "INVITE", 200) == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Fail to build 200 OK for incoming reinvite\n");
        sipua_call_terminate(call_id, event->dialog_id > 0 ? event->dialog_id : -1);
        return -1;
    }
    const int hold = sipua_call_get_hold_type(request);
    if (hold != SIPUA_HOLD_PLAIN && sipua_call_negotiate_media(call_id, SIPUA_NEGOTIATE_AS_ANSWERER) != 0) {
        sipua_call_fail_codec(call_id, event->dialog_id > 0 ? event->dialog_id : -1);
        return -1;
    }
    if (hold == SIPUA_HOLD_NONE) {
        sipua_call_report_remote_hold(call_id, hold);
        sipua_call_report_established(call_id, 0);
        return 0;
    }
    const PhoneContext* phone = sipua_phone_context_get();
    ext = sipua_call_get_ext(call_id);
    if (ext == nullptr) return -1;
    if (phone != nullptr && phone->firmware_variant == kVariantKeepHeld && ext->status == SIPUA_CALL_HELD &&
        ext->local_hold == 1)
        return 0;
    sipua_call_report_remote_hold(call_id, hold);
    sipua_call_set_status(call_id, SIPUA_CALL_HELD);
    return 0;
}
