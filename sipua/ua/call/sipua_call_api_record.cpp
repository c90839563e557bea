// The call record: its life beside the stack call, states and flags, saved offer and answer,
// bare answers, the reports to the phone application and the held-back ESTABLISHED message.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "msg/header.h"
#include "msg/message_copy.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_call.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_port.h"
#include "stack/engine/core_transaction.h"
#include "stack/ecore_ua_services.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/sdp/sipua_sdp_api.h"
#include "ua/sub/sipua_bla_api.h"

namespace {

// The one failure value of the functions that answer a request, whether building or sending the
// answer went wrong. Callers see 0 or 3, and the stack's own code for a failed build only reaches
// the log.
constexpr int kAnswerFailed = 3;
constexpr int kForwardLoopStatus = 482;
constexpr int kForwardUserChars = 255;
constexpr const char* kNoRemoteAudio = "0.0.0.0";
constexpr int kSubscriptionActive = 2;
constexpr int kNotifyReason = 1;

// Returns a zeroed record with the defaults for which zero would be the wrong start, or null when
// memory runs out. The zeroing comes first, so the saved messages, the invite option texts and the
// RTP ports begin as "none" and sipua_call_free_ext can run on a record that was hardly used.
sipua_call_ext_t* new_record() {
    auto* ext = static_cast<sipua_call_ext_t*>(core_util_malloc(sizeof(sipua_call_ext_t)));
    if (ext == nullptr) return nullptr;
    std::memset(ext, 0, sizeof *ext);
    ext->status = SIPUA_CALL_NEW;
    ext->video = 1;
    // Zero is a valid RTP payload type, so -1 has to stand for "no DTMF payload known yet".
    ext->dtmf_payload = -1;
    ext->pending_hold = 2;
    ext->session_interval = -1;
    ext->session_refresher = -1;
    for (int32_t& slot : ext->conference_slots) slot = -1;
    core_list_init(&ext->forward_list);
    return ext;
}

// Frees only the texts, because the options structure is embedded in the record and goes away with
// it.
void free_invite_options(sipua_invite_option_t* options) {
    for (char* text : {options->target, options->replaces, options->referred_by, options->rcid, options->auth_identity})
        core_util_free(text);
}

// Takes ownership of the copy and frees the message it replaces; a null copy just empties the
// slot. The copy must not be the message already in the slot, or the slot would be left pointing
// at freed memory.
void replace_copy(core_message_t** slot, core_message_t* copy) {
    if (*slot != nullptr) core_message_free(*slot);
    *slot = copy;
}

// Stores a private clone of the message as the call's offer or answer and notes which of the two
// came last. Returns 0, or -1 for an unknown call, a null message or a failed clone.
int save_copy(int call_id, const core_message_t* message, bool offer) {
    sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
    if (ext == nullptr || message == nullptr) return -1;
    core_message_t* copy = nullptr;
    // Cloning before the slot is touched keeps the earlier offer or answer, and the role that goes
    // with it, when the clone fails. It also makes it harmless to pass in the message the slot
    // already holds.
    if (core_message_clone(message, &copy) != 0 || copy == nullptr) return -1;
    replace_copy(offer ? &ext->offer : &ext->answer, copy);
    ext->last_sdp_role = offer ? SIPUA_SDP_ROLE_OFFER : SIPUA_SDP_ROLE_ANSWER;
    return 0;
}

int send_built_answer(int transaction_id, int status, core_message_t* answer) {
    return ecore_call_send_answer(transaction_id, status, answer) == 0 ? 0 : kAnswerFailed;
}

void post_media(MSGID id, int call_id, LPARAM lparam, const sipua_call_ext_t* ext) {
    sipua_phone_post_msg_ex(id, call_id, lparam, SIPUA_VOICE_PARAM_SIZE, &ext->media);
}

// Parks PHONE_MSG_CALL_ESTABLISHED in the context's slot, replacing an older one.
void park_established(int call_id, const sipua_call_ext_t* ext) {
    ecore_context_t* context = ecore_context_get();
    // The parked message needs its own copy of the media block, because the original lives inside
    // the call record and is freed with it. The allocation also comes before the slot is changed:
    // if it fails, an older parked message stays where it is and the new one is posted at once.
    void* copy = core_util_malloc(SIPUA_VOICE_PARAM_SIZE);
    if (copy == nullptr) {  // nowhere to keep it: better early than never
        post_media(PHONE_MSG_CALL_ESTABLISHED, call_id, context->account_index, ext);
        return;
    }
    std::memcpy(copy, &ext->media, SIPUA_VOICE_PARAM_SIZE);
    sipua_pending_msg_t& slot = context->pending_msg;
    // The slot owns its extra data, so the block of the message being replaced has to be freed
    // before the slot is overwritten.
    core_util_free(slot.extra);
    int now = 0;
    core_getsystemtime(&now);
    slot = {PHONE_MSG_CALL_ESTABLISHED, call_id, context->account_index, now, SIPUA_VOICE_PARAM_SIZE, copy};
}

// The bridged-line step of an established call: the line is seized and its subscribers learn
// the call's dialog.
void seize_bridged_line(int call_id) {
    if (sipua_bla_account_enabled() != 1) return;
    // The seize state is set even if the call cannot be found below; only the notification needs
    // the call and its first dialog.
    sipua_bla_set_seize_state(SIPUA_BLA_SEIZE_CALL_UP);
    ecore_call_t* call = nullptr;
    if (ecore_call_find(call_id, &call) == 0 && call->dialogs != nullptr)
        sipua_bla_notify_all(-1, call->dialogs->id, kSubscriptionActive, kNotifyReason);
}

// The comparison ignores case, so "Bob" and "bob" count as the same forward target.
bool forward_list_has(const core_list_t* list, const char* user) {
    for (const core_list_node_t* node = list->first; node != nullptr; node = node->next)
        if (core_util_strcasecmp(static_cast<const char*>(node->element), user) == 0) return true;
    return false;
}

void report_forward_loop(int call_id, const char* user) {
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "call forward loop\n");
    // The sizeof counts 13 characters and the terminator, so the buffer has 14 + 255 = 269 bytes.
    // A user part longer than 255 characters is cut by the precision in the format, which keeps
    // the returned length equal to what was really written. For user "201" the length is 16 and 17
    // bytes are posted, terminator included.
    char text[sizeof "FORWARD LOOP " + kForwardUserChars];
    const int length = std::snprintf(text, sizeof text, "FORWARD LOOP %.*s", kForwardUserChars, user);
    sipua_phone_post_msg_ex(PHONE_MSG_CALL_FAIL, call_id, kForwardLoopStatus, length + 1, text);
}

}  // namespace

// ---- Record and state ------------------------------------------------------------------------

sipua_call_ext_t* sipua_call_get_ext(int call_id) {
    ecore_call_t* call = nullptr;
    if (ecore_call_find(call_id, &call) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "can't find call:%d!\n", call_id);
        return nullptr;
    }
    if (call->application == nullptr) call->application = new_record();
    return call->application;
}

// Releases everything the record owns, then the record itself. A null call or a call without a
// record is accepted, and since the pointer is cleared at the end, a second run does nothing.
void sipua_call_free_ext(ecore_call_t* call) {
    if (call == nullptr || call->application == nullptr) return;
    sipua_call_ext_t* ext = call->application;
    replace_copy(&ext->answer, nullptr);
    replace_copy(&ext->offer, nullptr);
    // This list was allocated separately, so its strings and the list itself are both freed. The
    // forward list further down is part of the record and only loses its strings.
    if (ext->conference_members != nullptr) {
        core_list_free_strings(ext->conference_members);
        core_util_free(ext->conference_members);
    }
    if (ext->focus_uri != nullptr) core_uri_free(ext->focus_uri);
    core_list_free_strings(&ext->forward_list);
    free_invite_options(&ext->invite_options);
    // Port 0 means that none was reserved, so there is nothing to give back.
    for (uint16_t port : {ext->audio_rtp_port, ext->video_rtp_port})
        if (port != 0) sipua_util_release_rtp_port(port);
    core_util_free(ext);
    call->application = nullptr;
}

// Unlike sipua_call_get_status, this works on a call pointer and creates no record; a call without
// one counts as new.
int sipua_call_state_of(const ecore_call_t* call) {
    return call != nullptr && call->application != nullptr ? call->application->status : SIPUA_CALL_NEW;
}

void sipua_call_set_status(int call_id, int status) {
    sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
    if (ext == nullptr) return;
    if (ext->status != status)
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "call status change %d to %d\n", ext->status, status);
    ext->status = status;
}

int sipua_call_get_status(int call_id) {
    const sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
    if (ext == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cs get call ext err!\n");
        return SIPUA_CALL_NEW;
    }
    return ext->status;
}

void sipua_call_set_remote_hold(int call_id, int flag) {
    sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
    if (ext == nullptr) return;
    ext->remote_hold = flag;
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "set remote hold:%d\n", flag);
}

void sipua_call_set_local_hold(int call_id, int flag) {
    sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
    if (ext == nullptr) return;
    ext->local_hold = flag;
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "set local hold:%d\n", flag);
}

int sipua_call_get_remote_hold(int call_id) {
    const sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
    if (ext != nullptr) return ext->remote_hold;
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "rhs get call ext err!\n");
    return 0;
}

int sipua_call_get_local_hold(int call_id) {
    const sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
    if (ext != nullptr) return ext->local_hold;
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "lhs get call ext err!\n");
    return 0;
}

void sipua_call_set_video(int call_id, int value) {
    sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
    if (ext != nullptr) ext->video = value;
}

int sipua_call_get_video(int call_id) {
    const sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
    return ext != nullptr ? ext->video : 0;
}

// ---- Offer and answer ------------------------------------------------------------------------

int sipua_call_save_offer(int call_id, const core_message_t* message) { return save_copy(call_id, message, true); }

int sipua_call_save_answer(int call_id, const core_message_t* message) { return save_copy(call_id, message, false); }

// Frees the saved offer and marks the answer as the last SDP, whether or not an answer is stored.
void sipua_call_drop_offer(int call_id) {
    sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
    if (ext == nullptr) return;
    replace_copy(&ext->offer, nullptr);
    ext->last_sdp_role = SIPUA_SDP_ROLE_ANSWER;
}

// Returns the record's own message, not a copy: the caller must not free it, and the next saved or
// dropped offer makes the pointer invalid.
core_message_t* sipua_call_get_offer(int call_id) {
    const sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
    return ext != nullptr ? ext->offer : nullptr;
}

core_message_t* sipua_call_get_answer(int call_id) {
    const sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
    return ext != nullptr ? ext->answer : nullptr;
}

// ---- Requests and answers --------------------------------------------------------------------

core_message_t* sipua_call_get_last_request(int call_id, const char* method) {
    ecore_call_t* call = nullptr;
    if (method == nullptr || ecore_call_find(call_id, &call) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cglr call not found\n");
        return nullptr;
    }
    // INVITE has its own lookup in the stack; the match is case-sensitive, so any other spelling
    // takes the general search by method name.
    const core_transaction_t* transaction = std::strcmp(method, "INVITE") == 0
                                                ? ecore_find_last_invite(call, call->dialogs)
                                                : ecore_find_last_transaction(call, call->dialogs, method);
    // The request still belongs to its transaction, so the caller may read it but not free it.
    return transaction != nullptr ? transaction->orig_request : nullptr;
}

int sipua_call_answer_request(int transaction_id, int status) {
    core_message_t* answer = nullptr;
    const int rc = ecore_call_build_answer(transaction_id, status, &answer);
    if (rc != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Build answer fail(%d)\n", rc);
        return kAnswerFailed;
    }
    return send_built_answer(transaction_id, status, answer);
}

// Refuses the offered media with 488 and a Warning header that gives the reason. Returns 0, or 3
// when the event is null or the answer could not be built or sent.
int sipua_call_reject_media(const ecore_event_t* event) {
    constexpr int kNotAcceptableHere = 488;
    if (event == nullptr) return kAnswerFailed;
    core_message_t* answer = nullptr;
    int rc = ecore_call_build_answer(event->transaction_id, kNotAcceptableHere, &answer);
    if (rc == 0) rc = core_message_set_header(answer, "Warning", "304 info \"No supported media type found\"");
    if (rc != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Fail to build answer (%d)\n", rc);
        // An answer that was built but did not get its header is not handed to the stack, so it
        // has to be freed here.
        if (answer != nullptr) core_message_free(answer);
        return kAnswerFailed;
    }
    return send_built_answer(event->transaction_id, kNotAcceptableHere, answer);
}

// ---- Reports to the phone application ---------------------------------------------------------

void sipua_call_report_fail(int call_id, int status, const char* reason) {
    if (reason == nullptr) reason = "";
    // The size includes the terminator, so a missing reason is posted as an empty string of 1
    // byte, and "Busy" as 5 bytes.
    sipua_phone_post_msg_ex(PHONE_MSG_CALL_FAIL, call_id, status, static_cast<int>(std::strlen(reason)) + 1, reason);
}

// Ends the call first and then reports the failure with status 0, as no SIP status code lies
// behind it.
void sipua_call_fail_codec(int call_id, int dialog_id) {
    sipua_call_terminate(call_id, dialog_id);
    sipua_call_report_fail(call_id, 0, "Invalid Codec Infomation");
}

void sipua_call_report_ringback(int call_id) {
    // Set before the media is looked up, so the call counts as early media even when no media
    // information is available and nothing is posted.
    sipua_call_set_status(call_id, SIPUA_CALL_EARLY_MEDIA);
    const sipua_call_ext_t* ext = sipua_misc_media_info_get(call_id);
    if (ext == nullptr) return;
    if (std::strcmp(ext->media.szAudioRemoteIP, kNoRemoteAudio) == 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "remote aud 0.0.0.0\n");
        sipua_phone_post_msg(PHONE_MSG_CALL_RINGBACK, call_id, 0);
        return;
    }
    post_media(PHONE_MSG_CALL_RINGBACK, call_id, 1, ext);
    sipua_misc_log_media_info(&ext->media);
}

void sipua_call_report_remote_hold(int call_id, int hold_type) {
    const sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
    if (ext == nullptr) return;
    switch (hold_type) {
    case SIPUA_HOLD_PLAIN:
        sipua_phone_post_msg(PHONE_MSG_CALL_REMOTE_HOLD, call_id, 1);
        sipua_call_set_remote_hold(call_id, 1);
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "call held\n");
        break;
    case SIPUA_HOLD_WITH_MEDIA:
        // The result is not needed here: the call is made for the media information it prepares,
        // which is then read through the record already at hand.
        sipua_misc_media_info_get(call_id);
        sipua_misc_log_media_info(&ext->media);
        post_media(PHONE_MSG_CALL_REMOTE_HOLD, call_id, 1, ext);
        sipua_call_set_remote_hold(call_id, 1);
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "call held with m\n");
        break;
    case SIPUA_HOLD_NONE:
        // Only a call that was marked as held is reported as resumed, so an ordinary media change
        // on an active call posts nothing.
        if (ext->remote_hold != 1) break;
        sipua_phone_post_msg(PHONE_MSG_CALL_REMOTE_HOLD, call_id, 0);
        sipua_call_set_remote_hold(call_id, 0);
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "call off held\n");
        break;
    default:
        break;
    }
}

// Reports the call as connected, now or later, then updates its status and the bridged line.
// Without media information it returns early, and the status stays as it was.
void sipua_call_report_established(int call_id, int sync) {
    const sipua_call_ext_t* ext = sipua_misc_media_info_get(call_id);
    if (ext == nullptr) return;
    const LineContext* line = sipua_util_line_context();
    // The message is held back only if the caller asks for it with 1 and the line has message sync
    // switched on. Parking delays just the message: the status below becomes established right
    // away, so the phone application may hear of it later than this module.
    if (sync == 1 && line != nullptr && line->internal_message_sync != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "pending ESTABLISHED msg!\n");
        park_established(call_id, ext);
    } else {
        post_media(PHONE_MSG_CALL_ESTABLISHED, call_id, ecore_context_line_index(), ext);
    }
    sipua_misc_log_media_info(&ext->media);
    sipua_call_set_status(call_id, SIPUA_CALL_ESTABLISHED);
    seize_bridged_line(call_id);
}

void sipua_call_post_pending_msg() {
    ecore_context_t* context = ecore_context_bound();
    // An id of 0 marks the slot as empty, which makes it harmless to call this when nothing is
    // parked.
    if (context == nullptr || context->pending_msg.id == 0) return;
    sipua_pending_msg_t& slot = context->pending_msg;
    sipua_phone_post_msg_ex(slot.id, slot.wparam, slot.lparam, slot.extra_size, slot.extra);
    core_util_free(slot.extra);
    // Clearing the slot after the free stops a second call from posting the message again, and
    // leaves no stale pointer for the next parked message to free.
    slot = {};
}

// Returns 0 when forwarding to this target would loop, after reporting the failure to the phone,
// and -1 when no loop was found. With targets 201, 202 and 201 again, the first two are remembered
// with -1 and the third gives 0. A target without a user part, or a call without a record, also
// gives -1 and is not remembered.
int sipua_call_check_forward_loop(ecore_call_t* call, const core_uri_t* target) {
    if (call == nullptr || target == nullptr || target->username == nullptr) return -1;
    sipua_call_ext_t* ext = sipua_call_get_ext(call->id);
    if (ext == nullptr) return -1;
    // A full list counts as a loop too, even for a new target, which bounds chains that never
    // repeat a number.
    if (forward_list_has(&ext->forward_list, target->username) ||
        core_list_size(&ext->forward_list) >= SIPUA_CALL_FORWARD_TARGETS) {
        report_forward_loop(call->id, target->username);
        return 0;
    }
    char* user = core_util_strdup(target->username);
    // The list keeps the pointer, so the copy is freed here only when adding it failed. The result
    // is still -1; the target is simply not recognised if it comes up again.
    if (user != nullptr && core_list_add(&ext->forward_list, user, -1) < 0) core_util_free(user);
    return -1;
}
