// Incoming calls: admission of a new INVITE, the caller record sent to the phone application and
// the answer its reply selects.
#include "ua/call/sipua_call_api_incoming.h"

#include <strings.h>

#include <cstddef>
#include <cstring>

#include "msg/from.h"
#include "msg/header.h"
#include "msg/media_type.h"
#include "msg/records.h"
#include "msg/single_value.h"
#include "slog/slog.h"
#include "stack/api/ecore_call.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/ecore_ua_services.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_call_api_answer.h"
#include "ua/call/sipua_call_transfer.h"
#include "ua/call/sipua_callinfo.h"
#include "ua/call/sipua_prack_api.h"
#include "ua/call/sipua_rfc4475.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/sdp/sipua_sdp_api.h"
#include "ua/services/sipua_misc.h"
#include "ua/sub/sipua_blf_served.h"

namespace {

constexpr int kBusyHere = 486;
constexpr int kAnonymityDisallowed = 433;
constexpr int kDecline = 603;
constexpr int kRinging = 180;
constexpr int kQueued = 182;
constexpr int kSessionProgress = 183;
// Compared with the phone's firmware_variant, while the next constant is compared with the line's
// server_type. They share a number but belong to different settings, so change them separately.
constexpr int kVariantKvr = 82;
constexpr int kServerTypeKvr = 82;
constexpr int kLockNoAnonymousCheck = 4;

bool lists(const core_message_t* message, const char* header, const char* tag) {
    core_header_t* entry = nullptr;
    // The search resumes one position after the last hit, so repeated headers of the same name are
    // examined too. The entry's whole value is compared, ignoring case.
    for (int at = core_message_get_header_by_name(message, header, 0, &entry); at >= 0 && entry != nullptr;
         at = core_message_get_header_by_name(message, header, at + 1, &entry))
        if (entry->value != nullptr && strcasecmp(entry->value, tag) == 0) return true;
    return false;
}

// A missing URI or user part counts as no match, which lets callers pass an address without
// checking it first.
bool same_user(const core_uri_t* uri, const char* user) {
    return uri != nullptr && uri->username != nullptr && strcasecmp(uri->username, user) == 0;
}

bool anonymous_caller(const core_message_t* invite) {
    const core_from_t* from = invite->from;
    if (from == nullptr) return false;
    const char* display = from->displayname;
    // Both spellings are tested because the display name may still carry its quotes. A caller that
    // shows another name but uses the user part anonymous is caught by the last test.
    if (display != nullptr && (strcasecmp(display, "Anonymous") == 0 || strcasecmp(display, "\"Anonymous\"") == 0))
        return true;
    return same_user(from->url, "Anonymous");
}

// The refusal checks of admission in their order; the status to answer, 0 to admit.
int refusal_status(const core_message_t* invite, const LineContext* line, const PhoneContext* phone) {
    if (phone->only_register_pbx != 0) {
        const char* agent = sipua_util_get_header_value(invite, "User-Agent");
        // A missing User-Agent is refused like a foreign one. The first six characters decide,
        // ignoring case, so a version after the prefix does no harm.
        if (agent == nullptr || strncasecmp(agent, "TORMEL", 6) != 0) {
            SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "tml call not allow!\n");
            return kBusyHere;
        }
    }
    // On this firmware variant, calls are taken from a line with the matching server type or from
    // a direct IP line. Like the check above it answers 486, so either of them wins over the 433
    // for an anonymous caller.
    if (phone->firmware_variant == kVariantKvr && line->server_type != kServerTypeKvr && line->direct_ip == 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "kvr call not allow\n");
        return kBusyHere;
    }
    if (line->reject_anonymous_call != 0 && phone->phone_lock != kLockNoAnonymousCheck && anonymous_caller(invite))
        return kAnonymityDisallowed;
    return 0;
}

bool user_accepted(const core_message_t* invite, const LineContext* line) {
    // Direct IP lines, and lines with the check switched off, take any user. Otherwise a match in
    // the Request-URI or in To is enough: for user 200, an INVITE to sip:line1@host with To
    // sip:200@host is accepted.
    if (line->direct_ip != 0 || line->cid_check == 0) return true;
    if (same_user(invite->req_uri, line->user_name)) return true;
    if (invite->to != nullptr && same_user(invite->to->url, line->user_name)) return true;
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "incoming user name is decline\n");
    return false;
}

// The served busy-lamp dialogs follow the call: ringing, or ended.
void blf_ringing(int call_id) { sipua_blf_in_on_call_state(PHONE_MSG_CALL_INCOME, call_id); }
void blf_ended(int call_id) { sipua_blf_in_on_call_state(PHONE_MSG_CALL_FAIL, call_id); }

// A caller that requires 100rel gets a reliable answer whatever the account says. One that merely
// supports it gets one if the account has 100rel, preconditions or early media switched on.
bool reliable_wanted(const core_message_t* invite, const LineContext* line) {
    const bool enabled = line->rel_100 != 0 || line->precondition != 0 || line->early_media != 0;
    return sipua_prack_has_100rel(invite, "Require") == 1 ||
           (enabled && sipua_prack_has_100rel(invite, "Supported") == 1);
}

// Borrowed pointers for the duration of one answer; nothing here is owned or freed.
// offer_in_invite is false when the INVITE had no SDP, which leaves the offer to this phone.
struct alerting_t {
    int transaction_id;
    ecore_call_t* call;
    const core_message_t* invite;
    const LineContext* line;
    bool offer_in_invite;
};

// The alerting answer with the chosen status: reliable for a 1xx where the caller asks for it
// (carrying this phone's offer when the INVITE had none), the identity, events and Allow.
void send_alerting_answer(const alerting_t& alert, int status) {
    const int call_id = alert.call->id;
    core_message_t* answer = nullptr;
    const int rc = ecore_call_build_answer(alert.transaction_id, status, &answer);
    if (rc != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Build answer fail(%d)\n", rc);
        return;
    }
    // Reliability concerns provisional answers, so a 486 chosen by the phone skips this block.
    // When the INVITE had no offer, the reliable answer must carry one, and it is saved because
    // the caller's SDP answer is later matched against it.
    if (status < 200 && reliable_wanted(alert.invite, alert.line)) {
        sipua_util_add_100rel(answer);
        if (!alert.offer_in_invite) {
            sipua_sdp_attach(call_id, SIPUA_SDP_SENDRECV, answer);
            sipua_call_save_offer(call_id, answer);
        }
    }
    sipua_util_add_preferred_identity(answer, alert.invite);
    core_message_set_header(answer, "Allow-Events", SIPUA_CALL_ALLOW_EVENTS);
    sipua_sca_copy_call_info(alert.call, alert.call->dialogs, answer);
    core_message_set_allow(answer, SIPUA_CALL_ALLOW);
    if (ecore_call_send_answer(alert.transaction_id, status, answer) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "send answer %d fail\n", status);
        return;
    }
    // The called party is passed on once the answer has gone out, and just for phones set to
    // display it. The To text is freed even when it cannot be read as a party.
    const PhoneContext* phone = sipua_phone_context_get();
    if (phone != nullptr && phone->disp_in_call_to_info == 1 && alert.invite->to != nullptr) {
        char* to = nullptr;
        sipua_user_info_t party{};
        if (core_to_to_str(alert.invite->to, &to) == 0 && sipua_callinfo_get_party(to, &party) == 0)
            sipua_phone_post_msg_ex(PHONE_MSG_IN_COME_CALL_TO_INFO, call_id, ecore_context_line_index(), sizeof party,
                                    &party);
        core_util_free(to);
    }
}

}  // namespace

int sipua_call_on_invite(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) return -1;
    const LineContext* line = sipua_util_line_context();
    const PhoneContext* phone = sipua_phone_context_get();
    if (line == nullptr || phone == nullptr) return -1;
    const core_message_t* invite = event->request;
    // A non-zero status is both the sign of refusal and the code to answer. The order of the tests
    // from here on fixes which answer a caller gets when several reasons apply.
    if (const int status = refusal_status(invite, line, phone)) {
        sipua_call_answer_request(event->transaction_id, status);
        return -1;
    }
    // A held call is not alerted anew; the call is ended and the INVITE goes no further.
    if (sipua_call_get_status(event->call_id) == SIPUA_CALL_HELD) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "call is hold!\n");
        sipua_call_terminate(event->call_id, event->dialog_id);
        return -1;
    }
    if (!user_accepted(invite, line)) {
        sipua_call_answer_request(event->transaction_id, kDecline);
        return -1;
    }
    // An INVITE whose Replaces names no call of the account is an ordinary new call.
    if (sipua_util_get_replaces(invite) != nullptr) {
        const int replaced = sipua_transfer_on_invite_replaces(event);
        // The value -2 means that no call of the account was named, and the INVITE goes on as a
        // new call. Other results, success or failure, are final and returned unchanged.
        if (replaced != -2) {
            SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "call have replaces header:%d \n", event->call_id);
            return replaced;
        }
    }
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "new incoming call:%d\n", event->call_id);
    return sipua_call_accept_invite(event);
}

int sipua_call_accept_invite(ecore_event_t* event) {
    ecore_call_t* call = nullptr;
    if (event == nullptr || event->request == nullptr || ecore_call_find(event->call_id, &call) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "New incoming call param err\n");
        return -1;
    }
    const LineContext* line = sipua_util_line_context();
    sipua_call_ext_t* ext = sipua_call_get_ext(call->id);
    if (call->incoming_invite == nullptr || line == nullptr || ext == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "New imcoming call not found\n");
        return -1;
    }
    const int call_id = call->id;
    const core_message_t* invite = event->request;
    // The lamps go to ringing before the media is looked at, so the rejection for unusable media
    // below has to set them to ended again.
    blf_ringing(call_id);
    if (sipua_rfc4475_check_request(event) != 0) return -1;

    const int media = sipua_sdp_usable_media(invite);
    // Values 1 and 3 contain usable audio, and 3 adds video. An INVITE without a body is admitted
    // as well, with the offer left to this phone; other results are rejected.
    const bool audio = media == 1 || media == 3;
    if (audio) {
        sipua_call_save_offer(call_id, invite);
    } else if (media != SIPUA_SDP_NO_BODY) {
        sipua_call_reject_media(event);
        blf_ended(call_id);
        return -1;
    }

    // sipua_call_on_noanswer reads this to choose between a failure report and a plain ending.
    ext->outgoing = 0;
    sipua_ext_user_info_t record;
    sipua_callinfo_get_user_info(invite, &record, sipua_util_source_is_server(event));
    if (media == 3) sipua_callinfo_video(&record) = 1;
    ext->pesq = sipua_misc_pesq_requested(invite);
    if (sipua_util_is_diversion_inhibited(invite) == 1) {
        record.diversion_inhibited = 1;
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "inhibited is on!\n");
    }

    // With required preconditions the phone must not ring yet. The 183 with SDP starts the
    // negotiation, the pending flag records that the presentation is still due, and the caller
    // record built above is not sent from here.
    if (lists(invite, "Require", "precondition")) {
        ext->precondition_pending = 1;
        sipua_call_send_answer_sdp(call_id, "INVITE", kSessionProgress);
        return 0;
    }

    // The audio flag doubles as offer_in_invite: for an INVITE without a body it is false, and a
    // reliable 180 then carries this phone's offer.
    sipua_call_present(call, event->transaction_id, invite, record, audio);
    return 0;
}

// Runs in a fixed order: the phone's reply, the call information, the SIP answer, the ring type
// and last the status. A reply of 486 answers 486 and finishes the call; 0 falls outside the
// accepted ranges, sends 180 and leaves it alerted.
void sipua_call_present(ecore_call_t* call, int transaction_id, const core_message_t* invite,
                        const sipua_ext_user_info_t& record, bool offer_in_invite) {
    const int call_id = call->id;
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr) return;
    // Bounded wait: a phone application that does not answer in time lets the call ring.
    const LRESULT reply = sipua_phone_send_msg_ex(PHONE_MSG_CALL_INCOME, call_id, ecore_context_line_index(),
                                                  sizeof record, &record);
    int status = kRinging;
    if (reply == kQueued || (reply >= 400 && reply <= 699)) {
        status = static_cast<int>(reply);
        blf_ended(call_id);
    } else if (reply >= 300 && reply <= 399) {
        // For a reply from 300 to 399 no answer is sent from here; the call is merely marked
        // finished and its lamp put out.
        sipua_call_set_status(call_id, SIPUA_CALL_FINISHED);
        blf_ended(call_id);
        return;
    }

    sipua_callinfo_report_call_info(invite, call_id);
    send_alerting_answer(alerting_t{transaction_id, call, invite, line, offer_in_invite}, status);
    if (record.ring_tone[0] != '\0') {
        // Ring type and ring-tone source, offsets 400 to 499 of the record.
        constexpr std::size_t kStart = offsetof(sipua_ext_user_info_t, ring_tone);
        // The block starts at ring_tone and runs on into the fields after it, so it depends on the
        // layout of sipua_ext_user_info_t. Changing the order or size of those members changes
        // what the phone receives.
        constexpr std::size_t kSize = 100;
        sipua_phone_post_msg_ex(PHONE_MSG_INCOME_RINGTYPE_MESSAGE, call_id, ecore_context_line_index(), kSize,
                                reinterpret_cast<const char*>(&record) + kStart);
    }
    // The same limit as in the answer: 180 and 182 leave the call alerted, a final status finishes
    // it.
    sipua_call_set_status(call_id, status < 200 ? SIPUA_CALL_ALERTED : SIPUA_CALL_FINISHED);
}
