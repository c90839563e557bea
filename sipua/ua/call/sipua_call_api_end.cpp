// Failures and endings of calls: the stack's failure, cancel, close, release and time-out events,
// redirection, the fail-over of an unanswered INVITE, and ending calls from this side.
#include <cstring>
#include <string>

#include "msg/from.h"
#include "msg/records.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_call.h"
#include "stack/api/ecore_call_end.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_transaction.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_call_api_control.h"
#include "ua/call/sipua_call_api_outgoing.h"
#include "ua/call/sipua_call_api_timer.h"
#include "ua/call/sipua_call_conf_api.h"
#include "ua/call/sipua_call_transfer.h"
#include "ua/call/sipua_callinfo.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_memory.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"

namespace {

// Besides reporting a real 408, this status stands in for an ending that came with no response
// from the far side: sipua_call_on_released, sipua_call_on_noanswer and
// sipua_call_on_invite_timeout report it on their own.
constexpr int kTimeout = 408;
constexpr int kServiceLost = 502;
constexpr int kTemporarilyUnavailable = 480;
constexpr int kIntervalTooSmall = 422;
constexpr int kRequestPending = 491;
// Highest dialog state that sipua_call_terminate_all still ends; a dialog with a state above 10 is
// passed over.
constexpr int kLastDialogState = 10;
// Third argument of PHONE_MSG_CALL_FINISHED when another device took the call; the other endings
// here pass 0.
constexpr int kAnsweredElsewhere = -1;

// In these two states a failure concerns a request inside a running call, so
// sipua_call_on_global_failure keeps the call up instead of finishing it.
bool established_or_held(int status) { return status == SIPUA_CALL_ESTABLISHED || status == SIPUA_CALL_HELD; }

// Whether the automatic actions send the event's INVITE again: they did already (the INVITE they
// would resend is a newer one), or its resends are not spent. Like the actions, a call without a
// dialog counts them on the call, otherwise on the event's dialog; `in_dialog` tells whether they
// resend for the answer in a dialog at all (a 422 only to the first INVITE of a call without one).
// An answer to the first INVITE that was sent again since needs no dialog check: the new INVITE's
// own answer may have formed a dialog before the event is handled.
bool invite_resent(const ecore_event_t* event, bool in_dialog) {
    ecore_call_t* call = nullptr;
    if (ecore_call_find(event->call_id, &call) != 0) return false;
    const core_transaction_t* first = call->outgoing_invite;
    // With the event on transaction 7 and the call's first INVITE now on transaction 9, the ids
    // differ; a request without a To tag belongs to the start of the call, so the resend has
    // already happened. A request with a To tag was sent inside a dialog and goes on to the count
    // below.
    if (first != nullptr && first->transactionid != event->transaction_id && event->request != nullptr &&
        !sipua_util_has_to_tag(event->request))
        return true;
    const core_transaction_t* current = nullptr;
    int resends = 0;
    if (call->dialogs == nullptr || call->dialogs->dialog == nullptr) {
        current = call->outgoing_invite;
        resends = call->retry_count;
    } else {
        if (!in_dialog) return false;
        ecore_dialog_t* dialog = call->dialogs;
        while (dialog != nullptr && dialog->id != event->dialog_id) dialog = dialog->next;
        if (dialog == nullptr || dialog->dialog == nullptr) return false;
        current = ecore_find_last_out_invite(call, dialog);
        resends = dialog->retry_count;
    }
    // The comparison includes the limit: a count equal to ECORE_MAX_CREDENTIAL_RETRIES still
    // counts as resent, one more does not. A newer transaction settles the matter whatever the
    // count is. With no INVITE to compare, the failure is handled as final.
    return current != nullptr &&
           (current->transactionid != event->transaction_id || resends <= ECORE_MAX_CREDENTIAL_RETRIES);
}

// Both fields go together, so that no refresher role is left behind without its arming time.
// Callers do this before they mark the call finished.
void clear_session_timer(sipua_call_ext_t* ext) {
    ext->session_refresher = 0;
    ext->session_armed_at = 0;
}

// Common entry of the failure and ending handlers. A null result covers a null event, a call the
// stack no longer has and a call without its record, so one test in the caller is enough.
sipua_call_ext_t* event_call(const ecore_event_t* event) {
    ecore_call_t* call = nullptr;
    if (event == nullptr || ecore_call_find(event->call_id, &call) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Call Event dosen't exists!\n");
        return nullptr;
    }
    return sipua_call_get_ext(event->call_id);
}

// The To URI of the INVITE with the current server as its host; its port goes with the old
// server, so the target rules give it the current server's. Empty when it cannot be made.
std::string target_on_current_server(const core_message_t* invite, const LineContext& line) {
    if (invite == nullptr || invite->to == nullptr || invite->to->url == nullptr) return "";
    core_uri_t* uri = nullptr;
    if (core_uri_clone(invite->to->url, &uri) != 0) return "";
    // The clone is edited rather than the INVITE's own To, which the event still refers to. With
    // hostB as the current server, sip:200@hostA:5070 becomes sip:200@hostB, and target_uri later
    // appends the line's port if that is neither 0 nor 5060.
    core_uri_set_host(uri, core_util_strdup(line.server_host));
    core_uri_set_port(uri, nullptr);
    char* text = nullptr;
    std::string result;
    // A failed conversion leaves the result empty, which the caller takes as no fail-over; the
    // text and the clone are released on both outcomes.
    if (core_uri_to_str(uri, &text) == 0 && text != nullptr) result = text;
    core_util_free(text);
    core_uri_free(uri);
    return result;
}

// Frees the five strings the record owns and then blanks the whole record. Without the reset, the
// stale pointers would be freed a second time by the next place_call or by another clearing.
void clear_kept_options(sipua_call_ext_t* ext) {
    sipua_invite_option_t& kept = ext->invite_options;
    for (char** slot : {&kept.target, &kept.replaces, &kept.referred_by, &kept.rcid, &kept.auth_identity})
        core_util_free(*slot);
    kept = sipua_invite_option_t{};
}

}  // namespace

// ---- Ending from this side ---------------------------------------------------------------------

void sipua_call_terminate(int call_id, int dialog_id) {
    // The timer goes first, so no refresh stays armed for a call that is ending. Conference and
    // music-on-hold calls that hang on this one are ended next, while its record can still be
    // found.
    if (sipua_call_ext_t* ext = ecore_call_get_reference(call_id)) clear_session_timer(ext);
    sipua_conf_end_related(call_id);
    sipua_call_end_moh(call_id);
    ecore_call_t* call = nullptr;
    if (ecore_call_find(call_id, &call) == 0) {
        // FINISHED is set before the stack is told, because sipua_call_on_closed,
        // sipua_call_on_timeout and sipua_call_on_request_failure stay silent for a finished call.
        // In the other order the phone could hear of the same ending twice.
        sipua_call_set_status(call_id, SIPUA_CALL_FINISHED);
        ecore_call_terminate(call_id, dialog_id);
    }
    // Posted even when the stack has no such call, so the phone application can drop its side too.
    // sipua_call_on_released relies on this, as the call is gone from the list by then.
    sipua_phone_post_msg(PHONE_MSG_CALL_FINISHED, call_id, 0);
}

void sipua_call_terminate_all() {
    ecore_context_t* context = ecore_context_bound();
    if (context == nullptr) return;
    for (ecore_call_t* call = context->calls; call != nullptr; call = call->next) {
        // The first dialog of the call decides. A call without dialogs, or whose first entry has
        // no SIP dialog behind it yet, is left as it is.
        const ecore_dialog_t* dialog = call->dialogs;
        if (dialog != nullptr && dialog->dialog != nullptr && dialog->state <= kLastDialogState)
            sipua_call_terminate(call->id, dialog->id);
    }
}

void sipua_call_end_moh(int call_id) {
    ecore_call_t* call = nullptr;
    if (ecore_call_find(call_id, &call) != 0 || call->application == nullptr) return;
    sipua_call_ext_t* ext = call->application;
    // Zero means that no music call is linked. The paths below set the field back to 0, so a
    // second call, for example from sipua_call_on_closed after sipua_call_terminate, does nothing.
    const int music = ext->moh_call;
    if (music == 0) return;
    ecore_call_t* moh = nullptr;
    if (ecore_call_find(music, &moh) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "MOH not found call\n");
        ext->moh_call = 0;
        return;
    }
    // The music call is ended directly in the stack rather than through sipua_call_terminate, so
    // no PHONE_MSG_CALL_FINISHED is posted from here for a call the user did not place. A dialog
    // id of -1 stands for a music call that has no dialog yet.
    if (sipua_call_state_of(moh) != SIPUA_CALL_FINISHED) {
        ecore_call_terminate(music, moh->dialogs != nullptr ? moh->dialogs->id : -1);
        sipua_call_set_status(music, SIPUA_CALL_FINISHED);
    }
    ext->moh_call = 0;
}

// ---- Failures -----------------------------------------------------------------------------------

int sipua_call_on_request_failure(ecore_event_t* event) {
    const sipua_call_ext_t* ext = event_call(event);
    if (ext == nullptr) return -1;
    // A failure with a response carries a status to judge and takes the common path. Without one
    // there is nothing to evaluate, so the call is finished with status 0, and just once, as the
    // status check shows.
    if (event->response != nullptr) return sipua_call_on_global_failure(event);
    if (ext->status != SIPUA_CALL_FINISHED) {
        sipua_call_set_status(event->call_id, SIPUA_CALL_FINISHED);
        sipua_call_report_fail(event->call_id, 0, "Unkown Reason");
    }
    return 0;
}

// Server failures share the path of request and global failures; a change in
// sipua_call_on_global_failure therefore affects all three.
int sipua_call_on_server_failure(ecore_event_t* event) { return sipua_call_on_global_failure(event); }

int sipua_call_on_global_failure(ecore_event_t* event) {
    sipua_call_ext_t* ext = event_call(event);
    if (ext == nullptr) return -1;
    const core_message_t* response = event->response;
    if (response == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Event response dosen't exists!\n");
        return -1;
    }
    const int call_id = event->call_id;
    const int status = response->status_code;
    if (status == 401 || status == 407) {
        // The user has hung up meanwhile. Answering the challenge would revive the call, so it is
        // ended instead. For a live call, a challenge whose resends are spent falls through and is
        // treated like other failures.
        if (ext->status == SIPUA_CALL_FINISHED) {
            sipua_call_terminate(call_id, event->dialog_id);
            return 0;
        }
        if (invite_resent(event, true)) return 0;  // the stack resends with credentials
    }
    if (status == kIntervalTooSmall && established_or_held(ext->status)) {
        const char* min_se = sipua_util_get_header_value(response, "Min-SE");
        // A refresh was refused as too short. With Min-SE: 120 the record takes 120 before the
        // refresh is sent again; a missing, zero or unreadable value keeps the earlier minimum.
        if (min_se != nullptr && core_util_atoi(min_se) > 0) ext->session_min_se = core_util_atoi(min_se);
        sipua_call_session_refresh(call_id);
        return 0;
    }
    // The stack resends the first INVITE with the raised interval.
    if (status == kIntervalTooSmall && ext->status != SIPUA_CALL_FINISHED && invite_resent(event, false)) return 0;
    if (status == kRequestPending) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "491 msg\n");
        // The call itself is untouched by a 491, so nothing is reported and its status stays as it
        // was.
        ext->pending_hold = 2;  // glare: the user asks again
        return 0;
    }
    if (established_or_held(ext->status)) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "re-invite fail\n");
        // A refused re-INVITE does not end the running call. The hold that waited for this
        // transaction gets its turn now, since the transaction is over.
        sipua_call_run_deferred_hold(call_id);
        return 0;
    }
    const char* reason = sipua_util_get_reason_phrase(response);
    sipua_call_report_fail(call_id, status, reason != nullptr && reason[0] != '\0' ? reason : "Unkown Reason");
    const LineContext* line = sipua_util_line_context();
    const int conf_type = line != nullptr ? line->conf_type : 0;
    // For conference types 2 and 3 a 480 is reported to the phone, but the call is not marked
    // finished, related calls stay up and no transfer progress is sent.
    if ((conf_type == 2 || conf_type == 3) && status == kTemporarilyUnavailable) return 0;
    sipua_conf_end_related(call_id);
    sipua_call_set_status(call_id, SIPUA_CALL_FINISHED);
    sipua_transfer_notify_progress(event);
    return 0;
}

// ---- Endings ------------------------------------------------------------------------------------

int sipua_call_on_cancelled(ecore_event_t* event) {
    if (event_call(event) == nullptr) return -1;
    const char* reason = sipua_util_get_header_value(event->request, "Reason");
    sipua_call_set_status(event->call_id, SIPUA_CALL_FINISHED);
    // A Reason of SIP;cause=200;text="Call completed elsewhere" posts -1, a CANCEL without that
    // text posts 0. The search is a plain, case-sensitive substring match.
    const bool elsewhere = reason != nullptr && std::strstr(reason, "cause=200") != nullptr;
    sipua_phone_post_msg(PHONE_MSG_CALL_FINISHED, event->call_id, elsewhere ? kAnsweredElsewhere : 0);
    return 0;
}

int sipua_call_on_closed(ecore_event_t* event) {
    sipua_call_ext_t* ext = event_call(event);
    if (ext == nullptr) return -1;
    // Music goes before the status test, because a call already finished from this side may still
    // have a music call linked. The test then avoids a second PHONE_MSG_CALL_FINISHED.
    sipua_call_end_moh(event->call_id);
    if (ext->status == SIPUA_CALL_FINISHED) return 0;
    clear_session_timer(ext);
    sipua_call_set_status(event->call_id, SIPUA_CALL_FINISHED);
    sipua_phone_post_msg(PHONE_MSG_CALL_FINISHED, event->call_id, 0);
    return 0;
}

int sipua_call_on_released(ecore_event_t* event) {
    // The stack has unlinked and freed the call; the event keeps its last state.
    if (event == nullptr) return 0;
    // The state is read from the event, since the call can no longer be looked up. One that was
    // not finished was given up by the stack, so the phone gets the ending and then a 408.
    if (event->call_state != SIPUA_CALL_FINISHED) {
        sipua_call_terminate(event->call_id, -1);
        sipua_call_report_fail(event->call_id, kTimeout, "Call Timeout");
    }
    // The account is idle again: what its calls used need not stay resident.
    if (ecore_context_get()->calls == nullptr) sipua_memory_give_back();
    return 0;
}

int sipua_call_on_timeout(ecore_event_t* event) {
    const sipua_call_ext_t* ext = event_call(event);
    if (ext == nullptr || ext->status == SIPUA_CALL_FINISHED) return 0;
    // A 502 in the event is passed on as "Service Lost"; other timeouts become 408. The status is
    // not changed here, and the registration side receives the same event afterwards.
    if (event->response != nullptr && event->response->status_code == kServiceLost)
        sipua_call_report_fail(event->call_id, kServiceLost, "Service Lost");
    else
        sipua_call_report_fail(event->call_id, kTimeout, "Call Timeout");
    sipua_reg_on_timeout(event);
    return 0;
}

int sipua_call_on_noanswer(ecore_event_t* event) {
    const sipua_call_ext_t* ext = event_call(event);
    if (ext == nullptr) return -1;
    sipua_call_set_status(event->call_id, SIPUA_CALL_FINISHED);
    // A caller needs a reason for the failure, so an outgoing call reports 408. An incoming call
    // that nobody took simply ends on the phone.
    if (ext->outgoing == 1)
        sipua_call_report_fail(event->call_id, kTimeout, "Call Timeout");
    else
        sipua_phone_post_msg(PHONE_MSG_CALL_FINISHED, event->call_id, 0);
    sipua_transfer_notify_progress(event);
    return 0;
}

int sipua_call_on_invite_timeout(ecore_event_t* event) {
    if (event == nullptr) return -1;
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "[Fallback]call timeout\n");
    const int call_id = event->call_id;
    const int server = sipua_util_get_server_index(event->request);
    if (server >= 0) {
        // Every registration on the server that failed to answer is marked failed, and its retry
        // timer is started, before a new server is chosen. A negative index means that the request
        // names no known server.
        for (ecore_reg_t* reg = ecore_context_get()->registrations; reg != nullptr; reg = reg->next)
            if (reg->server_index == server) reg->state = ECORE_REG_FAILED;
        sipua_reg_set_retry_timer(server);
    }
    const LineContext* line = sipua_util_line_context();
    sipua_call_ext_t* ext = ecore_call_get_reference(call_id);
    // Fail-over needs redundancy type 0, a kept target and a successful switch. place_call keeps a
    // target for ordinary calls but not for private chats, so those go straight to the 408 below.
    if (line != nullptr && line->redundancy_type == 0 && ext != nullptr && ext->invite_options.target != nullptr &&
        sipua_reg_switch_server(0) == 0) {
        sipua_invite_option_t options = ext->invite_options;
        std::string target = target_on_current_server(event->request, *line);
        if (!target.empty()) {
            // The options are a shallow copy whose strings still belong to the call's record; the
            // new target lives in the local string, which outlasts the build. Preview is switched
            // off so that its media record is not posted again.
            options.target = target.data();
            options.preview = 0;
            const int rc = sipua_call_build_invite(call_id, &options);
            // Looked up again because a failed send makes the stack free the call. Clearing the
            // kept options limits fail-over to one attempt: the next time-out finds no target and
            // reports 408.
            if (sipua_call_ext_t* again = ecore_call_get_reference(call_id)) clear_kept_options(again);
            if (rc == 0) {
                sipua_call_set_status(call_id, SIPUA_CALL_INVITING);
                return 0;
            }
            SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Start new call: Build invite fail!\n");
        }
    }
    sipua_call_set_status(call_id, SIPUA_CALL_FINISHED);
    sipua_call_report_fail(call_id, kTimeout, "Call Timeout");
    return 0;
}

int sipua_call_on_redirected(ecore_event_t* event) {
    if (event == nullptr || event->response == nullptr) return -1;
    const core_message_t* response = event->response;
    const int status = response->status_code;
    // Other redirect statuses are left without a report.
    if (status != 301 && status != 302) return 0;
    core_contact_t* contact = nullptr;
    char* text = nullptr;
    sipua_user_info_t party{};
    // The first Contact is turned into text and then into a party record; a failure at any of
    // these steps ends in the report below. No INVITE goes to the new target from here: the phone
    // is told where the call was forwarded.
    if (core_message_get_contact(response, 0, &contact) >= 0 && contact != nullptr &&
        core_contact_to_str(contact, &text) == 0 && sipua_callinfo_get_party(text, &party) == 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "forwarded to %s(%s@%s)\n", party.display_name, party.user,
                  party.host);
        sipua_phone_post_msg_ex(PHONE_MSG_CALL_FORWARDED, event->call_id, 0, sizeof party, &party);
        const LineContext* line = sipua_util_line_context();
        if (line != nullptr && line->conf_type != 0) sipua_conf_take_contacts(event->call_id, response);
    } else {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "%d msg contact null\n", status);
        sipua_call_report_fail(event->call_id, status, "3xx Message without contact");
    }
    // Freed on both paths; it is still null when no Contact was found.
    core_util_free(text);
    return 0;
}

int sipua_call_on_call_redirected(ecore_event_t* event) { return sipua_call_on_redirected(event); }
