// Outgoing calls: the phone's call requests, the initial INVITE, its progress and 2xx with the ACK,
// and the music-on-hold call.
#include "ua/call/sipua_call_api_outgoing.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "msg/body.h"
#include "msg/from.h"
#include "msg/header.h"
#include "msg/media_type.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/records.h"
#include "msg/sdp.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_call.h"
#include "stack/api/ecore_call_end.h"
#include "stack/api/ecore_sdp.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/context/ecore_options.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/engine/core_transaction.h"
#include "stack/ecore_ua_services.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_call_api_answer.h"
#include "ua/call/sipua_call_api_control.h"
#include "ua/call/sipua_call_api_timer.h"
#include "ua/call/sipua_call_conf_api.h"
#include "ua/call/sipua_call_transfer.h"
#include "ua/call/sipua_callinfo.h"
#include "ua/call/sipua_prack_api.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"
#include "ua/sdp/sipua_sdp_api.h"
#include "ua/services/sipua_misc.h"
#include "ua/sub/sipua_bla_api.h"
#include "ua/sub/sipua_sca_api.h"

namespace {

// Reported to the phone application when a dialled target has no scheme; no request has been sent
// at that point.
constexpr int kUnknownScheme = 416;
constexpr int kQueued = 182;
constexpr int kServerTypeAutoAnswer = 5;
constexpr int kVariantExpires = 23;
constexpr int kShareLineSca = 1;
constexpr int kShareLineBla = 2;
constexpr int kCpSourceFromChange = 2;
constexpr int kNextHopOption = 5;
constexpr int kValueChars = 99;  // event value, local number, code, appearance information
constexpr int kFromTagChars = 30;
constexpr int kCseqDigits = 10;
// The largest unsigned 32-bit number, kept as text because cseq_overlarge compares digits without
// converting them.
constexpr const char* kCseqLimit = "4294967295";
// Indexed by the line's forking setting. Entry 0 is a placeholder for no header, and
// add_invite_headers admits just 1 to 3 before it reads the table.
constexpr const char* kDispositions[] = {nullptr, "proxy,no-fork", "proxy,fork,parallel", "proxy,fork,sequential"};

// Keeps a null pointer away from the %s of the log line.
const char* shown(const char* text) { return text != nullptr ? text : "(null)"; }

// The text after `marker` in the target: at most kValueChars characters up to `stop` (0: to the
// end); the target is cut where the marker begins. False when the marker is absent.
bool take_marked_value(std::string& target, const char* marker, std::size_t skip, char stop, std::string& value) {
    const std::size_t at = target.find(marker);
    if (at == std::string::npos) return false;
    // Clamped to the length, because with a skip of 1 a target that ends in the marker would start
    // beyond the end, and substr would throw.
    const std::size_t start = std::min(at + std::strlen(marker) + skip, target.size());
    std::size_t end = stop != 0 ? target.find(stop, start) : std::string::npos;
    if (end == std::string::npos) end = target.size();
    value = target.substr(start, std::min<std::size_t>(end - start, kValueChars));
    // Everything from the marker on is dropped, including text after the stop character. From a
    // target ending in ;local_number=4711 the value is 4711, and the loop below removes the
    // separator left at the end.
    target.erase(at);
    while (!target.empty() && (target.back() == ';' || target.back() == ' ')) target.pop_back();
    return true;
}

// Serves the BLF and BLA lookups. A target containing BLF-Index=7 gives 7; a null target or a
// missing marker gives -1, which callers take as no pickup key.
int index_after(const char* target, const char* marker, const char* log) {
    if (target == nullptr) return -1;
    const char* at = std::strstr(target, marker);
    if (at == nullptr) return -1;
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "callee is %s\n", target);
    const int index = core_util_atoi(at + std::strlen(marker));
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "%s %d \n", log, index);
    return index;
}

// The pickup texts that the busy-lamp field keeps for the key; false when it keeps none.
bool blf_pickup_texts(int key, std::string& replaces, std::string& target) {
    bool found = false;
    // The key table is shared, so the texts are copied into the caller's strings while the lock is
    // held, and no pointer into the table leaves this block. There is no early return either, so
    // the unlock is reached on every path.
    sipua_util_global_lock(__FILE__, __LINE__);
    const PhoneContext* phone = sipua_phone_context_get();
    const sipua_key_table_t* table = phone != nullptr ? phone->key_table : nullptr;
    if (table != nullptr && key >= 0 && static_cast<unsigned>(key) < table->count) {
        const sipua_key_entry_t& entry = table->entries[key];
        // A pickup needs both texts: the Replaces value and the target to dial. An entry with one
        // of them counts as none, and the caller keeps the target it was given.
        if (entry.pickup_call_id != nullptr && entry.pickup_target != nullptr) {
            replaces = entry.pickup_call_id;
            target = entry.pickup_target;
            found = true;
        }
    }
    sipua_util_global_unlock();
    return found;
}

// The dialled target as a URI text with the account's rules; false for a target without scheme.
bool target_uri(std::string& target, const sipua_invite_option_t& options, const LineContext& line,
                std::string& code) {
    core_from_t* party = nullptr;
    bool usable = core_from_init(&party) == 0 && core_from_parse(party, target.c_str()) == 0 && party->url != nullptr &&
                  party->url->scheme != nullptr && party->url->scheme[0] != '\0';
    if (usable) {
        // The code is read from a copy, because take_marked_value cuts its input from the marker
        // to the end and would lose parameters that follow.
        std::string rest = target;
        take_marked_value(rest, "code=", 0, ';', code);
        core_uri_t* uri = party->url;
        // The parameter is wanted when the target states it, or when the account asks for it and
        // the user part is a number; conference targets are exempt from the account's rule. It is
        // added if the URI lacks it, so a dialled one is not doubled.
        const bool phone_user = target.find(";user=phone") != std::string::npos ||
                                (line.user_equal_phone != 0 && options.conference == 0 &&
                                 sipua_misc_is_number(uri->username != nullptr ? uri->username : "") == 1);
        core_uri_param_t* present = nullptr;
        if (phone_user && core_uri_param_get_by_name(&uri->params, "user", &present) != 0)
            core_uri_param_add(&uri->params, core_util_strdup("user"), core_util_strdup("phone"));
        // Server type 5 gets its auto-answer request through Alert-Info in
        // sipua_call_build_invite, so the URI parameter is left out for it.
        if (options.intercom != 0 && line.server_type != kServerTypeAutoAnswer)
            core_uri_param_add(&uri->params, core_util_strdup("intercom"), core_util_strdup("true"));
        // A dialled port wins. Otherwise sip:200@host on a line with port 5070 becomes
        // sip:200@host:5070, while 5060, the SIP default, and 0 add nothing.
        if ((uri->port == nullptr || uri->port[0] == '\0') && line.server_port != 5060 && line.server_port != 0) {
            core_uri_set_port(uri, core_util_strdup(std::to_string(line.server_port).c_str()));
        }
        char* text = nullptr;
        usable = core_uri_to_str(uri, &text) == 0 && text != nullptr;
        // The target is rebuilt from the URI alone, so a display name and parameters outside the
        // brackets of the dialled text do not get into the INVITE through it.
        if (usable) target = std::string("<") + text + ">";  // its parameters stay the URI's
        core_util_free(text);
    }
    core_from_free(party);
    return usable;
}

// The stack call of the id, made and linked first in the call list when there is none yet.
ecore_call_t* find_or_make_call(int call_id, bool& made) {
    ecore_call_t* call = nullptr;
    made = false;
    // An existing call is the fail-over case: sipua_call_on_invite_timeout builds a second INVITE
    // under the same id, and the call record is used again.
    if (ecore_call_find(call_id, &call) == 0) return call;
    if (ecore_call_init(&call) != 0) return nullptr;
    // The id is set before linking because the record is then looked up by id, both in
    // sipua_call_build_invite and in the event handlers.
    call->id = call_id;
    ecore_list_link_first(ecore_context_get()->calls, call);
    made = true;
    return call;
}

void drop_made_call(ecore_call_t* call, bool made) {
    // Undoes just what this build created. A call that existed before, as in a fail-over, stays
    // linked, since its caller still sets the status and reports the failure.
    if (!made) return;
    ecore_list_unlink(ecore_context_get()->calls, call);
    ecore_call_free(call);
}

// RFC 3261 section 8.1.1.3: the anonymous identity with the original From tag.
void make_anonymous(core_message_t* invite) {
    std::string tag;
    core_uri_param_t* param = nullptr;
    // The tag is copied out before the From is freed. It identifies this side of the dialog, so
    // the anonymous From must carry it on, shortened to 30 characters if it is longer.
    if (invite->from != nullptr && core_uri_param_get_by_name(&invite->from->params, "tag", &param) == 0 &&
        param->value != nullptr)
        tag = std::string(param->value).substr(0, kFromTagChars);
    core_from_free(invite->from);
    invite->from = nullptr;
    std::string from = "\"Anonymous\" <sip:anonymous@anonymous.invalid>";
    if (!tag.empty()) from += ";tag=" + tag;
    core_message_set_from(invite, from.c_str());
    // Asks a trusted network to withhold the asserted identity too; changing the From alone would
    // not request that.
    core_message_set_header(invite, "Privacy", "id");
}

void post_callee_id(int call_id, const core_message_t* invite) {
    char* to = nullptr;
    sipua_user_info_t party{};
    // Posted if the To can be read as a party, since a pickup may have replaced the number the
    // user dialled. The text is freed either way.
    if (core_to_to_str(invite->to, &to) == 0 && sipua_callinfo_get_party(to, &party) == 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "update callee id:%s\n", to);
        sipua_phone_post_msg_ex(PHONE_MSG_CALLEE_ID, call_id, 0, sizeof party, &party);
    }
    core_util_free(to);
}

// The music-on-hold INVITE offers the held call's SDP (from its 200) as receive only.
int attach_moh_sdp(core_message_t* invite, const sipua_invite_option_t& options) {
    const ecore_event_t* source = options.sdp_source;
    // The session comes from the 200 that answered the hold. Without a source event or SDP in its
    // response there is nothing to offer, and the build is given up.
    sdp_message_t* sdp = source != nullptr ? ecore_get_sdp_info(source->response) : nullptr;
    if (sdp == nullptr) return -1;
    sdp_message_set_session_name(sdp, core_util_strdup("SDP data"));
    sipua_sdp_set_direction(sdp, SIPUA_SDP_AUDIO, SIPUA_SDP_RECVONLY);
    const sipua_call_ext_t* held = ecore_call_get_reference(source->call_id);
    if (sdp->connection != nullptr && sdp->connection->address != nullptr &&
        std::strcmp(sdp->connection->address, "0.0.0.0") == 0 && held != nullptr) {
        core_util_free(sdp->connection->address);
        sdp->connection->address = core_util_strdup(held->media.szAudioRemoteIP);
    }
    char* text = nullptr;
    int rc = sdp_message_to_str(sdp, &text);
    sdp_message_free(sdp);
    // Each step runs if the one before succeeded, and the first failing code is returned. The text
    // is freed in both cases.
    if (rc == 0) rc = core_message_set_body(invite, text, static_cast<int>(std::strlen(text)));
    if (rc == 0) rc = core_message_set_content_type(invite, "application/sdp");
    core_util_free(text);
    // The mark travels with the request and comes back in event->request, where
    // sipua_call_on_ringing and sipua_call_on_answered tell a music call from a user's call by it.
    invite->app_type = SIPUA_APP_TYPE_MOH_INVITE;
    return rc;
}

// The preview media record: the call's own offer negotiated against itself, as receive only.
void post_preview(int call_id, const sipua_call_ext_t* ext) {
    VOICE_PARAM media{};
    // Negotiating the offer with itself yields a complete media record before the far side has
    // sent anything. Without a saved offer no preview is posted.
    if (ext->offer == nullptr || sipua_sdp_negotiate(ext->offer, ext->offer, 0, &media) != 0) return;
    media.iAudioLocalPort = ext->audio_rtp_port;
    // The negotiation has filled the remote side from this phone's own offer, so address and ports
    // are cleared. The decode fields are then taken from the encode fields, because one set of
    // codecs describes both directions here.
    media.szAudioRemoteIP[0] = '\0';
    media.iAudioRemotePort = 0;
    media.iVideoRemotePort = 0;
    media.iAudioDecPayload = media.iAudioEncPayload;
    sipua_media_set_text(media.szAudioDecCodecName, media.szAudioEncCodecName);
    sipua_media_set_text(media.szAudioDecCodecPara, media.szAudioEncCodecPara);
    media.iVideoDecPayload = media.iVideoEncPayload;
    sipua_media_set_text(media.szVideoDecCodecName, media.szVideoEncCodecName);
    sipua_media_set_text(media.szVideoDecCodecPara, media.szVideoEncCodecPara);
    media.iAudioSendRecv = SIPUA_SDP_RECVONLY;
    media.iVideoSendRecv = SIPUA_SDP_RECVONLY;
    sipua_misc_log_media_info(&media);
    sipua_phone_post_msg_ex(PHONE_MSG_CALL_ESTABLISHED_PREVIEW, call_id, ecore_context_line_index(), sizeof media,
                            &media);
}

// The headers of step order: identity, options, call features, Allow and identity.
struct invite_headers_t {
    // Texts collected while the target is taken apart, before the INVITE exists. An empty string
    // means that the header or parameter it is meant for is left out.
    std::string code, event, remote_party, replaces, appearance;
    bool pickup_replaces = false;  // Replaces from a BLF or BLA pickup
    bool emergency = false;
};

void add_invite_headers(core_message_t* invite, int call_id, const sipua_invite_option_t& options,
                        const invite_headers_t& h, const LineContext& line, const PhoneContext* phone) {
    // The code becomes a parameter of the Request-URI rather than a header of its own.
    if (!h.code.empty() && invite->req_uri != nullptr)
        core_uri_param_add(&invite->req_uri->params, core_util_strdup("code"), core_util_strdup(h.code.c_str()));
    if (!h.event.empty()) core_message_set_header(invite, "Event", h.event.c_str());
    if (!h.remote_party.empty()) core_message_set_header(invite, "Remote-Party-ID", h.remote_party.c_str());
    // An emergency call from a line that is not registered goes out anonymous even if the account
    // does not ask for it.
    if (line.anonymous_call != 0 || (h.emergency && line.line_state != LS_REGISTERED)) make_anonymous(invite);
    // The two sources of Replaces exclude each other: a pickup's own value goes in here, and the
    // one from the options is used further down if there was no pickup.
    if (h.pickup_replaces) {
        core_message_set_header(invite, "Replaces", h.replaces.c_str());
        post_callee_id(call_id, invite);
    }
    sipua_util_add_supported(invite, "replaces");
    if (line.cp_source == kCpSourceFromChange) sipua_util_add_supported(invite, "from-change");
    if (line.precondition != 0) {
        sipua_util_add_supported(invite, "precondition");
        // Listed under Require as well as Supported, so a callee that does not know preconditions
        // has to refuse the INVITE instead of ignoring them.
        core_message_set_header(invite, "Require", "precondition");
    }
    if (line.rel_100 != 0) sipua_util_add_supported(invite, "100rel");
    if (line.session_timer != 0) sipua_call_add_session_timer(invite, call_id);
    if (h.emergency) core_message_set_header(invite, "priority", "emergency");
    if (!h.pickup_replaces && options.replaces != nullptr && options.replaces[0] != '\0')
        core_message_set_header(invite, "Replaces", options.replaces);
    const std::pair<const char*, const char*> given[] = {{"Referred-By", options.referred_by},
                                                         {"Rcid", options.rcid},
                                                         {"X-sipX-Authidentity", options.auth_identity}};
    // Null and empty option strings are both skipped, so no header without a value is sent.
    for (const auto& header : given)
        if (header.second != nullptr && header.second[0] != '\0') core_message_set_header(invite, header.first, header.second);
    if (line.early_media != 0) core_message_set_header(invite, "P-Early-Media", "supported");
    if (line.forking >= 1 && line.forking <= 3)
        core_message_set_header(invite, "Request-Disposition", kDispositions[line.forking]);
    if (phone != nullptr && phone->firmware_variant == kVariantExpires) core_message_set_header(invite, "Expires", "360");
    core_message_set_allow(invite, SIPUA_CALL_ALLOW);
    core_message_set_header(invite, "Allow-Events", SIPUA_CALL_ALLOW_EVENTS);
    sipua_util_add_preferred_identity(invite, nullptr);
}

bool cseq_overlarge(const core_message_t* message) {
    if (message == nullptr || message->cseq == nullptr || message->cseq->number == nullptr) return false;
    const char* number = message->cseq->number;
    const std::size_t digits = std::strlen(number);
    // Digit strings of equal length sort like numbers, so no conversion that could overflow is
    // needed: 4294967295 passes, 4294967296 is too large, and eleven digits are too long whatever
    // they are.
    return digits > kCseqDigits || (digits == kCseqDigits && std::strcmp(number, kCseqLimit) > 0);
}

// Gives 0 for an event without its request, which the handlers then treat as an ordinary call.
int request_kind(const ecore_event_t* event) { return event->request != nullptr ? event->request->app_type : 0; }

// The ACK of the event's dialog, with this phone's SDP answer when asked; an ACK that cannot be
// built ends the call.
int acknowledge(const ecore_event_t* event, int with_answer) {
    if (event == nullptr) return -1;
    const int call_id = event->call_id;
    core_message_t* ack = nullptr;
    if (ecore_call_build_ack(event->dialog_id, &ack) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Build ACK failed!\n");
        // Without an ACK the far side would go on repeating its 2xx, so the call is ended. The -1
        // tells sipua_call_on_answered to stop, as the call is already terminated.
        sipua_call_terminate(call_id, event->dialog_id);
        return -1;
    }
    // Used when the 2xx carried the offer: the answer has to travel in the ACK. It is saved before
    // sending, because the media negotiation that follows reads it. The offer must have been saved
    // earlier.
    if (with_answer == 1) {
        sipua_sdp_attach_answer(call_id, ack);
        sipua_call_save_answer(call_id, ack);
    }
    return ecore_call_send_ack(event->dialog_id, ack) == 0 ? 0 : -1;
}

// Runs the hold asked for before the ACK once the answer's handling is complete, so that the
// hold's state is not overwritten by the establishment.
struct deferred_hold_after_t {
    int call_id;
    // As a destructor it covers each return of sipua_call_on_answered after the guard is made,
    // including the early ones. It keeps the id and no pointer, since the call may have been ended
    // in between.
    ~deferred_hold_after_t() { sipua_call_run_deferred_hold(call_id); }
};

// The options of a phone request: target, bits, preview.
int place_call(ORV_MsgQueueHelper::msgObject& msg, bool keep, LPARAM bits) {
    const int call_id = static_cast<int>(msg.wParam);
    const char* given = sipua_phone_get_msg_text(msg);
    // Copied because the options take a writable pointer and the text must last until the build is
    // done. sipua_call_build_invite cuts its own copy, so this one keeps its markers.
    std::string target = given != nullptr ? given : "";
    sipua_invite_option_t options{};
    options.target = target.data();
    options.video = (bits & SIPUA_INVITE_VIDEO) != 0 ? 1 : 0;
    options.intercom = (bits & SIPUA_INVITE_INTERCOM) != 0 ? 1 : 0;
    options.sca = (bits & SIPUA_INVITE_SCA) != 0 ? 1 : 0;
    options.pickup = (bits & SIPUA_INVITE_PICKUP) != 0 ? 1 : 0;
    options.event = (bits & SIPUA_INVITE_EVENT) != 0 ? 1 : 0;
    options.local_number = (bits & SIPUA_INVITE_LOCAL_NUMBER) != 0 ? 1 : 0;
    const PhoneContext* phone = sipua_phone_context_get();
    options.preview = phone != nullptr && phone->call_preview_optional == 1 ? 1 : 0;
    if (sipua_call_build_invite(call_id, &options) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Start new call: Build invite fail!\n");
        return -1;
    }
    // Fetched after the build, since that is where the call and its record are made.
    sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
    if (ext == nullptr) return -1;
    if (keep) {
        sipua_invite_option_t& kept = ext->invite_options;
        // Strings from an earlier request under the same id are freed before the record is
        // overwritten, otherwise they would leak.
        for (char** slot : {&kept.target, &kept.replaces, &kept.referred_by, &kept.rcid, &kept.auth_identity})
            core_util_free(*slot);
        kept = options;
        // The copied options still point into the local target, which ends with this function, so
        // the record gets its own duplicate. The other strings and the source event are cleared
        // because they would not outlive the request.
        kept.target = core_util_strdup(target.c_str());
        kept.replaces = kept.referred_by = kept.rcid = kept.auth_identity = nullptr;
        kept.sdp_source = nullptr;
    }
    sipua_call_set_status(call_id, SIPUA_CALL_INVITING);
    return 0;
}

}  // namespace

void sipua_call_set_contact_user(core_message_t* message, const char* user) {
    core_contact_t* contact = nullptr;
    if (core_message_get_contact(message, 0, &contact) < 0 || contact == nullptr || contact->url == nullptr) return;
    core_uri_set_username(contact->url, core_util_strdup(user));
    // The user part was changed inside the Contact and not through the message, so the message has
    // to be told that its text is out of date.
    core_message_mark_changed(message);
}

int sipua_call_get_blf_index(const char* target) { return index_after(target, "BLF-Index=", "blf index is"); }
int sipua_call_get_bla_index(const char* target) { return index_after(target, "BLA-Index=", "bla index is"); }

// Keeps the options with the call, which is what allows sipua_call_on_invite_timeout to send it
// again to another server.
int sipua_call_on_invite_msg(ORV_MsgQueueHelper::msgObject& msg) { return place_call(msg, true, msg.lParam); }

// Of the request bits just video is let through, and no options are kept, so a private chat that
// times out is not sent again elsewhere.
int sipua_call_on_private_chat(ORV_MsgQueueHelper::msgObject& msg) {
    return place_call(msg, false, msg.lParam & SIPUA_INVITE_VIDEO);
}

// Used for user calls, music on hold and fail-over. It takes the target apart, finds or makes the
// call, builds and sends the INVITE. On 0 the caller still has to set SIPUA_CALL_INVITING; on -1 a
// call made here is gone again.
int sipua_call_build_invite(int call_id, sipua_invite_option_t* options) {
    if (options == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cbi option null\n");
        return -1;
    }
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "invite option ---Callee=%s Replace=%s ReferBy=%s Rcid=%s\n",
              shown(options->target), shown(options->replaces), shown(options->referred_by), shown(options->rcid));
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE,
              "invite option ---Video=%d conf=%d intercom=%d pickup=%d sca=%d call_invoke=%d\n", options->video,
              options->conference, options->intercom, options->pickup, options->sca, options->event);
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cbi line context null\n");
        return -1;
    }
    std::string target = options->target != nullptr ? options->target : "";
    invite_headers_t h;
    if (line->dialoginfo_callpickup != 0 && options->pickup != 0) {
        const int key = sipua_call_get_blf_index(target.c_str());
        std::string stored;
        // Stored texts replace both the target and the Replaces value. If the key has none, the
        // dialled target stays and an ordinary call is made.
        if (key >= 0 && blf_pickup_texts(key, h.replaces, stored)) {
            target = stored;
            h.pickup_replaces = true;
        }
    }
    // Event is cut first because its value runs to the end of the target. From a target ending in
    // ;local_number=12;Event=abc it takes abc, the skip of 1 passing the equals sign, and leaves
    // local_number=12 for the next step.
    if (options->event != 0 && take_marked_value(target, "Event", 1, 0, h.event))
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "cbi call event=%s\n", h.event.c_str());
    std::string number;
    if (options->local_number != 0 && take_marked_value(target, "local_number=", 0, 0, number)) {
        // Number 4711 with server host pbx and port 5070 gives the URI sip:4711@pbx:5070, marked
        // as the calling party. Ports 0 and 5060 are left out.
        h.remote_party = "<sip:" + number + "@" + line->server_host;
        if (line->server_port != 5060 && line->server_port != 0) h.remote_party += ":" + std::to_string(line->server_port);
        h.remote_party += ">;party=calling;privacy=off;screen=yes";
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "cbi local num=%s\n", number.c_str());
    }
    if (line->share_line == kShareLineBla && options->pickup != 0 && sipua_call_get_bla_index(target.c_str()) >= 0) {
        char replaces[256] = "";
        char identity[256] = "";
        // Both texts come from the shared-line module in one call. On failure neither buffer is
        // used, and the call goes on with the dialled target.
        if (sipua_bla_get_retrieve(replaces, sizeof replaces, identity, sizeof identity) == 0) {
            h.replaces = replaces;
            target = identity;
            h.pickup_replaces = true;
        }
    } else if (line->share_line == kShareLineSca && options->sca != 0) {
        // Whatever follows the first semicolon is the appearance information for Call-Info. It has
        // to be removed before target_uri, which would otherwise read it as parameters of the
        // address.
        take_marked_value(target, ";", 0, 0, h.appearance);
    }
    if (!target_uri(target, *options, *line, h.code)) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Unknown URI scheme\n");
        // No call has been made yet, so there is nothing to undo; the phone application learns the
        // reason from this report.
        sipua_call_report_fail(call_id, kUnknownScheme, "Unknown URI scheme");
        return -1;
    }

    bool made = false;
    ecore_call_t* call = find_or_make_call(call_id, made);
    sipua_call_ext_t* ext = call != nullptr ? sipua_call_get_ext(call_id) : nullptr;
    if (ext == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Fail to get call here!\n");
        // The call may exist while its record does not. From here to the send, each failure
        // removes a call made above, so no empty entry stays in the list.
        if (call != nullptr) drop_made_call(call, made);
        return -1;
    }
    ext->video = options->video;
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "cbi %s with %d, video=%d\n", target.c_str(), call_id,
              options->video);

    // Tested on the finished target, after a pickup may have replaced it, so the number really
    // called decides.
    h.emergency = sipua_misc_is_emergency_call(target.c_str()) == 1;
    char from[512];
    core_message_t* invite = nullptr;
    if (sipua_reg_get_account_uri(line, from, sizeof from) != 0 ||
        ecore_call_build_initial_invite(&invite, target.c_str(), from, nullptr, nullptr) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cbi build initial inv err\n");
        drop_made_call(call, made);
        return -1;
    }
    const PhoneContext* phone = sipua_phone_context_get();
    add_invite_headers(invite, call_id, *options, h, *line, phone);
    if (line->direct_ip != 0) ecore_set_option(kNextHopOption, "");
    if (options->intercom != 0) {
        // Two ways to ask the callee to answer by itself: server type 5 understands the Alert-Info
        // form, other servers get Call-Info with answer-after=0 beside the URI parameter set in
        // target_uri.
        if (line->server_type == kServerTypeAutoAnswer)
            core_message_set_header(invite, "Alert-Info", "<\\>;info=alert-autoanswer");
        else
            core_message_set_header(invite, "Call-Info",
                                    ("<sip:" + std::string(line->server_host) + ">; answer-after=0").c_str());
    }
    if (line->share_line == kShareLineSca && !h.appearance.empty()) sipua_sca_add_call_info(invite, h.appearance.c_str());
    // Lets the far side reach the shared number rather than this account's own user.
    if (line->share_line == kShareLineBla && line->bla_number[0] != '\0') sipua_call_set_contact_user(invite, line->bla_number);
    if (options->moh != 0) {
        if (attach_moh_sdp(invite, *options) != 0) {
            SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cbi moh sdp err\n");
            // The INVITE has not been handed to the stack yet, so it is freed here together with a
            // call made above.
            core_message_free(invite);
            drop_made_call(call, made);
            return -1;
        }
    } else {
        sipua_sdp_attach(call_id, SIPUA_SDP_SENDRECV, invite);
    }
    // Saved before sending, because a response is negotiated against this offer, and the preview
    // below reads it as well.
    sipua_call_save_offer(call_id, invite);
    // After a failed send, ext points into freed memory; nothing may touch it, and drop_made_call
    // must not run either.
    if (ecore_call_send_initial_invite(invite, call_id) < 0) return -1;  // the stack freed the call
    if (options->preview == 1 && options->moh == 0) post_preview(call_id, ext);
    // Marks the direction for sipua_call_on_noanswer and, together with SIPUA_CALL_INVITING, tells
    // sipua_call_on_answered that a 2xx is the first one of this call.
    ext->outgoing = 1;
    if (options->conference != 0) ext->conference = 1;
    return 0;
}

// ---- Progress ---------------------------------------------------------------------------------

int sipua_call_on_proceeding(ecore_event_t* event) {
    if (event == nullptr) return 0;
    sipua_transfer_notify_progress(event);
    const int call_id = event->call_id;
    // The user hung up before the far side had responded. SIP allows a CANCEL once a provisional
    // response has come, so the ending is asked for again now, with -1 because no dialog is named.
    if (sipua_util_call_is_finished(call_id) == 1) {
        sipua_call_terminate(call_id, -1);
        return 0;
    }
    const LineContext* line = sipua_util_line_context();
    if (line != nullptr && line->rfc4475 != 0 && cseq_overlarge(event->response)) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "1xx cseq too large, terminated\n");
        sipua_call_terminate(call_id, -1);
    }
    return 0;
}

int sipua_call_on_ringing(ecore_event_t* event) {
    if (event == nullptr || event->response == nullptr) return 0;
    const int call_id = event->call_id;
    const core_message_t* response = event->response;
    if (request_kind(event) == SIPUA_APP_TYPE_MOH_INVITE) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "moh 18x is recv\n");
        // Nobody listens to the progress of a music call, so its state is noted and the phone gets
        // no ringback.
        sipua_call_set_status(call_id, SIPUA_CALL_EARLY_MEDIA);
        return 0;
    }
    sipua_transfer_notify_progress(event);
    sipua_callinfo_update_remote_party(response, call_id);
    if (sipua_sdp_msg_has_sdp(response) == 1) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "check precondition!\n");
        sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
        if (ext == nullptr) return 0;
        // Holds back the ringback report below: while preconditions are being settled, the far
        // side is not ringing yet.
        if (sipua_util_require_has(response, "precondition") == 1) ext->precondition_state = 1;
        // The SDP in the provisional response answers the offer sent in the INVITE, so this side
        // negotiates as offerer. If no common codec is found, the call is failed and no PRACK is
        // sent.
        sipua_call_save_answer(call_id, response);
        if (sipua_call_negotiate_media(call_id, SIPUA_NEGOTIATE_AS_OFFERER) != 0) {
            sipua_call_fail_codec(call_id, event->dialog_id > 0 ? event->dialog_id : -1);
            return 0;
        }
        if (ext->precondition_state == 0) sipua_call_report_ringback(call_id);
    } else {
        // A 182 is passed on as 2, so the phone can tell a queued call from a ringing one, which
        // gets 0.
        sipua_phone_post_msg(PHONE_MSG_CALL_RINGBACK, call_id, response->status_code == kQueued ? 2 : 0);
    }
    sipua_prack_send(event);
    return 0;
}

// ---- The 2xx of an INVITE -------------------------------------------------------------------

int sipua_call_send_ack(const ecore_event_t* event, int with_answer) {
    // For callers outside the guard in sipua_call_on_answered: the waiting hold is run here, even
    // if the ACK failed, while acknowledge alone leaves it to the guard.
    const int rc = acknowledge(event, with_answer);
    if (event != nullptr) sipua_call_run_deferred_hold(event->call_id);
    return rc;
}

int sipua_call_on_answered(ecore_event_t* event) {
    if (event == nullptr || event->response == nullptr) return 0;
    const int call_id = event->call_id;
    const int dialog_id = event->dialog_id;
    const core_message_t* response = event->response;
    const LineContext* line = sipua_util_line_context();
    // Read for every 2xx, before the cases split, because an answer to a re-INVITE can change the
    // session interval too.
    sipua_call_session_timer_from_response(response, call_id, 0);
    const int kind = request_kind(event);
    if (kind == SIPUA_APP_TYPE_MOH_HOLD) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "MOH first in 200OK\n");
        // With music type 1 the hold is acknowledged at once. Otherwise the ACK waits, since for
        // type 0 it has to carry the SDP of the music server, which the second 200 brings.
        if (line != nullptr && line->music_on_hold_type == 1) sipua_call_send_ack(event, 0);
        sipua_call_start_moh(call_id, event);
        return 0;
    }
    if (kind == SIPUA_APP_TYPE_MOH_INVITE) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "MOH second in 200OK\n");
        const sipua_call_ext_t* ext = ecore_call_get_reference(call_id);
        // The held party's ACK goes first, with the music server's SDP, and then the music
        // server's own. moh_origin_call, set in sipua_call_start_moh, leads from the music call
        // back to the held one.
        if (line != nullptr && line->music_on_hold_type == 0 && ext != nullptr)
            sipua_call_send_moh_ack(ext->moh_origin_call, event);
        sipua_call_send_ack(event, 0);
        sipua_call_set_status(call_id, SIPUA_CALL_ESTABLISHED);
        return 0;
    }
    const deferred_hold_after_t deferred{call_id};
    const int our_hold = sipua_call_get_hold_type(event->request);
    // The 2xx answers a hold this phone asked for. It needs an ACK but must not reach the code
    // below, which would report the call as established again.
    if (our_hold == SIPUA_HOLD_PLAIN || our_hold == SIPUA_HOLD_WITH_MEDIA) {
        if (sipua_bla_account_enabled() == 1 && line != nullptr && line->bla_number[0] != '\0')
            sipua_bla_notify_all(-1, dialog_id, 2, 1);
        acknowledge(event, 0);
        return 0;
    }
    if (sipua_util_call_is_finished(call_id) == 1) {
        // The call was ended here while the 2xx was on its way. SIP still demands the ACK for it;
        // after that the dialog it created can be closed.
        acknowledge(event, 0);
        sipua_call_terminate(call_id, dialog_id);
        return 0;
    }
    sipua_transfer_notify_progress(event);
    sipua_conf_on_answered(event);
    sipua_callinfo_update_remote_party(response, call_id);
    if (sipua_sdp_msg_has_sdp(response) == 1) {
        // Whether the request carried SDP decides the roles: if it did, the 200 is the answer,
        // otherwise the 200 is the offer and this phone's answer goes into the ACK.
        const bool answer = sipua_sdp_msg_has_sdp(event->request) == 1;
        int role = SIPUA_NEGOTIATE_AS_OFFERER;
        if (answer) {
            SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "200OK is answer\n");
            if (acknowledge(event, 0) != 0) return 0;
            sipua_call_save_offer(call_id, event->request);
            sipua_call_save_answer(call_id, response);
        } else {
            SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "200OK is offer\n");
            // The far side's offer must be stored before the ACK is built, because the answer
            // placed in the ACK is derived from it.
            sipua_call_save_offer(call_id, response);
            if (acknowledge(event, 1) != 0) return 0;
            role = SIPUA_NEGOTIATE_AS_ANSWERER;
        }
        if (sipua_call_negotiate_media(call_id, role) != 0) {
            SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "neg media fail, terminated\n");
            sipua_call_terminate(call_id, dialog_id);
            return 0;
        }
        const int hold = sipua_call_get_hold_type(response);
        const sipua_call_ext_t* ext = ecore_call_get_reference(call_id);
        const bool inviting = ext != nullptr && ext->outgoing == 1 && ext->status == SIPUA_CALL_INVITING;
        // A hold that still sends media counts as music or an announcement while the first INVITE
        // is being answered, and the call becomes established. The same SDP in a later 2xx marks
        // the call as held; a plain hold does so in both cases.
        if (hold == SIPUA_HOLD_PLAIN || (hold == SIPUA_HOLD_WITH_MEDIA && !inviting)) {
            sipua_call_report_remote_hold(call_id, hold);
            sipua_call_set_status(call_id, SIPUA_CALL_HELD);
            return 0;
        }
        if (hold == SIPUA_HOLD_NONE) sipua_call_report_remote_hold(call_id, hold);
    } else {
        // Read before the ACK, because a failed ACK terminates the call and changes its status. A
        // 2xx without SDP in an established call needs nothing more than the ACK.
        const bool established = sipua_call_get_status(call_id) == SIPUA_CALL_ESTABLISHED;
        acknowledge(event, 0);
        if (established) return 0;
    }
    sipua_call_report_established(call_id, 0);
    return 0;
}

// ---- Music on hold ------------------------------------------------------------------------------

void sipua_call_start_moh(int held_call_id, const ecore_event_t* event) {
    const LineContext* line = sipua_util_line_context();
    sipua_call_ext_t* held = sipua_call_get_ext(held_call_id);
    if (line == nullptr || held == nullptr || line->music_server_uri[0] == '\0') return;
    const std::string server = line->music_server_uri;
    std::string target;
    // An address with a scheme is used unchanged. A bare host and a host in angle brackets both
    // become user music at that host.
    if (sipua_util_strcasestr(server.c_str(), "sip:") != nullptr || sipua_util_strcasestr(server.c_str(), "sips:") != nullptr)
        target = server;
    else if (server[0] == '<')
        target = "<sip:music@" + server.substr(1);
    else
        target = "<sip:music@" + server + ">";
    // Call ids are shared by the whole phone, so the next one is drawn under the phone lock.
    sipua_util_phone_lock();
    const int moh_call_id = sipua_util_next_call_id();
    sipua_util_phone_unlock();
    sipua_invite_option_t options{};
    options.target = target.data();
    options.moh = 1;
    // The cast serves the option's type; attach_moh_sdp merely reads the event, and the pointer is
    // not kept after the build.
    options.sdp_source = const_cast<ecore_event_t*>(event);
    if (sipua_call_build_invite(moh_call_id, &options) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Start new call: Build invite fail!\n");
        return;
    }
    sipua_call_set_status(moh_call_id, SIPUA_CALL_INVITING);
    // Both records are looked up by id instead of trusting the earlier pointer, and the calls are
    // linked if both still exist.
    held = sipua_call_get_ext(held_call_id);  // the new call went first in the list; records stay put
    sipua_call_ext_t* music = sipua_call_get_ext(moh_call_id);
    if (held == nullptr || music == nullptr) return;
    // The links run both ways: sipua_call_end_moh follows moh_call to stop the music, and
    // sipua_call_on_answered follows moh_origin_call to complete the hold.
    held->moh_call = moh_call_id;
    music->moh_origin_call = held_call_id;
}

void sipua_call_send_moh_ack(int held_call_id, const ecore_event_t* event) {
    ecore_call_t* held = nullptr;
    // Needs the held call's first dialog, whose ACK has been outstanding since the 200 to the hold
    // arrived.
    if (ecore_call_find(held_call_id, &held) != 0 || held->dialogs == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cmsfsa no found call:%d\n", held_call_id);
        return;
    }
    const int dialog_id = held->dialogs->id;
    core_message_t* ack = nullptr;
    if (ecore_call_build_ack(dialog_id, &ack) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "build ack failed!\n");
        return;
    }
    // Passing the music server's SDP on in this ACK makes the held party exchange media with the
    // server directly. If the 200 has no body, the ACK goes out without one.
    const char* sdp = event != nullptr ? sipua_util_get_body(event->response) : nullptr;
    if (sdp != nullptr) {
        core_message_set_body(ack, sdp, static_cast<int>(std::strlen(sdp)));
        core_message_set_content_type(ack, "application/sdp");
    }
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "send ack!\n");
    ecore_call_send_ack(dialog_id, ack);
    // The delayed ACK completes the hold transaction, so a hold request that waited for it can run
    // now.
    sipua_call_run_deferred_hold(held_call_id);
}
