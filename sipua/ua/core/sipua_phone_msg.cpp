// Messages to the phone application and the provisioning program, and received extra data.
#include "ua/core/sipua_phone_msg.h"

#include <cstddef>
#include <cstring>

#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/sub/sipua_bla_api.h"
#include "ua/sub/sipua_blf_served.h"

namespace {

// Looks up the receiver's queue by name, logs the message and hands it to the message library,
// either as a post or as a send that waits for the reply up to a time-out. Posts to the phone
// application also feed the line seize and the busy-lamp state. The log names come from one
// constant table, and no state is kept here between calls. In the other direction, received extra
// data is checked for size and termination before a pointer into it is given out; the raw accessor
// leaves those checks to its caller.
struct message_name {
    MSGID id;
    const char* name;
};

// Names for the log, searched in order.
constexpr message_name kPhoneMessages[] = {
    {PHONE_MSG_FIRST, "PHONE_MSG_FIRST"},
    {PHONE_MSG_REPORT_LINE_STATE, "PHONE_MSG_REPORT_LINE_STATE"},
    {PHONE_MSG_MAKE_CALL, "PHONE_MSG_MAKE_CALL"},
    {PHONE_MSG_CALL_ESTABLISHED_PREVIEW, "PHONE_MSG_CALL_ESTABLISHED_PREVIEW"},
    {PHONE_MSG_CALL_TRYING, "PHONE_MSG_CALL_TRYING"},
    {PHONE_MSG_CALL_RINGBACK, "PHONE_MSG_CALL_RINGBACK"},
    {PHONE_MSG_CALL_ESTABLISHED, "PHONE_MSG_CALL_ESTABLISHED"},
    {PHONE_MSG_CALL_SESSION_PROGRESS, "PHONE_MSG_CALL_SESSION_PROGRESS"},
    {PHONE_MSG_CALL_REMOTE_HOLD, "PHONE_MSG_CALL_REMOTE_HOLD"},
    {PHONE_MSG_CALL_FAIL, "PHONE_MSG_CALL_FAIL"},
    {PHONE_MSG_CALL_FORWARDED, "PHONE_MSG_CALL_FORWARDED"},
    {PHONE_MSG_CALL_BE_TRANSFERED, "PHONE_MSG_CALL_BE_TRANSFERED"},
    {PHONE_MSG_CALL_REPLACED, "PHONE_MSG_CALL_REPLACED"},
    {PHONE_MSG_CALL_INCOME, "PHONE_MSG_CALL_INCOME"},
    {PHONE_MSG_CALL_FINISHED, "PHONE_MSG_CALL_FINISHED"},
    {PHONE_MSG_NEW_VOICE_MESSAGE, "PHONE_MSG_NEW_VOICE_MESSAGE"},
    {PHONE_MSG_INSTANCE_MESSAGE, "PHONE_MSG_INSTANCE_MESSAGE"},
    {PHONE_MSG_INCOME_RINGTYPE_MESSAGE, "PHONE_MSG_INCOME_RINGTYPE_MESSAGE"},
    {PHONE_MSG_BLF_STATUS_UPDATE, "PHONE_MSG_BLF_STATUS_UPDATE"},
    {PHONE_MSG_SMS_RESULT, "PHONE_MSG_SMS_RESULT"},
    {PHONE_MSG_COLOR_PICTURE, "PHONE_MSG_COLOR_PICTURE"},
    {PHONE_MSG_CALLEE_ID, "PHONE_MSG_CALLEE_ID"},
    {PHONE_MSG_IP_TV, "PHONE_MSG_IP_TV"},
    {PHONE_MSG_CLICK_TO_DIAL, "PHONE_MSG_CLICK_TO_DIAL"},
    {PHONE_MSG_VIDEO_REQUEST, "PHONE_MSG_VIDEO_REQUEST"},
    {PHONE_MSG_VIDEO_RESPONSE, "PHONE_MSG_VIDEO_RESPONSE"},
    {PHONE_MSG_I_FRAME_SYNC_REQUEST, "PHONE_MSG_I_FRAME_SYNC_REQUEST"},
    {PHONE_MSG_GET_PAVOSN, "PHONE_MSG_GET_PAVOSN"},
    {PHONE_MSG_BLA_SEIZE_LINE, "PHONE_MSG_BLA_SEIZE_LINE"},
    {PHONE_MSG_TRANSFER_RESULT, "PHONE_MSG_TRANSFER_RESULT"},
    {PHONE_MSG_CALL_COMPLETION_SUBSCRIBE_RESULT, "PHONE_MSG_CALL_COMPLETION_SUBSCRIBE_RESULT"},
    {PHONE_MSG_CALL_COMPLETION_STATUS_UPDATE, "PHONE_MSG_CALL_COMPLETION_STATUS_UPDATE"},
    {PHONE_MSG_XML_SIP_NOTIFY, "PHONE_MSG_XML_SIP_NOTIFY"},
    {PHONE_MSG_FEATURE_KEY_SUBSCRIBE_RESULT, "PHONE_MSG_FEATURE_KEY_SUBSCRIBE_RESULT"},
    {PHONE_MSG_FEATURE_KEY_STATUS_UPDATE, "PHONE_MSG_FEATURE_KEY_STATUS_UPDATE"},
    {PHONE_MSG_BLF_LIST_UPDATE, "PHONE_MSG_BLF_LIST_UPDATE"},
    {PHONE_MSG_ACD_STATUS_UPDATE, "PHONE_MSG_ACD_STATUS_UPDATE"},
    {PHONE_MSG_HUAWEI_CDIV_UPDATE, "PHONE_MSG_HUAWEI_CDIV_UPDATE"},
    {PHONE_MSG_BRANNOC_PBX_CONTROL_REQUEST, "PHONE_MSG_BRANNOC_PBX_CONTROL_REQUEST"},
    {PHONE_MSG_GETWORKSTATUS, "PHONE_MSG_GETWORKSTATUS"},
    {PHONE_MSG_CHANGE_TO_BAK_SIP_SERVER, "PHONE_MSG_CHANGE_TO_BAK_SIP_SERVER"},
    {PHONE_MSG_CALL_CONFERENCE_STATUS, "PHONE_MSG_CALL_CONFERENCE_STATUS"},
    {PHONE_MSG_VOICE_MAIL_CALL, "PHONE_MSG_VOICE_MAIL_CALL"},
    {PHONE_MSG_BROADSOFT_SCA_INDEX_URI, "PHONE_MSG_BROADSOFT_SCA_INDEX_URI"},
    {BROAD_MSG_SPHONE_REBOOT, "BROAD_MSG_SPHONE_REBOOT"},
    {BROAD_MSG_UPDATE_CONFIG, "BROAD_MSG_UPDATE_CONFIG"},
    {PHONE_MSG_IN_COME_CALL_TO_INFO, "PHONE_MSG_IN_COME_CALL_TO_INFO"},
    {PHONE_MSG_NEW_TYPE_SCA_CALL_INFO, "PHONE_MSG_NEW_TYPE_SCA_CALL_INFO"},
    {PHONE_MSG_LAST, "PHONE_MSG_LAST"},
    {PHONE_MSG_RECV_REQUEST_OUT_OF_DIALOG, "PHONE_MSG_RECV_REQUEST_OUT_OF_DIALOG"},
    {PHONE_MSG_ACB_HANDLE_RESULT, "PHONE_MSG_ACB_HANDLE_RESULT"},
    {PHONE_MSG_ACB_CALL_BACK_TIME_OUT, "PHONE_MSG_ACB_CALL_BACK_TIME_OUT"},
    {PHONE_MSG_ACB_CALL_INCOME, "PHONE_MSG_ACB_CALL_INCOME"},
    {PHONE_MSG_SEND_REQUEST_OUT_OF_DIALOG_RESULT, "PHONE_MSG_SEND_REQUEST_OUT_OF_DIALOG_RESULT"},
    {PHONE_MSG_CALL_CONTROL_CMD, "PHONE_MSG_CALL_CONTROL_CMD"},
    {PHONE_MSG_KEY_STATUS_UPDATE_TO_UI, "PHONE_MSG_KEY_STATUS_UPDATE_TO_UI"},
    {PHONE_MSG_CALL_INFO_UPDATE, "PHONE_MSG_CALL_INFO_UPDATE"},
    {PHONE_MSG_HOTELING_STATUS_UPDATE, "PHONE_MSG_HOTELING_STATUS_UPDATE"},
    {PHONE_MSG_BROADWORKS_CALLPARK_NOTIFY, "PHONE_MSG_BROADWORKS_CALLPARK_NOTIFY"},
    {PHONE_MSG_UPDATE_DIAL_TONE, "PHONE_MSG_UPDATE_DIAL_TONE"},
    {PHONE_MSG_CALL_INFORMATION_UPDATE, "PHONE_MSG_CALL_INFORMATION_UPDATE"},
    {PHONE_MSG_CALL_CENTER_STATUS, "PHONE_MSG_CALL_CENTER_STATUS"},
    {PHONE_MSG_GCS_NOTIFY_BODY, "PHONE_MSG_GCS_NOTIFY_BODY"},
};
// A row added or removed without changing this number stops the build, so the table cannot lose a
// name unnoticed.
static_assert(sizeof kPhoneMessages / sizeof kPhoneMessages[0] == 63, "63 named phone messages");

// Posts and sends look this name up afresh for each message, so no queue handle is held here that
// could go stale.
constexpr const char* kPhoneQueue = "app_ziRazod";

// Fits a message parameter to the %x of the log lines. Where pointers have 64 bits the upper half
// is dropped, so -1 prints as 0xffffffff.
unsigned word(intptr_t value) { return static_cast<unsigned>(value); }

// A bridged-line account that ends or fails a call gives up its line seize.
void after_post(MSGID id, WPARAM wparam) {
    // Ending and failing are the two ids that free the seize, and the account check must answer
    // exactly 1; any other answer leaves the seize state alone.
    if ((id == PHONE_MSG_CALL_FINISHED || id == PHONE_MSG_CALL_FAIL) && sipua_bla_account_enabled() == 1)
        sipua_bla_set_seize_state(SIPUA_BLA_SEIZE_RELEASED);
    // Runs for every id, not just the two above; picking out the ids that matter is left to the
    // callee.
    sipua_blf_in_on_call_state(id, wparam);
}

}  // namespace

// Linear search in which the first matching row wins. The result is a string constant and not
// null, so it can go straight into a %s and needs no freeing.
const char* sipua_phone_msg_name(MSGID id) {
    for (const message_name& row : kPhoneMessages)
        if (row.id == id) return row.name;
    return "UNKNOWN MESSAGE";
}

void sipua_phone_log_sent_msg(MSGID id, WPARAM wparam, LPARAM lparam) {
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "Message sent: [(%s) -- (0x%x)  wParam(0x%x)-lParam(0x%x)] \n",
              sipua_phone_msg_name(id), id, word(wparam), word(lparam));
}

int sipua_phone_post_msg(MSGID id, WPARAM wparam, LPARAM lparam) {
    const HTHREAD queue = msgGetThreadByName(kPhoneQueue);
    // Logged ahead of the post, so the line records the attempt and appears even when the message
    // is then not delivered.
    sipua_phone_log_sent_msg(id, wparam, lparam);
    const int result = msgPostMsgToThread(queue, id, wparam, lparam);
    // Done whatever the post returned: the seize is released and the call state passed on even
    // when the phone application's queue did not take the message.
    after_post(id, wparam);
    return result;
}

// Differs from the plain post in two ways: the busy-lamp code hears of the message before it is
// posted, and the line seize is left untouched even for the ids that end a call.
int sipua_phone_post_msg_ex(MSGID id, WPARAM wparam, LPARAM lparam, int size, const void* data) {
    const HTHREAD queue = msgGetThreadByName(kPhoneQueue);
    // This id has no row in the name table, so the shared log function would print it as unknown;
    // its name is spelled out here instead.
    if (id == PHONE_MSG_BLA_STATUS_UPDATE)
        slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "[SIP] Message sent: [(%s) -- (0x%x)  wParam(0x%x)-lParam(0x%x)] \n",
                   "PHONE_MSG_BLA_STATUS_UPDATE", id, word(wparam), word(lparam));
    else if (id != PHONE_MSG_BLF_STATUS_UPDATE)
        sipua_phone_log_sent_msg(id, wparam, lparam);
    sipua_blf_in_on_call_state(id, wparam);
    return msgPostMsgToThreadEx(queue, id, wparam, lparam, size, data);
}

// Waits for the reply, unlike the posts, and tells neither the line-seize nor the busy-lamp code
// about the message.
LRESULT sipua_phone_send_msg_ex(MSGID id, WPARAM wparam, LPARAM lparam, int size, const void* data) {
    const HTHREAD queue = msgGetThreadByName(kPhoneQueue);
    sipua_phone_log_sent_msg(id, wparam, lparam);
    // Bounded: the worker holds its context mutex meanwhile, and its stack thread waits too.
    return msgSendMsgToThreadTimeoutEx(queue, id, wparam, lparam, size, data, SIPUA_PHONE_SEND_TIMEOUT_MS);
}

LRESULT sipua_phone_send_msg(MSGID id, WPARAM wparam, LPARAM lparam) {
    // Going through the other form with no data gives this send the same time-out and log line.
    return sipua_phone_send_msg_ex(id, wparam, lparam, 0, nullptr);
}

// Posts any id, but just the two ids named below leave a log line. For the rest the name stays
// null and the post goes out silently.
int sipua_autop_post_msg_ex(MSGID id, WPARAM wparam, LPARAM lparam, int size, const void* data) {
    const HTHREAD queue = msgGetThreadByName("app_AutoProvision");
    const char* name = id == AP_MSG_AUTOP_WITH_PNP               ? "AP_MSG_AUTOP_WITH_PNP"
                       : id == AP_MSG_AUTOP_PNP_START_SUBSCRIBE ? "AP_MSG_AUTOP_PNP_START_SUBSCRIBE"
                                                                : nullptr;
    if (name != nullptr)
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "Message sent: [(%s) -- (0x%x)\twParam(0x%x)-lParam(0x%x)] \n",
                  name, id, 0u, 0u);
    return msgPostMsgToThreadEx(queue, id, wparam, lparam, size, data);
}

const void* sipua_phone_get_msg_extra_data(const ORV_MsgQueueHelper::msgObject& msg) {
    return msgGetMessageExtraData(msg);
}

const void* sipua_phone_get_msg_record(const ORV_MsgQueueHelper::msgObject& msg, int record_size) {
    const void* data = msgGetMessageExtraData(msg);
    const int size = msgGetMessageExtraSize(msg);
    // A minimum, not an exact match: with a record of 100 bytes, 120 bytes pass and 99 are
    // refused. Callers that cast the result rely on this check, since reading the record would
    // otherwise run past the data.
    if (data == nullptr || size < record_size) {
        // Absent data is logged as 0 bytes, whatever size the message reports.
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "message 0x%x: extra data of %d bytes, record needs %d\n",
                  msg.message, data != nullptr ? size : 0, record_size);
        return nullptr;
    }
    return data;
}

const char* sipua_phone_get_msg_text(const ORV_MsgQueueHelper::msgObject& msg) {
    const char* data = static_cast<const char*>(msgGetMessageExtraData(msg));
    const int size = msgGetMessageExtraSize(msg);
    // The size is tested before the search because a negative one cast to size_t would become a
    // huge length. The NUL may come before the end: five bytes "ab", NUL, "xy" are accepted and
    // read as "ab".
    if (data == nullptr || size <= 0 || std::memchr(data, '\0', static_cast<size_t>(size)) == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "message 0x%x: extra data is not a terminated text\n",
                  msg.message);
        return nullptr;
    }
    return data;
}

int sipua_phone_get_msg_fields(const ORV_MsgQueueHelper::msgObject& msg, int count, int field, const char** out) {
    // Absent data gives 0, a result of its own, so callers can tell a message sent without a
    // record from a malformed one, which gives -1.
    if (msgGetMessageExtraData(msg) == nullptr || msgGetMessageExtraSize(msg) <= 0) return 0;
    // Three fields of 64 bytes need 192 bytes here. Bytes beyond that are accepted and ignored.
    const char* data = static_cast<const char*>(sipua_phone_get_msg_record(msg, count * field));
    if (data == nullptr) return -1;
    for (int i = 0; i < count; ++i) {
        const char* text = data + static_cast<ptrdiff_t>(i) * field;
        // The search stays within the one field, so a text that fills its field is refused instead
        // of running on into the next.
        if (std::memchr(text, '\0', static_cast<size_t>(field)) == nullptr) {
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "message 0x%x: field %d of the record is not a terminated text\n",
                      msg.message, i);
            // Entries of out before the bad field are already set by now, so out must not be used
            // after -1.
            return -1;
        }
        // Points into the message's own extra data without a copy, so the texts last no longer
        // than that data.
        out[i] = text;
    }
    return 1;
}
