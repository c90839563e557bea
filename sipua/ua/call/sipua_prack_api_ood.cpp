// INFO requests outside dialogs: sent for the phone application with their outcome, and
// received ones reported to it.
#include <cstdio>
#include <cstring>

#include "msg/body.h"
#include "msg/from.h"
#include "msg/media_type.h"
#include "msg/message_copy.h"
#include "msg/records.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "orv_msg.h"
#include "slog/slog.h"
#include "stack/api/ecore_build.h"
#include "stack/api/ecore_message.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "ua/call/sipua_prack_api.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_records.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"

namespace {

// The request record: target, content type at 256, body from 320 to its NUL or the data's end.
constexpr int kTargetField = 256;
constexpr int kTypeField = 64;
// Also the record size the send handler asks for, so that both fixed fields are present before
// they are read.
constexpr int kBodyOffset = kTargetField + kTypeField;

// The search ends with the field, so a missing NUL is noticed without reading into the next field.
bool terminated(const char* field, int size) { return std::memchr(field, '\0', static_cast<size_t>(size)) != nullptr; }

// Cuts the text to size - 1 bytes and always adds the NUL: 10 bytes into a field of 8 leave 7 and
// the NUL. The size must be at least 1, and the text needs no terminator of its own.
void copy_field(char* field, size_t size, const char* text, size_t length) {
    const size_t take = length < size - 1 ? length : size - 1;
    std::memcpy(field, text, take);
    field[take] = '\0';
}

// NULL leaves the field as it is; the callers pass zeroed records, so it then reads as empty.
void copy_text(char* field, size_t size, const char* text) {
    if (text != nullptr) copy_field(field, size, text, std::strlen(text));
}

// The From as "display <uri>" (or the URI alone) without header parameters.
void from_name_addr(const core_from_t* from, char* out, size_t size) {
    // Every early return leaves the output untouched, so the caller has to pass a field that is
    // already empty.
    if (from == nullptr || from->url == nullptr) return;
    char* uri = nullptr;
    if (core_uri_to_str(from->url, &uri) != 0 || uri == nullptr) {
        core_util_free(uri);
        return;
    }
    // A result longer than the field is cut, which can lose the closing bracket of a long URI.
    if (from->displayname != nullptr && from->displayname[0] != '\0')
        std::snprintf(out, size, "%s <%s>", from->displayname, uri);
    else
        std::snprintf(out, size, "<%s>", uri);
    core_util_free(uri);
}

}  // namespace

// Type and subtype are compared separately and without regard to case, so parameters after them do
// not matter. A missing or incomplete Content-Type gives 0.
int sipua_info_is_remote_control(const core_message_t* request) {
    const core_content_type_t* type = core_message_get_content_type(request);
    return type != nullptr && type->type != nullptr && type->subtype != nullptr &&
                   core_util_strcasecmp(type->type, "application") == 0 &&
                   core_util_strcasecmp(type->subtype, "remotecontrol+xml") == 0
               ? 1
               : 0;
}

// Builds the request without content; the caller adds type and body and sends it. The output
// pointer is not written when the account's own address cannot be made, so callers start it at
// NULL.
int sipua_info_build_out_of_dialog(const char* target, int kind, core_message_t** info) {
    const LineContext* line = sipua_util_line_context();
    char aor[512] = "";
    if (line == nullptr || sipua_reg_get_account_uri(line, aor, sizeof aor) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "generate info msg err\n");
        return -1;
    }
    const char* to = target != nullptr && target[0] != '\0' ? target : aor;
    *info = nullptr;
    // Success without a message counts as a failure too. A message left by a failed build is
    // released and the pointer cleared, so the caller never receives a half-built request.
    if (ecore_generate_request_out_of_dialog(info, "INFO", to, "UDP", aor, nullptr) != 0 || *info == nullptr) {
        if (*info != nullptr) core_message_free(*info);
        *info = nullptr;
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "generate info msg err\n");
        return -1;
    }
    (*info)->app_type = kind;
    return 0;
}

int sipua_info_on_out_of_dialog_msg(ORV_MsgQueueHelper::msgObject& msg) {
    const auto* record = msgGetMessageExtraSize(msg) > 0
                             ? static_cast<const char*>(sipua_phone_get_msg_record(msg, kBodyOffset))
                             : nullptr;
    // Target and content type are used as C strings afterwards, so both need their NUL inside
    // their own field before anything is built.
    if (record == nullptr || sipua_util_line_context() == nullptr || !terminated(record, kTargetField) ||
        !terminated(record + kTargetField, kTypeField)) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "sroodh param err\n");
        return -1;
    }
    const char* content_type = record + kTargetField;
    const char* body = record + kBodyOffset;
    // The search for the body's end is limited to the bytes after the two fields: a record of 400
    // bytes allows a body of at most 80.
    const int length = static_cast<int>(strnlen(body, static_cast<size_t>(msgGetMessageExtraSize(msg) - kBodyOffset)));
    core_message_t* info = nullptr;
    if (sipua_info_build_out_of_dialog(record, static_cast<int>(msg.lParam), &info) != 0) return -1;
    // Type and body are each left out when empty, so the INFO can go out with only one of them or
    // with neither.
    if (content_type[0] != '\0') core_message_set_content_type(info, content_type);
    if (length > 0) core_message_set_body(info, body, length);
    if (ecore_message_send_request(info) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "send info msg err\n");
        return -1;
    }
    return 0;
}

void sipua_info_out_of_dialog_result(const ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr || event->response == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "soodrh param err\n");
        return;
    }
    // Zeroed first, so an answer without a reason phrase reports an empty text.
    sipua_ood_result_t result{};
    result.status = event->response->status_code;
    copy_text(result.reason, sizeof result.reason, event->response->reason_phrase);
    // The kind stored in the request when it was built comes back here, which tells the phone
    // application which sort of request the status belongs to.
    sipua_phone_post_msg_ex(PHONE_MSG_SEND_REQUEST_OUT_OF_DIALOG_RESULT, ecore_context_line_index(),
                            event->request->app_type, sizeof result, &result);
}

int sipua_info_recv_out_of_dialog(const ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "roodmh param err\n");
        return -1;
    }
    const core_message_t* request = event->request;
    const int remote_control = sipua_info_is_remote_control(request);
    // Tested before anything is copied, so a refused remote-control INFO never reaches the phone
    // application. Other INFO requests are reported whatever their source.
    if (remote_control == 1 && sipua_util_source_is_server(event) != 1) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "remote control info from untrusted source ignored\n");
        return -1;
    }
    sipua_ood_request_t report{};
    from_name_addr(request->from, report.from_name_addr, sizeof report.from_name_addr);
    // Both sender fields carry the same text, each cut to its own size.
    copy_text(report.from, sizeof report.from, report.from_name_addr);
    char* type = nullptr;
    if (request->content_type != nullptr && core_content_type_to_str(request->content_type, &type) == 0)
        copy_text(report.content_type, sizeof report.content_type, type);
    core_util_free(type);
    // Only the first body part, at position 0, is reported.
    core_body_t* body = nullptr;
    // Copied by the stored length and not up to a NUL, then cut to the field if it is longer.
    if (core_message_get_body(request, 0, &body) == 0 && body != nullptr && body->body != nullptr)
        copy_field(report.body, sizeof report.body, body->body, static_cast<size_t>(body->length));
    // The lParam is 29 for a remote-control INFO and 0 for every other one, so the receiver need
    // not parse the content type to tell them apart.
    sipua_phone_post_msg_ex(PHONE_MSG_RECV_REQUEST_OUT_OF_DIALOG, ecore_context_line_index(),
                            remote_control == 1 ? SIPUA_INFO_REMOTE_CONTROL_KIND : 0, sizeof report, &report);
    return 0;
}
