// Received INFO requests: the answer outside calls and the mapping of the body (or, without
// one, of the line-information headers) to the phone application's messages.
#include <cstring>
#include <string>

#include "msg/body.h"
#include "msg/media_type.h"
#include "msg/records.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_message.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "ua/call/sipua_prack_api.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_records.h"
#include "ua/core/sipua_util.h"
#include "ua/message/sipua_message.h"

namespace {

// An INFO is turned into a message for the phone application according to its Content-Type.
// Outside calls, sipua_msg_on_info first filters remote control by its source and sends the
// answer, then hands over to sipua_msg_on_info_body; the in-call path enters there directly,
// having answered already. An INFO without a body is tried as a line-information update, and a
// body of another type goes to sipua_info_recv_out_of_dialog. The helpers keep no state.
constexpr int kOk = 200;
constexpr int kForbidden = 403;
constexpr int kLineInfoItems = 20;
// post_callee copies the results of between into fixed fields with no other length check, so this
// limit must stay below the size of both fields, leaving a byte for the NUL.
constexpr size_t kFieldLimit = 99;
constexpr const char* kLineInfoHeaders[] = {"AtgnMsg", "AVal", "ARepCount"};

// A missing type or subtype matches nothing, so a body without Content-Type ends in the last
// branch of sipua_msg_on_info_body.
bool is_type(const core_content_type_t* type, const char* main, const char* sub) {
    return type != nullptr && type->type != nullptr && type->subtype != nullptr &&
           core_util_strcasecmp(type->type, main) == 0 && core_util_strcasecmp(type->subtype, sub) == 0;
}

// The text between the first `open` at or after `from` and the next `close`, at most 99
// characters; empty when either is missing.
std::string between(const std::string& text, size_t from, char open, char close) {
    const size_t start = text.find(open, from);
    if (start == std::string::npos) return "";
    // Starting one past the opening character matters for quotes, where both ends are the same. In
    // To: "Desk" <sip:desk>, the quotes give Desk and the angle brackets give sip:desk.
    const size_t end = text.find(close, start + 1);
    if (end == std::string::npos) return "";
    return text.substr(start + 1, std::min(end - start - 1, kFieldLimit));
}

void post_callee(const ecore_event_t* event, const core_body_t* body) {
    // Built from the length, as the body need not end in a NUL.
    const std::string text(body->body, static_cast<size_t>(body->length));
    const size_t to = text.find("To");
    if (to == std::string::npos) return;
    const std::string name = between(text, to, '"', '"');
    const std::string uri = between(text, to, '<', '>');
    // One of the two is enough to post; the other field then stays an empty string.
    if (name.empty() && uri.empty()) return;
    // The zero fill supplies the terminating NULs, because the copies below bring over only the
    // characters.
    sipua_user_info_t callee{};
    std::memcpy(callee.display_name, name.data(), name.size());
    std::memcpy(callee.user, uri.data(), uri.size());
    sipua_phone_post_msg_ex(PHONE_MSG_CALLEE_ID, event->call_id, 0, sizeof callee, &callee);
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "callee id updated [%s] [%s]\n", callee.display_name, callee.user);
}

// The body with a NUL after it, as the phone application reads it.
void post_body(MSGID id, const ecore_event_t* event, const core_body_t* body) {
    std::string text(body->body, static_cast<size_t>(body->length));
    // The size counts the NUL as well: a body of 5 bytes is posted as 6.
    sipua_phone_post_msg_ex(id, event->call_id, 0, static_cast<int>(text.size() + 1), text.c_str());
}

void post_line_info(const core_message_t* request) {
    const core_uri_t* uri = request->req_uri;
    // Without a body, only the exact user part LineInfo in the request URI, case included, marks a
    // line-information update.
    if (uri == nullptr || uri->username == nullptr || std::strcmp(uri->username, "LineInfo") != 0) return;
    sipua_util_slot_t items[kLineInfoItems] = {};
    int count = 0;
    for (const char* name : kLineInfoHeaders) {
        const char* value = sipua_util_get_header_value(request, name);
        // Only headers that are present and were stored are counted, as the count sets the posted
        // size: with AtgnMsg and AVal but no ARepCount, two slots are sent instead of the whole
        // array.
        if (value != nullptr && sipua_util_slot_add(items, kLineInfoItems, name, value) == 0) ++count;
    }
    if (count == 0) return;
    sipua_phone_post_msg_ex(PHONE_MSG_LINE_INFO_UPDATE, ecore_context_line_index(), 1,
                            static_cast<int>(sizeof(sipua_util_slot_t)) * count, items);
}

}  // namespace

int sipua_msg_on_info(ecore_event_t* event) {
    // A remote-control request is taken only from the account's own servers.
    if (sipua_info_is_remote_control(event->request) && sipua_util_source_is_server(event) != 1) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_WARNING, "remote control info from untrusted source refused\n");
        ecore_message_send_answer(event->transaction_id, kForbidden, nullptr);
        return 0;
    }
    core_message_t* answer = nullptr;
    // If the answer cannot be built none is sent, but the body is still processed.
    if (ecore_message_build_answer(event->transaction_id, kOk, &answer) == 0 && answer != nullptr)
        ecore_message_send_answer(event->transaction_id, kOk, answer);
    return sipua_msg_on_info_body(event);
}

int sipua_msg_on_info_body(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) return 0;
    const core_message_t* request = event->request;
    core_body_t* body = nullptr;
    if (core_message_get_body(request, 0, &body) != 0 || body == nullptr || body->body == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_WARNING, "info content null\n");
        post_line_info(request);
        return 0;
    }
    const core_content_type_t* type = core_message_get_content_type(request);
    if (is_type(type, "message", "sipfrag")) {
        post_callee(event, body);
    } else if (is_type(type, "application", "media_control+xml")) {
        post_body(PHONE_MSG_I_FRAME_SYNC_REQUEST, event, body);
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "send I-Frame SYNC to GUI\n");
    } else if (is_type(type, "text", "plain")) {
        post_body(PHONE_MSG_CALL_INFO_UPDATE, event, body);
        // Printed by length for the same reason: nothing ensures a NUL after the body.
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "send info to GUI:\n%.*s\n", body->length, body->body);
    } else {
        sipua_info_recv_out_of_dialog(event);
    }
    return 0;
}
