// Network conference on a conference server: focus call, REFERs, subscription and ending.
#include "ua/call/sipua_call_conf_api.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "msg/body.h"
#include "msg/from.h"
#include "msg/header.h"
#include "msg/list.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/records.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "orv_msg.h"
#include "slog/slog.h"
#include "stack/api/ecore_call.h"
#include "stack/api/ecore_message.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_dialog.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_call_api_control.h"
#include "ua/call/sipua_call_api_outgoing.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace {

constexpr int kReferToFocus = 2;      // conf-type 2: the party is asked to call the focus
constexpr int kThreePartyService = 3;  // conf-type 3: 3GPP three-party conference
constexpr int kDefaultPort = 5060;
constexpr int kForbidden = 403;
constexpr int kSubscriptionExpires = 3600;
// Marks a conference slot that holds no pending call. It is written before a call from the slot is
// acted on, so none is handled twice.
constexpr int kEmptySlot = -1;
constexpr const char* kUnknownUriText = "Unknown conference uri format!";
constexpr const char* kThreePartyUrn = "urn:3gpp:mmtel.3pty.version1";

std::string text_of(char* text) {
    std::string copy = text != nullptr ? text : "";
    core_util_free(text);
    return copy;
}

std::string uri_text(const core_uri_t* uri) {
    char* text = nullptr;
    if (uri == nullptr || core_uri_to_str(uri, &text) != 0) return "";
    return text_of(text);
}

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The focus request URI of the account's conf-uri; empty when the value is no usable URI.
std::string focus_request_uri(const LineContext& line) {
    // An empty value and a sip: value without @ are refused, and a tel: value passes unchanged. A
    // value with @ but no scheme gets sip: in front. A bare name such as conf becomes sip:conf@
    // plus the account's server host, with :5070 behind it if that is the port; 5060 and 0 add
    // none.
    const char* value = line.conf_uri;
    const bool has_at = std::strchr(value, '@') != nullptr;
    if (value[0] == '\0' || (starts_with(value, "sip:") && !has_at)) return "";
    if (starts_with(value, "sip:") || starts_with(value, "tel:")) return value;
    if (has_at) return std::string("sip:") + value;
    std::string uri = std::string("sip:") + value + "@" + line.server_host;
    if (line.server_port != kDefaultPort && line.server_port != 0) uri += ":" + std::to_string(line.server_port);
    return uri;
}

// Every character other than a digit, a letter, '.' and '-' as %XX; no limit, so no escape is cut.
std::string escape_replaces(const std::string& text) {
    std::string escaped;
    for (const unsigned char c : text) {
        if (std::isalnum(c) != 0 || c == '.' || c == '-') {
            escaped += static_cast<char>(c);
        } else {
            // Room for the percent sign, two hex digits and the terminator. A semicolon becomes
            // %3B and an equals sign %3D, so they cannot be read as separators of the Refer-To
            // URI.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            escaped += hex;
        }
    }
    return escaped;
}

// The call's first dialog when it has a core dialog, else NULL.
ecore_dialog_t* call_dialog(int call_id) {
    ecore_call_t* call = nullptr;
    if (ecore_call_find(call_id, &call) != 0 || call->dialogs == nullptr) return nullptr;
    return call->dialogs;
}

void param_invalid() { SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "sipua_conf_send_refer: param invalid!\n"); }

// Request URI F, Referred-By and the "event" header, then out as a stand-alone transaction, so
// that its answer moves the next pending call in. The REFER is taken over in every case.
int send_conference_refer(core_message_t* refer, const core_uri_t* focus) {
    core_uri_t* target = nullptr;
    // Without a focus the REFER keeps the request URI it was built with; that is the path of
    // conf-type 2, where it goes to the party. Otherwise a clone is set, so the caller keeps its
    // own URI.
    if (focus != nullptr) {
        if (core_uri_clone(focus, &target) != 0) {
            core_message_free(refer);
            return -1;
        }
        if (refer->req_uri != nullptr) core_uri_free(refer->req_uri);
        core_message_set_req_uri(refer, target);
    }
    char account[512];
    const LineContext* line = sipua_util_line_context();
    if (line != nullptr && sipua_reg_get_account_uri(line, account, sizeof account) == 0)
        core_message_set_header(refer, "Referred-By", account);
    core_message_set_header(refer, "event", "refer");
    return ecore_message_send_request(refer) == 0 ? 0 : -1;
}

// Sends the REFER of the first pending call whose REFER goes out, emptying the slots on the way.
void send_pending(sipua_call_ext_t* focus_ext, int focus_call_id) {
    for (int32_t& slot : focus_ext->conference_slots) {
        if (slot == kEmptySlot) continue;
        const int call_id = slot;
        // Emptied before sending, so a call whose REFER fails is not tried again. With slots 5 and
        // 6, a failure for 5 goes straight on to 6, while a success for 5 returns and leaves 6 for
        // the next answer.
        slot = kEmptySlot;
        if (sipua_conf_send_refer(call_id, focus_ext->focus_uri, focus_call_id) == 0) return;
    }
}

// The URI of the first Contact with "isfocus", else of the first Contact; NULL when none.
const core_uri_t* focus_contact(const core_message_t* response) {
    const core_uri_t* first = nullptr;
    core_contact_t* contact = nullptr;
    // Contacts without a URI are skipped. The mark is looked for among the header parameters as
    // well as the URI parameters, and the first Contact carrying it wins over earlier ones without
    // it.
    for (int i = 0; core_message_get_contact(response, i, &contact) >= 0 && contact != nullptr; ++i) {
        if (contact->url == nullptr) continue;
        core_uri_param_t* param = nullptr;
        if (core_uri_param_get_by_name(&contact->params, "isfocus", &param) == 0 ||
            core_uri_param_get_by_name(&contact->url->params, "isfocus", &param) == 0)
            return contact->url;
        if (first == nullptr) first = contact->url;
    }
    return first;
}

// The Replaces value of the call's dialog, escaped; empty (logged) without a dialog.
std::string escaped_replaces(const ecore_dialog_t* dialog) {
    const core_dialog_t* core = dialog->dialog;
    if (core == nullptr || core->call_id == nullptr || core->local_tag == nullptr || core->remote_tag == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Call dialog not established!\n");
        return "";
    }
    // The tags are named from the party's point of view, as it has to find its own dialog: its
    // local tag is this phone's remote tag. Call id a1, remote tag r and local tag l give
    // a1;to-tag=r;from-tag=l, which is then escaped to a1%3Bto-tag%3Dr%3Bfrom-tag%3Dl.
    const std::string replaces =
        std::string(core->call_id) + ";to-tag=" + core->remote_tag + ";from-tag=" + core->local_tag;
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "replaces:%s\n", replaces.c_str());
    return escape_replaces(replaces);
}

// Refer-To asking the focus to call the party of the call with Replaces of its dialog.
std::string replaces_refer_to(int call_id, const ecore_dialog_t* dialog, int conf_type) {
    const core_message_t* invite = sipua_call_get_last_request(call_id, "INVITE");
    if (invite == nullptr || invite->from == nullptr || invite->to == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Cann't find last invite!\n");
        return "";
    }
    const std::string replaces = escaped_replaces(dialog);
    // The party is the dialog's remote end, whichever side sent the newest INVITE.
    const core_from_t* remote = dialog->dialog->remote_uri;
    const core_uri_t* party = remote != nullptr ? remote->url : nullptr;
    if (replaces.empty() || party == nullptr) return "";
    const bool tel = party->scheme != nullptr && core_util_strcasecmp(party->scheme, "tel") == 0;
    // A tel: URI has no header part behind a question mark, so Replaces is appended as a parameter
    // there. Conf-type 3 uses the question mark for both schemes.
    const char* joint = tel && conf_type != kThreePartyService ? ";Replaces=" : "?Replaces=";
    return "<" + uri_text(party) + ";method=INVITE" + joint + replaces + ">";
}

void hang_up(int call_id) {
    ORV_MsgQueueHelper::msgObject hangup(SIP_MSG_CALL_HANGUP, call_id, 0, nullptr, 0, nullptr);
    sipua_call_on_hangup_msg(hangup);
}

// The whole call ids within the message's extra data, at most twelve; the count.
int listed_calls(const ORV_MsgQueueHelper::msgObject& msg, int32_t (&ids)[SIPUA_CALL_CONFERENCE_SLOTS]) {
    const int size = msgGetMessageExtraSize(msg);
    const void* data = sipua_phone_get_msg_extra_data(msg);
    // Integer division drops a trailing partial id: 10 bytes give 2 ids. The bytes are copied with
    // memcpy because they need not be aligned for int32_t. Entries past the count stay unset, so
    // callers must not read them.
    int count = data != nullptr && size > 0 ? size / static_cast<int>(sizeof(int32_t)) : 0;
    if (count > SIPUA_CALL_CONFERENCE_SLOTS) count = SIPUA_CALL_CONFERENCE_SLOTS;
    if (count > 0) std::memcpy(ids, data, static_cast<size_t>(count) * sizeof(int32_t));
    return count;
}

int conf_type() {
    const LineContext* line = sipua_util_line_context();
    return line != nullptr ? line->conf_type : 0;
}

}  // namespace

// Starts the conference by calling the focus; wParam is the id of that call and the extra data
// lists the calls to bring in. No REFER goes out here: the ids wait in the conference slots until
// sipua_conf_on_answered learns the focus URI, and sipua_conf_send_next_refer then moves the rest
// on one by one.
int sipua_conf_on_conference(ORV_MsgQueueHelper::msgObject& msg) {
    const int focus_call_id = static_cast<int>(msg.wParam);
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr) return -1;
    int32_t ids[SIPUA_CALL_CONFERENCE_SLOTS];
    const int count = listed_calls(msg, ids);
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "conf uri=%s\n", line->conf_uri);
    const std::string uri = focus_request_uri(*line);
    if (uri.empty()) {
        // Without a usable focus URI the listed calls are hung up as well, and the failure is
        // posted with code 403 under the focus call's id.
        for (int i = 0; i < count; ++i)
            if (ids[i] != kEmptySlot) hang_up(ids[i]);
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "unk conf uri format\n");
        sipua_phone_post_msg_ex(PHONE_MSG_CALL_FAIL, focus_call_id, kForbidden,
                                static_cast<int>(std::strlen(kUnknownUriText) + 1), kUnknownUriText);
        return -1;
    }
    sipua_invite_option_t options{};
    options.target = core_util_strdup(uri.c_str());
    options.conference = 1;
    const PhoneContext* phone = sipua_phone_context_get();
    options.preview = phone != nullptr && phone->call_preview_optional == 1 ? 1 : 0;
    const int placed = sipua_call_build_invite(focus_call_id, &options);
    core_util_free(options.target);
    if (placed != 0) return -1;
    sipua_call_ext_t* focus = ecore_call_get_reference(focus_call_id);
    if (focus == nullptr) return -1;
    sipua_call_set_status(focus_call_id, SIPUA_CALL_INVITING);
    // Every slot is written, the unused ones with -1, since send_pending would take a 0 for a call
    // id.
    for (int i = 0; i < SIPUA_CALL_CONFERENCE_SLOTS; ++i) focus->conference_slots[i] = i < count ? ids[i] : kEmptySlot;
    // 0 means that no focus has answered: sipua_conf_send_next_refer then does nothing, so answers
    // to other requests cannot start a REFER too early.
    ecore_context_get()->conference_focus_call = 0;
    // Conf-types 1 and 2 go on to mark the listed calls as held; with other types their hold state
    // is left alone here.
    if (line->conf_type != 1 && line->conf_type != kReferToFocus) return 0;
    for (int i = 0; i < count; ++i) {
        if (ids[i] == kEmptySlot || ecore_call_get_reference(ids[i]) == nullptr || sipua_call_get_local_hold(ids[i]) != 0)
            continue;
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "call set hold,limited it hold again\n");
        sipua_call_set_local_hold(ids[i], 1);
        sipua_call_set_status(ids[i], SIPUA_CALL_HELD);
    }
    return 0;
}

// Acts only for a call marked as conference and a response with a Contact URI. The focus URI and
// the focus call id are stored before send_pending runs, because it reads the URI from the call,
// and later answers find the call through conference_focus_call.
void sipua_conf_on_answered(const ecore_event_t* event) {
    if (event == nullptr || event->response == nullptr) return;
    sipua_call_ext_t* ext = ecore_call_get_reference(event->call_id);
    if (ext == nullptr || ext->conference == 0) return;
    const core_uri_t* contact = focus_contact(event->response);
    core_uri_t* focus = nullptr;
    if (contact == nullptr || core_uri_clone(contact, &focus) != 0) return;
    if (ext->focus_uri != nullptr) core_uri_free(ext->focus_uri);
    ext->focus_uri = focus;
    ecore_context_get()->conference_focus_call = event->call_id;
    send_pending(ext, event->call_id);
    const LineContext* line = sipua_util_line_context();
    // Read after send_pending has emptied the slot it used: with calls 5 and 6, slot 0 is cleared
    // for 5 while slot 1 still holds 6, so conf-type 1 subscribes. With a single call slot 1 is -1
    // from the start and there is no subscription.
    if (line == nullptr || line->conf_type != 1 || ext->conference_slots[1] == kEmptySlot) return;
    char account[512];
    if (sipua_reg_get_account_uri(line, account, sizeof account) != 0) return;
    sipua_sub_subscribe(SIPUA_SUB_TYPE_CONFERENCE, uri_text(focus).c_str(), account, "conference", nullptr,
                        kSubscriptionExpires, 0);
}

// Ends after the first REFER that goes out, so the calls join one after another, and does nothing
// once the slots are empty. The event is not looked at, so a negative answer moves the queue on as
// well.
void sipua_conf_send_next_refer(ecore_event_t* /*event*/) {
    const int focus_call_id = ecore_context_get()->conference_focus_call;
    if (focus_call_id == 0) return;
    sipua_call_ext_t* focus = ecore_call_get_reference(focus_call_id);
    if (focus != nullptr) send_pending(focus, focus_call_id);
}

// Conf-type 2 builds the REFER in the party's dialog and names the focus in Refer-To. The other
// types build it in the conference dialog and name the party with Replaces, so the focus calls the
// party and takes the place of this phone's call. A result of -1 lets send_pending try the next
// slot.
int sipua_conf_send_refer(int call_id, const core_uri_t* focus, int focus_call_id) {
    const ecore_dialog_t* party = call_dialog(call_id);
    const ecore_dialog_t* conference = call_dialog(focus_call_id);
    if (party == nullptr || conference == nullptr || focus == nullptr) {
        param_invalid();
        return -1;
    }
    const int type = conf_type();
    core_message_t* refer = nullptr;
    if (type == kReferToFocus) {
        if (ecore_call_build_refer(party->id, ("<" + uri_text(focus) + ">").c_str(), &refer) != 0) return -1;
        return send_conference_refer(refer, nullptr);
    }
    const std::string refer_to = replaces_refer_to(call_id, party, type);
    if (refer_to.empty() || ecore_call_build_refer(conference->id, refer_to.c_str(), &refer) != 0) return -1;
    if (type == kThreePartyService) core_message_set_header(refer, "P-Preferred-Service", kThreePartyUrn);
    return send_conference_refer(refer, focus);
}

// The meaning of lParam depends on the account. With conf-type 2 and a known focus it is the id of
// the call to bring in. Otherwise the message text names a user, and lParam 1 asks the focus to
// invite that user, while any other value asks it to send BYE and so drop the user.
int sipua_conf_on_add_user(ORV_MsgQueueHelper::msgObject& msg) {
    const int focus_call_id = static_cast<int>(msg.wParam);
    const sipua_call_ext_t* ext = ecore_call_get_reference(focus_call_id);
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr) return -1;
    if (line->conf_type == kReferToFocus && ext != nullptr && ext->focus_uri != nullptr)
        return sipua_conf_send_refer(static_cast<int>(msg.lParam), ext->focus_uri, focus_call_id);
    const ecore_dialog_t* dialog = call_dialog(focus_call_id);
    const char* user = msgGetMessageExtraSize(msg) > 0 ? sipua_phone_get_msg_text(msg) : nullptr;
    if (user == nullptr || user[0] == '\0' || dialog == nullptr || ext == nullptr || ext->focus_uri == nullptr) {
        param_invalid();
        return -1;
    }
    std::string target = std::strchr(user, '@') != nullptr ? user : std::string("sip:") + user + "@" + line->server_host;
    const std::string refer_to = "<" + target + (msg.lParam == 1 ? ";method=INVITE>" : ";method=BYE>");
    core_message_t* refer = nullptr;
    if (ecore_call_build_refer(dialog->id, refer_to.c_str(), &refer) != 0) return -1;
    return send_conference_refer(refer, ext->focus_uri);
}

// Ends the calls still waiting for their REFER. Calls whose REFER was already tried have left the
// slots and are not touched.
void sipua_conf_end_related(int call_id) {
    sipua_call_ext_t* ext = ecore_call_get_reference(call_id);
    if (ext == nullptr || ext->conference == 0) return;
    for (int32_t& slot : ext->conference_slots) {
        if (slot == kEmptySlot) continue;
        const int pending = slot;
        slot = kEmptySlot;
        ecore_call_t* call = nullptr;
        if (ecore_call_find(pending, &call) != 0) {
            SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "conf related %d cancel fail\n", pending);
        } else if (sipua_call_state_of(call) == SIPUA_CALL_FINISHED) {
            SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "conf related %d is already cancelled\n", pending);
        } else {
            // Ends the call, sets state 7 and reports it finished.
            sipua_call_terminate(pending, call->dialogs != nullptr ? call->dialogs->id : -1);
            SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "conf related %d terminated\n", pending);
            // sipua_call_terminate has already reported this call, so skipping the rest avoids a
            // second PHONE_MSG_CALL_FINISHED. The other two branches still post it, even for a
            // call that can no longer be found.
            continue;
        }
        if (call != nullptr) sipua_call_set_status(pending, SIPUA_CALL_FINISHED);
        sipua_phone_post_msg(PHONE_MSG_CALL_FINISHED, pending, 0);
    }
    sipua_sub_unsubscribe(SIPUA_SUB_TYPE_CONFERENCE, nullptr, 0);
}

void sipua_conf_take_contacts(int call_id, const core_message_t* response) {
    sipua_call_ext_t* ext = ecore_call_get_reference(call_id);
    if (ext == nullptr || ext->conference == 0 || response == nullptr) return;
    if (ext->conference_members == nullptr) {
        ext->conference_members = static_cast<core_list_t*>(core_util_malloc(sizeof(core_list_t)));
        if (ext->conference_members == nullptr) return;
        core_list_init(ext->conference_members);
    }
    // Each response replaces the members of the one before instead of adding to them.
    core_list_free_strings(ext->conference_members);
    core_contact_t* contact = nullptr;
    for (int i = 0; i < SIPUA_CALL_CONFERENCE_SLOTS && core_message_get_contact(response, i, &contact) >= 0 &&
                    contact != nullptr;
         ++i) {
        char* member = core_util_strdup(uri_text(contact->url).c_str());
        // The list keeps the string when the add succeeds; on failure it is freed here.
        if (member != nullptr && core_list_add(ext->conference_members, member, -1) < 0) core_util_free(member);
    }
}

int sipua_conf_on_notify(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Notify event is NULL!\n");
        return 0;
    }
    if (event->dialog_id <= 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "conf notify discard\n");
        return 0;
    }
    const core_content_type_t* type = event->request->content_type;
    if (type == nullptr || type->subtype == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "conf content is null\n");
        return 0;
    }
    core_body_t* body = nullptr;
    if (core_util_strcasecmp(type->subtype, "conference-info+xml") != 0 ||
        core_message_get_body(event->request, 0, &body) < 0 || body == nullptr || body->body == nullptr)
        return 0;
    // The XML is passed on unparsed with its length. The call id comes from conference_focus_call,
    // not from the notification's own dialog, and is 0 while no focus is recorded.
    sipua_phone_post_msg_ex(PHONE_MSG_CALL_CONFERENCE_STATUS, ecore_context_get()->conference_focus_call, 0,
                            body->length, body->body);
    return 0;
}
