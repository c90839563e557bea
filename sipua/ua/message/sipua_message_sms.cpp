// Text messages: SIP_MSG_SEND_SMS, the SMS server of an outgoing MESSAGE, its result, and the
// MESSAGE requests of the network.
#include <cstring>
#include <string>
#include <vector>

#include "msg/body.h"
#include "msg/header.h"
#include "msg/media_type.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/records.h"
#include "msg/util.h"
#include "orv_msg.h"
#include "slog/slog.h"
#include "stack/api/ecore_build.h"
#include "stack/api/ecore_message.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "ua/call/sipua_callinfo.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_records.h"
#include "ua/core/sipua_util.h"
#include "ua/message/sipua_message.h"
#include "ua/register/sipua_register_api.h"

namespace {

// Carries text messages between the phone application and the network. To send, one block with
// text and target is checked, built into a MESSAGE from the account's own URI and given to the
// stack; the result arrives later, as an answer that sipua_msg_report_sms_result turns into a
// status for the application. sipua_msg_set_sms_server works on a message already built and points
// it at the configured server. A received MESSAGE is answered first, and then its body is posted,
// with the sender's data if it is text.
constexpr int kOk = 200;
constexpr int kServerTimeout = 504;
constexpr int kSmsServerType = 1;
constexpr int kFailTextSize = 300;
constexpr int kFlashFieldSize = 100;
constexpr int kTrailerSize = 300;  // the P-Flash-SMS field and spare room after the sender

bool sms_server_on(const LineContext* line) {
    return line != nullptr && line->sms.server_type == kSmsServerType;
}

// The SMS server's host: the setting without a port.
std::string sms_server_host(const LineContext* line) {
    std::string host = line->sms.server;
    const size_t colon = host.rfind(':');
    // A bracketed IPv6 host is cut after its bracket, since the colons inside are not port
    // separators: [a::b]:5070 gives [a::b]. An empty setting comes back empty.
    if (host.empty() || host[0] == '[') {
        const size_t close = host.find(']');
        return close != std::string::npos ? host.substr(0, close + 1) : host;
    }
    // First and last colon being the same means there is exactly one, which must start a port:
    // host:5070 gives host. A bare a::b has several and stays whole.
    if (colon != std::string::npos && host.find(':') == colon) host.resize(colon);
    return host;
}

void move_uri_to(core_uri_t* uri, const std::string& host) {
    if (uri == nullptr) return;
    core_util_free(uri->host);
    uri->host = core_util_strdup(host.c_str());
    // The port belonged to the old host and is dropped with it; the user part of the URI stays, so
    // the recipient is still named.
    core_util_free(uri->port);
    uri->port = nullptr;
}

bool is_type(const core_content_type_t* type, const char* main, const char* sub) {
    return type != nullptr && type->type != nullptr && type->subtype != nullptr &&
           core_util_strcasecmp(type->type, main) == 0 && core_util_strcasecmp(type->subtype, sub) == 0;
}

void post_text_message(const ecore_event_t* event, const core_body_t* body) {
    const core_message_t* request = event->request;
    sipua_user_info_t sender{};
    sipua_callinfo_get_caller_id(request, &sender);
    const int length = body->length;
    // Layout: the text, the sender record straight after it, then the flash field. For a text of 5
    // bytes the sender starts at offset 5 with no NUL between, which is why the text length is
    // posted along with the record.
    std::vector<char> record(static_cast<size_t>(length) + sizeof sender + kTrailerSize + 1, '\0');
    std::memcpy(record.data(), body->body, static_cast<size_t>(length));
    // Copied as bytes, because an offset that depends on the text length need not be aligned for
    // the structure.
    std::memcpy(record.data() + length, &sender, sizeof sender);
    const char* flash = sipua_util_get_header_value(request, "P-Flash-SMS");
    if (flash != nullptr) {
        char* field = record.data() + length + sizeof sender;
        // Copies at most 99 characters; the zero-filled record provides the NUL and keeps the rest
        // of the trailer at zero.
        std::strncpy(field, flash, kFlashFieldSize - 1);
    }
    sipua_phone_post_msg_ex(PHONE_MSG_INSTANCE_MESSAGE, ecore_context_line_index(), length,
                            static_cast<int>(record.size()), record.data());
}

}  // namespace

int sipua_msg_set_sms_server(core_message_t* message) {
    const LineContext* line = sipua_util_line_context();
    if (message == nullptr || line == nullptr) return -1;
    // With the SMS server off or its name empty the message is left alone, which still counts as
    // success; -1 is only for a missing message or line.
    if (!sms_server_on(line) || line->sms.server[0] == '\0') return 0;
    const std::string host = sms_server_host(line);
    move_uri_to(message->req_uri, host);
    // The To URI moves together with the request URI, so both name the server's host.
    if (message->to != nullptr) move_uri_to(message->to->url, host);
    core_message_force_update(message);
    return 0;
}

int sipua_msg_send_sms(ORV_MsgQueueHelper::msgObject& msg) {
    // Tested as a signed value, since a negative length would place the target before the start of
    // the data.
    if (static_cast<intptr_t>(msg.wParam) < 0) return -1;
    const int size = msgGetMessageExtraSize(msg);
    const auto* data = static_cast<const char*>(sipua_phone_get_msg_extra_data(msg));
    // The limit of size - 1 leaves room for the NUL: with 10 bytes of data a text of 10 is
    // refused, while a text of 9 passes if the last byte is the NUL, leaving an empty target.
    const intptr_t text_length = static_cast<intptr_t>(msg.wParam);
    // The text, then the target and its NUL, all within the extra data.
    if (data == nullptr || size <= 0 || text_length > size - 1 ||
        std::memchr(data + text_length, '\0', static_cast<size_t>(size - text_length)) == nullptr) {
        SLOG_LINE(SLOG_MODULE_MSG, SLOG_LEVEL_ERROR, "sms param err (%d bytes of text, %d of data)\n",
                  static_cast<int>(text_length), size);
        return -1;
    }
    // The text has no NUL of its own, so the log can show the target run on behind it; the NUL
    // found above ends the output at the latest.
    SLOG_LINE(SLOG_MODULE_MSG, SLOG_LEVEL_INFO, "send sms msg:%s\n", data);
    const char* target = data + text_length;
    // From here on failures are only logged and the result stays 1; -1 is kept for bad parameters.
    const LineContext* line = sipua_util_line_context();
    char aor[512] = "";
    if (line == nullptr || sipua_reg_get_account_uri(line, aor, sizeof aor) != 0) {
        SLOG_LINE(SLOG_MODULE_MSG, SLOG_LEVEL_ERROR, "Sms request MESSAGE BUILD fail!\n");
        return 1;
    }
    core_message_t* request = nullptr;
    if (ecore_message_build_request(&request, "MESSAGE", target, aor, nullptr) != 0 || request == nullptr) {
        // A failed build can leave a partly made message, which has to be released here.
        if (request != nullptr) core_message_free(request);
        SLOG_LINE(SLOG_MODULE_MSG, SLOG_LEVEL_ERROR, "Sms request MESSAGE BUILD fail!\n");
        return 1;
    }
    if (sms_server_on(line)) {
        core_message_set_header(request, "P-Message-Type-Indicator", "sms;operation=submit");
        ecore_dialog_add_contact(request, nullptr);
    }
    core_message_set_content_type(request, "text/plain");
    // The explicit length keeps the target, which follows the text directly, out of the body.
    core_message_set_body(request, data, static_cast<int>(text_length));
    if (ecore_message_send_request(request) != 0)
        SLOG_LINE(SLOG_MODULE_MSG, SLOG_LEVEL_ERROR, "Sms request MESSAGE send fail!\n");
    return 1;
}

void sipua_msg_report_sms_result(const core_message_t* answer) {
    if (answer == nullptr) return;
    int status = answer->status_code;
    const char* reason = answer->reason_phrase;
    if (reason == nullptr || reason[0] == '\0') {
        SLOG_LINE(SLOG_MODULE_MSG, SLOG_LEVEL_WARNING, "SMS reason is null\n");
        // An answer without a reason phrase is reported as a time-out; status and text are
        // replaced together so that they agree.
        status = kServerTimeout;
        reason = "Server Time-out";
    }
    const int account = ecore_context_line_index();
    if (status == kOk) {
        // Zero stands for success; a failure carries the status itself and a text for it.
        sipua_phone_post_msg(PHONE_MSG_SMS_RESULT, account, 0);
        return;
    }
    char text[kFailTextSize];
    const int length = sipua_reg_format_fail_text(status, reason, text, sizeof text);
    // One more than the text length, to take the NUL along.
    sipua_phone_post_msg_ex(PHONE_MSG_SMS_RESULT, account, status, length + 1, text);
}

int sipua_msg_on_message(ecore_event_t* event) {
    // Sent before the content is looked at, so that the sender stops repeating the request even if
    // the body turns out to be missing or of an unknown type.
    ecore_message_send_answer(event->transaction_id, kOk, nullptr);
    const core_message_t* request = event->request;
    const core_content_type_t* type = core_message_get_content_type(request);
    core_body_t* body = nullptr;
    if (type == nullptr || core_message_get_body(request, 0, &body) != 0 || body == nullptr || body->body == nullptr) {
        SLOG_LINE(SLOG_MODULE_MSG, SLOG_LEVEL_WARNING, "SMS content null\n");
        return 0;
    }
    // HTML goes the same way as plain text and is passed on unconverted.
    if (is_type(type, "text", "plain") || is_type(type, "text", "html")) {
        post_text_message(event, body);
    } else if (is_type(type, "application", "comm-div-info+xml") || is_type(type, "message", "comm-div-info+xml")) {
        // The body is posted as it came, with its own length and no NUL added, unlike the text
        // record.
        sipua_phone_post_msg_ex(PHONE_MSG_HUAWEI_CDIV_UPDATE, ecore_context_line_index(), 0, body->length,
                                body->body);
    }
    return 0;
}
