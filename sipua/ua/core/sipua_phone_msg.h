#pragma once
// Messages to the phone application ("app_ziRazod") and the provisioning program
// ("app_AutoProvision"), their log lines, and checked access to the extra data of received
// messages (records and texts come from other processes).
#include "orv_msg.h"

// Time-out of the synchronous sends to the phone application, in ms.
constexpr int SIPUA_PHONE_SEND_TIMEOUT_MS = 1000;

// Post without extra data; afterwards a bridged-line account that ends or fails a call
// releases its line seize, and the busy-lamp dialogs the phone serves follow the call.
// The post's result (1 posted, 0 not delivered).
int sipua_phone_post_msg(MSGID id, WPARAM wparam, LPARAM lparam);
// Post with a copy of `size` bytes of `data`.
int sipua_phone_post_msg_ex(MSGID id, WPARAM wparam, LPARAM lparam, int size, const void* data);
// Synchronous sends; the phone application's reply, -1 when it did not answer within
// SIPUA_PHONE_SEND_TIMEOUT_MS (or is not registered).
LRESULT sipua_phone_send_msg(MSGID id, WPARAM wparam, LPARAM lparam);
LRESULT sipua_phone_send_msg_ex(MSGID id, WPARAM wparam, LPARAM lparam, int size, const void* data);
int sipua_autop_post_msg_ex(MSGID id, WPARAM wparam, LPARAM lparam, int size, const void* data);

// "[%03d] Message sent: ..." with the message's name.
void sipua_phone_log_sent_msg(MSGID id, WPARAM wparam, LPARAM lparam);
// The name of a phone message, "UNKNOWN MESSAGE" for an id without one.
const char* sipua_phone_msg_name(MSGID id);

// The received message's extra data as it came (msgGetMessageExtraData); size unchecked.
const void* sipua_phone_get_msg_extra_data(const ORV_MsgQueueHelper::msgObject& msg);
// The extra data when it holds at least `record_size` bytes; else null with a log line.
const void* sipua_phone_get_msg_record(const ORV_MsgQueueHelper::msgObject& msg, int record_size);
// The extra data as a text when a NUL lies within its size; else null with a log line.
const char* sipua_phone_get_msg_text(const ORV_MsgQueueHelper::msgObject& msg);
// The extra data as `count` texts in fixed fields of `field` bytes each (count x field bytes):
// 1 with out[i] at each field when every one is NUL-terminated within it; 0 when the message has
// no extra data; -1 with a log line when it is shorter or a field is not terminated.
int sipua_phone_get_msg_fields(const ORV_MsgQueueHelper::msgObject& msg, int count, int field, const char** out);
