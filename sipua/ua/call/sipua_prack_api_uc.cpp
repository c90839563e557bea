// The call-information INFO (application/remotecontrol+xml) sent outside any dialog, and the
// table of saved calls that keeps the texts of calls the stack has forgotten.
#include <cstdio>
#include <cstring>
#include <string>

#include "msg/body.h"
#include "msg/media_type.h"
#include "msg/message_copy.h"
#include "msg/records.h"
#include "msg/uri.h"
#include "orv_msg.h"
#include "slog/slog.h"
#include "stack/api/ecore_message.h"
#include "stack/context/ecore_objects.h"
#include "stack/context/ecore_options.h"
#include "stack/engine/core_transaction.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_prack_api.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"

namespace {

constexpr int kUcField = 256;  // target, action and extra text, one field each
constexpr int kUcFields = 3;
// The same value as SIPUA_INFO_REMOTE_CONTROL_KIND, kept in the request so that it can be
// recognised later by its kind.
constexpr int kUcInfoKind = 29;
constexpr int kUriSize = 512;
// Live texts are read into buffers of the table's own field size, so a text and its saved copy are
// cut at the same length.
constexpr int kTextSize = SIPUA_SAVED_CALL_TEXT_SIZE;

// The lParam values that choose the call block: the plain call, both calls of a transfer, or only
// the old call.
enum uc_info_param_t { kUcCall = 0, kUcTransfer = 1, kUcOldCall = 2 };

LineContext* line_context() { return sipua_reg_line_context_get(); }

// Id 0 marks a free entry, so it is refused here; otherwise a search for it would return an unused
// place.
sipua_saved_call_t* saved_entry(LineContext* line, int call_id) {
    if (line == nullptr || call_id == 0) return nullptr;
    for (sipua_saved_call_t& entry : line->saved_calls)
        if (entry.call_id == call_id) return &entry;
    return nullptr;
}

// Cuts the text to size - 1 characters and terminates it. The text must not be NULL.
void copy_text(char* out, int size, const char* text) { std::snprintf(out, static_cast<size_t>(size), "%s", text); }

// ---- Texts of a live call ----------------------------------------------------------------------

int call_id_text(const ecore_call_t* call, char* out, int size) {
    // The incoming INVITE wins when both transactions exist, the same order remote_number uses, so
    // both texts describe the same INVITE.
    const core_transaction_t* tr = call->incoming_invite != nullptr ? call->incoming_invite : call->outgoing_invite;
    const core_call_id_t* id = tr != nullptr ? tr->callid : nullptr;
    if (id == nullptr || id->number == nullptr) return -1;
    // A number "a84b4c" with host "pc33" gives "a84b4c@pc33"; without a host the number stands
    // alone.
    if (id->host != nullptr)
        std::snprintf(out, static_cast<size_t>(size), "%s@%s", id->number, id->host);
    else
        copy_text(out, size, id->number);
    return 0;
}

// The user of the From of the incoming INVITE, else of the To of the outgoing one.
int remote_number(const ecore_call_t* call, char* out, int size) {
    const core_from_t* party = nullptr;
    if (call->incoming_invite != nullptr)
        party = call->incoming_invite->from;
    else if (call->outgoing_invite != nullptr)
        party = call->outgoing_invite->to;
    // A URI without a user part, such as one naming only a host, has no number to report.
    if (party == nullptr || party->url == nullptr || party->url->username == nullptr) return -1;
    copy_text(out, size, party->url->username);
    return 0;
}

// The text of the live call, saved in the table.
int live_param(ecore_call_t* call, bool number, char* out, int size) {
    // Read into a buffer of full table size first, so the table gets the complete text even when
    // the caller's buffer is smaller.
    char text[kTextSize];
    if ((number ? remote_number(call, text, sizeof text) : call_id_text(call, text, sizeof text)) != 0) return -1;
    // Every successful read of a live call also saves its text, which is how the table can still
    // answer once the stack has dropped the call. NULL for the other text keeps what the entry
    // already holds. The result is not needed: when nothing is saved, for example over UDP, the
    // live text is still returned.
    sipua_info_save_call(call->id, number ? nullptr : text, number ? text : nullptr);
    copy_text(out, size, text);
    return 0;
}

// A text of the saved-call table with the log lines of its search.
struct saved_text_t {
    // A pointer to the member, so that one search routine serves both texts of an entry.
    char (sipua_saved_call_t::*field)[kTextSize];
    const char* search;
    const char* found;
    const char* missing;
};
// The order is fixed: saved_param takes row 0 for the Call-ID and row 1 for the number.
constexpr saved_text_t kSavedTexts[] = {
    {&sipua_saved_call_t::call_id_text, "pPriCall is null, search callid in array", "PriCallId is found in array",
     "pPriCallId is null"},
    {&sipua_saved_call_t::remote_number, "pPriCall is null, search remote num in array", " remote num is found in array",
     "remote num null"},
};

// The text of a call the stack no longer knows, from its (now stale) table entry.
int saved_param(int call_id, int type, char* out, int size) {
    sipua_saved_call_t* entry = saved_entry(line_context(), call_id);
    if (entry == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, " call no found, unable to build info msg\n");
        return -1;
    }
    // A stale entry can still be read, but the next save may take its place for another call.
    // Saving the same call again puts it back in use.
    entry->state = SIPUA_SAVED_CALL_STALE;
    // The table does not link a call to its transfer peer, so the two types for the other call
    // have no row and end with -1.
    const saved_text_t* row = type == SIPUA_CALL_PARAM_CALL_ID  ? &kSavedTexts[0]
                              : type == SIPUA_CALL_PARAM_NUMBER ? &kSavedTexts[1]
                                                                : nullptr;
    if (row == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "pSecCall NULL, then get it from GUI\n");
        return -1;
    }
    const char* text = entry->*row->field;
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_INFO, "%s\n", row->search);
    // An entry may hold only one of its two texts; the one never saved is empty and counts as
    // missing.
    if (text[0] == '\0') {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "%s\n", row->missing);
        return -1;
    }
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_INFO, "%s\n", row->found);
    copy_text(out, size, text);
    return 0;
}

// The other call of the transfer the call takes part in; NULL (logged) when it is gone.
ecore_call_t* transfer_peer(const ecore_call_t* call, int type) {
    ecore_call_t* other = nullptr;
    // A peer id of 0 stands for no transfer, and so does a call without application data.
    const int other_id = call->application != nullptr ? call->application->transfer_peer_call : 0;
    if (other_id != 0 && ecore_call_find(other_id, &other) == 0) return other;
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "pSecCall NULL, then get it from GUI\n");
    if (type == SIPUA_CALL_PARAM_OTHER_CALL_ID)
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "pSecCall is null, repalce with pPriCall\n");
    else
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "pSecCall null\n");
    return nullptr;
}

// ---- The INFO ----------------------------------------------------------------------------------

// A value of the call block: the parameter, else the fallback text (NULL: none).
bool param_or(int call_id, int type, const char* fallback, std::string* value) {
    // The call's own value comes first and the fallback is used only when it cannot be read. When
    // neither exists the result is false and the value stays as it was.
    char text[kTextSize];
    if (sipua_info_get_call_param(call_id, type, text, sizeof text) == 0)
        *value = text;
    else if (fallback != nullptr && fallback[0] != '\0')
        *value = fallback;
    else
        return false;
    return true;
}

// The user of the device URI (bare or in angle brackets); empty when it has none.
std::string uri_user(const char* device) {
    const char* open = std::strchr(device, '<');
    const char* close = open != nullptr ? std::strchr(open, '>') : nullptr;
    // The text "<sip:200@host>" is reduced to "sip:200@host", whose user is "200". Without a
    // complete pair of brackets the whole text is parsed.
    const std::string text = close != nullptr ? std::string(open + 1, close) : std::string(device);
    core_uri_t* uri = nullptr;
    std::string user;
    // The user is copied before the URI is released below, and a failure at any step leaves it
    // empty.
    if (core_uri_init(&uri) == 0 && core_uri_parse(uri, text.c_str()) == 0 && uri->username != nullptr)
        user = uri->username;
    if (uri != nullptr) core_uri_free(uri);
    return user;
}

// Both values are escaped here, so callers pass them raw; passing an already escaped Call-ID would
// escape it twice.
std::string old_call(const char* element, const std::string& call_id, const std::string& number) {
    return std::string("<") + element + ">\r\n<callID>callid=" + sipua_util_xml_escaped(call_id.c_str()) +
           "</callID>\r\n<deviceID>tel=" + sipua_util_xml_escaped(number.c_str()) + "</deviceID>\r\n</" + element +
           ">\r\n";
}

// The call block by lParam; false (logged) when the call lacks what the block needs.
bool call_block(int call_id, long param, const char* extra, std::string* block) {
    // Every form of the block names the call's own Call-ID, so it is read first and nothing is
    // built without it.
    std::string primary;
    if (!param_or(call_id, SIPUA_CALL_PARAM_CALL_ID, nullptr, &primary)) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, " pPriCallId is null\n");
        return false;
    }
    const std::string escaped_id = sipua_util_xml_escaped(primary.c_str());
    std::string number;
    switch (param) {
    case kUcCall:
        // The extra text decides the form. Empty gives only the Call-ID, a text containing
        // "calle", such as "callee", goes into a calltag element, and anything else, such as
        // "busy", is sent as the reason in a cause element.
        if (extra[0] == '\0')
            *block = "<callID>\r\ncallid=" + escaped_id + "\r\n</callID>\r\n";
        else if (sipua_util_strcasestr(extra, "calle") != nullptr)
            *block = "<calltag>\r\ntag=" + sipua_util_xml_escaped(extra) + "\r\n</calltag>\r\n<callID>\r\ncallid=" +
                     escaped_id + "\r\n</callID>\r\n";
        else
            *block = "<cause>\r\nreason=" + sipua_util_xml_escaped(extra) + "\r\n</cause>\r\n<callID>\r\ncallid=" +
                     escaped_id + "\r\n</callID>\r\n";
        return true;
    case kUcTransfer: {
        // The result is checked only after the other call has been looked up, together with the
        // second number.
        const bool has_number = param_or(call_id, SIPUA_CALL_PARAM_NUMBER, nullptr, &number);
        std::string other_id;
        // Without a second Call-ID the call's own one is used for both halves, so this value alone
        // never stops the block.
        if (!param_or(call_id, SIPUA_CALL_PARAM_OTHER_CALL_ID, nullptr, &other_id)) {
            SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "can not get second call, repalced with pre call\n");
            other_id = primary;
        }
        std::string other_number;
        // Here the extra text is a device URI whose user replaces a missing second number. The
        // temporary string lives until the call returns, and param_or copies it. For a call the
        // stack has forgotten this is the only source, because the table cannot name the peer.
        const bool has_other = param_or(call_id, SIPUA_CALL_PARAM_OTHER_NUMBER, uri_user(extra).c_str(), &other_number);
        // Both numbers are required, unlike the second Call-ID. When both are missing, the log
        // names the first one.
        if (!has_number || !has_other) {
            SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "%s\n", !has_number ? "pPriTel is null" : "pSecTel is null");
            return false;
        }
        *block = old_call("primaryOldCall", primary, number) + old_call("secondaryOldCall", other_id, other_number);
        return true;
    }
    case kUcOldCall:
        // Only the call's own number is needed; neither the peer nor the extra text is used.
        if (!param_or(call_id, SIPUA_CALL_PARAM_NUMBER, nullptr, &number)) {
            SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "pPriTel is null\n");
            return false;
        }
        *block = old_call("primaryOldCall", primary, number);
        return true;
    default:
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "err lparam recv from GUI ,unable to build info msg\n");
        return false;
    }
}

int send_uc_info(const LineContext* line, const char* target, const std::string& body) {
    char aor[kUriSize];
    core_message_t* info = nullptr;
    // The order of the two conditions matters: the address is written by the first and used by the
    // second as sender and, for an empty target, also as recipient. If the first fails, the
    // message is still NULL.
    if (sipua_reg_get_account_uri(line, aor, sizeof aor) != 0 ||
        ecore_message_build_request(&info, "INFO", target[0] != '\0' ? target : aor, aor, nullptr) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "generate info err\n");
        if (info != nullptr) core_message_free(info);
        return -1;
    }
    info->app_type = kUcInfoKind;
    core_message_set_content_type(info, "application/remotecontrol+xml");
    core_message_set_body(info, body.data(), static_cast<int>(body.size()));
    return ecore_message_send_request(info) == 0 ? 0 : -1;
}

}  // namespace

// Works on exactly the entry it is given; choosing a place is up to sipua_info_save_call.
int sipua_info_save_call_at(int index, int call_id, const char* call_id_text, const char* number) {
    LineContext* line = line_context();
    if (line == nullptr || index < 0 || index >= SIPUA_SAVED_CALLS) return -1;
    sipua_saved_call_t& entry = line->saved_calls[index];
    // The entry is cleared only when it belonged to another call, so old texts never appear under
    // a new id. For the same call it is kept: saving the Call-ID first and the number later leaves
    // both in place.
    if (entry.call_id != call_id) entry = sipua_saved_call_t{};
    entry.state = SIPUA_SAVED_CALL_IN_USE;
    entry.call_id = call_id;
    if (call_id_text != nullptr) copy_text(entry.call_id_text, kTextSize, call_id_text);
    if (number != nullptr) copy_text(entry.remote_number, kTextSize, number);
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_INFO, "call %d is saved\n", call_id);
    return 0;
}

// Takes the first entry in table order that is free, already belongs to the call or is stale, and
// makes room only when there is none.
int sipua_info_save_call(int call_id, const char* call_id_text, const char* number) {
    LineContext* line = line_context();
    // Id 0 would make the entry look free, so it is never saved.
    if (line == nullptr || line->transport == ECORE_TRANSPORT_UDP || call_id == 0) return -1;
    if (call_id_text == nullptr && number == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "call-id and call-num is null!\n");
        return -1;
    }
    for (int i = 0; i < SIPUA_SAVED_CALLS; ++i) {
        const sipua_saved_call_t& entry = line->saved_calls[i];
        if (entry.call_id == 0 || entry.call_id == call_id || entry.state == SIPUA_SAVED_CALL_STALE)
            return sipua_info_save_call_at(i, call_id, call_id_text, number);
    }
    // With every place in use by other calls, the entry at index 0 is dropped and the others move
    // down by one. The ranges overlap, hence memmove. The last place is then cleared, since it
    // still holds a copy of the entry that moved.
    std::memmove(&line->saved_calls[0], &line->saved_calls[1], sizeof line->saved_calls[0] * (SIPUA_SAVED_CALLS - 1));
    line->saved_calls[SIPUA_SAVED_CALLS - 1] = sipua_saved_call_t{};
    return sipua_info_save_call_at(SIPUA_SAVED_CALLS - 1, call_id, call_id_text, number);
}

// A call the stack still knows is answered from its INVITE transaction, which also refreshes the
// table; one it has forgotten is answered from the table alone.
int sipua_info_get_call_param(int call_id, int type, char* out, int size) {
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_DEBUG, "SESSION_PARA_TYPE=%d\n", type);
    if (out == nullptr || size <= 0) return -1;
    ecore_call_t* call = nullptr;
    if (ecore_call_find(call_id, &call) != 0) return saved_param(call_id, type, out, size);
    const bool number = type == SIPUA_CALL_PARAM_NUMBER || type == SIPUA_CALL_PARAM_OTHER_NUMBER;
    if (type == SIPUA_CALL_PARAM_OTHER_CALL_ID || type == SIPUA_CALL_PARAM_OTHER_NUMBER) {
        // From here on the peer replaces the call, so its text is read and also saved under the
        // peer's own id.
        call = transfer_peer(call, type);
        if (call == nullptr) return -1;
    }
    return live_param(call, number, out, size);
}

int sipua_info_on_uc_info_msg(ORV_MsgQueueHelper::msgObject& msg) {
    const LineContext* line = line_context();
    const char* fields[kUcFields] = {};
    // The record must supply all three fields of 256 bytes; any result other than 1 is refused
    // before a field is used.
    if (line == nullptr || sipua_phone_get_msg_fields(msg, kUcFields, kUcField, fields) != 1) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "sioodh param err\n");
        return -1;
    }
    const char* target = fields[0];
    const char* action = fields[1];
    const char* extra = fields[2];
    const int call_id = static_cast<int>(msg.wParam);
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_INFO, "call information: %d/%d/%s/%s/%s\n", call_id,
              static_cast<int>(msg.lParam), target, action, extra);
    // The action comes from the phone application and is escaped, so characters such as < or &
    // cannot break the XML.
    std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<status>\r\naction=" +
                       sipua_util_xml_escaped(action) + "\r\n</status>\r\n";
    // With call id 0 the INFO carries only the status element, and lParam and extra text are not
    // evaluated.
    if (call_id != 0) {
        std::string block;
        // A block that cannot be completed stops the whole INFO; no status without its call is
        // sent.
        if (!call_block(call_id, static_cast<long>(msg.lParam), extra, &block)) return -1;
        body += block;
    }
    body += "\r\n";
    return send_uc_info(line, target, body);
}
