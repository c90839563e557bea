// INFO requests inside a call: DTMF, hook flash, recording, client code, media and service
// control, and the generic INFO of the phone application.
#include <cstdio>
#include <cstring>
#include <string>

#include "msg/body.h"
#include "msg/header.h"
#include "msg/media_type.h"
#include "msg/message_copy.h"
#include "msg/records.h"
#include "orv_msg.h"
#include "slog/slog.h"
#include "stack/api/ecore_call.h"
#include "stack/context/ecore_objects.h"
#include "ua/call/sipua_prack_api.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"

namespace {

// The lParam of the DTMF message that asks for a media-control INFO instead of a digit.
constexpr int kPictureFastUpdate = 20;
// Negative like the values that are ignored, so it has to be tested before the general check for
// negative codes.
constexpr int kClientCode = -1;
// This and the service-control value are the two lParam values sipua_info_on_info_msg accepts.
constexpr int kInfoGeneric = 0;
constexpr int kInfoServiceControl = 6;
constexpr int kGenericTypeSize = 64;  // content type field of the generic INFO record
// With this firmware variant the codes 14 and 15 are sent as they are instead of becoming 10 and
// 11.
constexpr int kVariantKeepsCodes = 23;
// The event has 16 bits for the duration. Without the cap a duration of 70000 would wrap to 4464.
constexpr int kMaxEventDuration = 0xFFFF;
constexpr int kEventVolumeMask = 0x3F;  // the E and R bits of the event's second byte stay 0

constexpr const char* kFlashBody = "event flashhook\r\n";
constexpr const char* kPictureFastUpdateBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><media_control><vc_primitive><to_encoder><picture_fast_update/>"
    "</to_encoder></vc_primitive></media_control>";

void set_body(core_message_t* info, const char* content_type, const char* body, int length) {
    core_message_set_content_type(info, content_type);
    core_message_set_body(info, body, length);
}

// Only for NUL-terminated text. The telephone-event body can contain zero bytes and therefore goes
// through set_body with an explicit length.
void set_text_body(core_message_t* info, const char* content_type, const char* body) {
    set_body(info, content_type, body, static_cast<int>(std::strlen(body)));
}

// Adds only the headers and body that belong to the kind; building and sending the INFO stay with
// sipua_info_send_in_call. It gives -1 for an unknown kind, a client code without text, and DTMF
// without a line context.
int fill(core_message_t* info, int kind, const sipua_info_content_t& content) {
    const LineContext* line = sipua_util_line_context();
    switch (kind) {
    case SIPUA_INFO_GENERIC:
        // Content type and body are independent: an empty type leaves the header out, and the body
        // is still added when it has a length.
        if (content.content_type != nullptr && content.content_type[0] != '\0')
            core_message_set_content_type(info, content.content_type);
        if (content.text != nullptr && content.text_length > 0) core_message_set_body(info, content.text, content.text_length);
        return 0;
    case SIPUA_INFO_DTMF:
        if (line == nullptr) return -1;
        // Duration, volume and format come from the account's DTMF settings; the message supplies
        // only the code.
        return sipua_info_build_dtmf(info, content.value, line->dtmf.tone_length, line->dtmf.inband_volume,
                                     line->dtmf.info_type);
    case SIPUA_INFO_FLASH: set_text_body(info, "application/broadsoft", kFlashBody); return 0;
    case SIPUA_INFO_CLIENT_CODE:
        return content.text != nullptr ? core_message_set_header(info, "X-ClientCode", content.text) : -1;
    case SIPUA_INFO_RECORD: return core_message_set_header(info, "Record", content.value != 0 ? "on" : "off");
    case SIPUA_INFO_MEDIA_CONTROL:
        // A text from the phone application replaces the built-in picture fast update body;
        // without one, the built-in body is sent.
        if (content.text != nullptr && content.text_length > 0)
            set_body(info, "application/media_control+xml", content.text, content.text_length);
        else
            set_text_body(info, "application/media_control+xml", kPictureFastUpdateBody);
        return 0;
    case SIPUA_INFO_SERVICE_CONTROL:
        if (content.text != nullptr) core_message_set_header(info, "X-BroadWorks-Service-Control", content.text);
        return 0;
    default: return -1;
    }
}

// The message's extra data as a text, or NULL when it carries none.
const char* optional_text(const ORV_MsgQueueHelper::msgObject& msg) {
    // The size is tested first so that a message without extra data gives NULL, which fill takes
    // as no text.
    return msgGetMessageExtraSize(msg) > 0 ? sipua_phone_get_msg_text(msg) : nullptr;
}

int length_of(const char* text) { return text != nullptr ? static_cast<int>(std::strlen(text)) : 0; }

int call_of(const ORV_MsgQueueHelper::msgObject& msg) { return static_cast<int>(msg.wParam); }

}  // namespace

// Type 1 writes a dtmf-relay text and type 2 a bare number, while every other value falls through
// to the binary telephone-event body.
int sipua_info_build_dtmf(core_message_t* info, int code, int duration, int volume, int info_type) {
    if (info == nullptr || duration < 0 || volume < 0) return -1;
    const PhoneContext* phone = sipua_phone_context_get();
    // Codes 14 and 15 become 10 and 11, which the OEM styles below write as * and #. The mapping
    // also applies when there is no phone context.
    if (phone == nullptr || phone->firmware_variant != kVariantKeepsCodes) {
        if (code == 14) code = 10;
        if (code == 15) code = 11;
    }
    const LineContext* line = sipua_util_line_context();
    // Without a line context the style is 0, which keeps the signal numeric.
    const int oem = line != nullptr ? line->dtmf.info_type_oem : 0;
    // Large enough for the longest text: 7 for "Signal=", 11 for the code, 2 for the line end, 9
    // for "Duration=" and 10 for the duration make 39 characters.
    char body[64];
    if (info_type == 1) {
        // With code 14, duration 200 and style 1 the signal is written as * with Duration=200.
        // With style 0 the same key gives Signal=10. Style 3 changes only code 16, which becomes
        // hf.
        if ((oem == 1 || oem == 2) && (code == 10 || code == 11))
            std::snprintf(body, sizeof body, "Signal=%s\r\nDuration=%d", code == 10 ? "*" : "#", duration);
        else if (oem == 3 && code == 16)
            std::snprintf(body, sizeof body, "Signal=%s\r\nDuration=%d", "hf", duration);
        else
            std::snprintf(body, sizeof body, "Signal=%d\r\nDuration=%d", code, duration);
        set_text_body(info, "application/dtmf-relay", body);
        return 0;
    }
    if (info_type == 2) {
        // The OEM style plays no part here, so a code of 10 goes out as the number 10.
        std::snprintf(body, sizeof body, "%d\r\n", code);
        set_text_body(info, "application/dtmf", body);
        return 0;
    }
    const int length = duration > kMaxEventDuration ? kMaxEventDuration : duration;
    // Code, volume in the low six bits, then the duration with its high byte first. Code 5, volume
    // 10 and duration 1600 give the bytes 05 0A 06 40 in hexadecimal.
    const char event[4] = {static_cast<char>(code & 0xFF), static_cast<char>(volume & kEventVolumeMask),
                           static_cast<char>((length >> 8) & 0xFF), static_cast<char>(length & 0xFF)};
    set_body(info, "audio/telephone-event", event, static_cast<int>(sizeof event));
    return 0;
}

int sipua_info_send_in_call(int call_id, int kind, const sipua_info_content_t& content) {
    ecore_call_t* call = nullptr;
    // An INFO of this kind needs a dialog, so a call that has none yet is refused like an unknown
    // one.
    if (ecore_call_find(call_id, &call) != 0 || call->dialogs == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "csih no found call\n");
        return -1;
    }
    // The first dialog in the call's list is the one used, both for building and for sending.
    const int dialog_id = call->dialogs->id;
    core_message_t* info = nullptr;
    const int built = ecore_call_build_info(dialog_id, &info);
    if (built != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Call build info fail:%d\n", built);
        if (info != nullptr) core_message_free(info);
        return -1;
    }
    fill(info, kind, content);
    const int sent = ecore_call_send_request(dialog_id, info);
    if (sent != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "Call send info message fail:%d\n", sent);
        return -1;
    }
    return 0;
}

// The lParam selects the INFO: -1 is a client code from the extra text, 20 a media-control
// request, and any other value from 0 up a DTMF code.
int sipua_info_on_dtmf_msg(ORV_MsgQueueHelper::msgObject& msg) {
    const int code = static_cast<int>(msg.lParam);
    if (code == kClientCode) {
        const char* text = sipua_phone_get_msg_text(msg);
        if (text == nullptr) return -1;
        return sipua_info_send_in_call(call_of(msg), SIPUA_INFO_CLIENT_CODE, {0, text, length_of(text), nullptr});
    }
    // The remaining negative values send nothing and still count as handled.
    if (code < 0) return 0;
    if (code == kPictureFastUpdate) {
        const char* text = optional_text(msg);
        return sipua_info_send_in_call(call_of(msg), SIPUA_INFO_MEDIA_CONTROL, {0, text, length_of(text), nullptr});
    }
    return sipua_info_send_in_call(call_of(msg), SIPUA_INFO_DTMF, {code, nullptr, 0, nullptr});
}

int sipua_info_on_flash_msg(ORV_MsgQueueHelper::msgObject& msg) {
    return sipua_info_send_in_call(call_of(msg), SIPUA_INFO_FLASH, {0, nullptr, 0, nullptr});
}

// Any lParam other than 0 means on, and is reduced to 1 before it is passed along.
int sipua_info_on_record_msg(ORV_MsgQueueHelper::msgObject& msg) {
    return sipua_info_send_in_call(call_of(msg), SIPUA_INFO_RECORD, {msg.lParam != 0 ? 1 : 0, nullptr, 0, nullptr});
}

int sipua_info_on_info_msg(ORV_MsgQueueHelper::msgObject& msg) {
    if (msg.lParam == kInfoServiceControl) {
        const char* text = optional_text(msg);
        return sipua_info_send_in_call(call_of(msg), SIPUA_INFO_SERVICE_CONTROL, {0, text, length_of(text), nullptr});
    }
    if (msg.lParam != kInfoGeneric) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "no support info msg type\n");
        return -1;
    }
    // Content type (a field of 64 bytes), then the body up to its NUL or the end of the data.
    const char* record = static_cast<const char*>(sipua_phone_get_msg_record(msg, kGenericTypeSize));
    if (record == nullptr) return -1;
    // The type is handed on as a C string, so its NUL must lie inside the 64 bytes; a field filled
    // to the last byte is refused.
    if (std::memchr(record, '\0', kGenericTypeSize) == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "sih param err\n");
        return -1;
    }
    // What is left of the data after the type field limits the search for the body's end. A record
    // of 100 bytes leaves 36, so a body without a NUL is taken as 36 bytes.
    const int room = msgGetMessageExtraSize(msg) - kGenericTypeSize;
    const char* body = record + kGenericTypeSize;
    const int length = static_cast<int>(strnlen(body, static_cast<size_t>(room)));
    return sipua_info_send_in_call(call_of(msg), SIPUA_INFO_GENERIC, {0, body, length, record});
}
