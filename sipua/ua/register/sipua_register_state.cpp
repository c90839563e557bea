// Line states of an account: the report to every process, the failure text, the query answer.
#include <cstdio>
#include <cstring>

#include "msg/records.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"
#include "ua/services/sipua_misc.h"

namespace {

// The phone application reads the failure text into a buffer of 300 bytes.
constexpr std::size_t kFailTextLimit = 299;

struct line_state_name_t {
    int value;
    const char* name;
};
// Scanned from the top by sipua_reg_line_state_name; a state without a row here is logged as
// "UNKNOWN".
constexpr line_state_name_t kLineStateNames[] = {
    {LS_UNKNOW, "LS_UNKNOW"},
    {LS_DISABLE, "LS_DISABLE"},
    {LS_REGISTERING, "LS_REGISTERING"},
    {LS_REGISTERED, "LS_REGISTERED"},
    {LS_REGISTER_FAIL, "LS_REGISTER_FAIL"},
    {LS_BE_UNREGISTERED, "LS_BE_UNREGISTERED"},
    {LS_SYSTEM_DEFAULT_ACCOUNT, "LS_SYSTEM_DEFAULT_ACCOUNT"},
    {LS_INEXISTENCE, "LS_INEXISTENCE"},
    {LS_UNREGISTERING, "LS_UNREGISTERING"},
    {LS_EXIT, "LS_EXIT"},
    {LS_REGISTERED_ON_BOOT, "LS_REGISTERED_ON_BOOT"},
};

// Walks the context's whole registration list and stops at the first registered entry. An empty
// list gives false. sipua_reg_report_line_state uses the result to judge the account as a whole
// rather than a single server.
bool some_server_registered() {
    for (const ecore_reg_t* reg = ecore_context_get()->registrations; reg != nullptr; reg = reg->next)
        if (reg->state == ECORE_REG_REGISTERED) return true;
    return false;
}

// Length of the UTF-8 sequence that starts with the byte (1 for anything else).
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xf0 && lead < 0xf8) return 4;
    if (lead >= 0xe0) return 3;
    if (lead >= 0xc0) return 2;
    // ASCII and stray continuation bytes (below 0xc0) are stepped over one at a time.
    return 1;
}

// Appends the reason escaped, whole escapes and characters only, while the text stays within
// `room` bytes.
std::size_t append_escaped(char* out, std::size_t room, const char* reason) {
    std::size_t written = 0;
    for (const char* p = reason; *p != '\0';) {
        const char* escape = sipua_util_xml_entity(*p);
        // The size in the output: the full escape, or the bytes of one character. strnlen stops at
        // the terminator, so a character cut short at the end of the reason is not read past its
        // end.
        const std::size_t take = escape != nullptr ? std::strlen(escape)
                                                   : strnlen(p, sequence_length(static_cast<unsigned char>(*p)));
        // Stopping before the piece is copied keeps escapes and characters whole: with 3 bytes
        // left, a 5-byte escape ends the text and the 3 bytes stay unused.
        if (written + take > room) break;
        std::memcpy(out + written, escape != nullptr ? escape : p, take);
        written += take;
        // An escape replaces a single source byte, however long it is in the output, so the source
        // moves by 1 there and by the character's own length otherwise.
        p += escape != nullptr ? 1 : take;
    }
    return written;
}

// The text is posted with length + 1 bytes so that its terminator travels along. Without a text
// the length is ignored and the plain message form is used.
void broadcast_line_state(int account, int state, const char* text, int length) {
    if (text != nullptr)
        msgBroadpostThreadMsgEx(BROAD_MSG_LINE_STATE_CHANGE, account, state, length + 1, text);
    else
        msgBroadpostThreadMsg(BROAD_MSG_LINE_STATE_CHANGE, account, state);
}

// The failure text of the query: the last answer of server 0's failed registration.
int query_fail_text(char* out, std::size_t size) {
    const core_message_t* answer = nullptr;
    // The loop does not stop at a match, so with several matching entries the last one in the list
    // decides. Its last_response may itself be null, which leads to the 408 text as well.
    for (const ecore_reg_t* reg = ecore_context_get()->registrations; reg != nullptr; reg = reg->next)
        if (reg->server_index == 0 && reg->state == ECORE_REG_FAILED && reg->last_transaction != nullptr)
            answer = reg->last_transaction->last_response;
    if (answer == nullptr) return sipua_reg_format_fail_text(408, "Request Timeout", out, size);
    // The empty string stands in for a missing phrase because a null reason would make the
    // formatter leave out the status code.
    return sipua_reg_format_fail_text(answer->status_code, answer->reason_phrase != nullptr ? answer->reason_phrase : "",
                                      out, size);
}

}  // namespace

const char* sipua_reg_line_state_name(int state) {
    for (const line_state_name_t& row : kLineStateNames)
        if (row.value == state) return row.name;
    return "UNKNOWN";
}

// Builds the element in a local buffer of 300 bytes, then copies it out and returns its length
// without the terminator. A non-null reason, even an empty one, gives the full element; a null
// reason gives an element with empty attributes for failid -1 and an empty text for other ids.
int sipua_reg_format_fail_text(int failid, const char* reason, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return 0;
    char text[kFailTextLimit + 1];
    std::size_t length = 0;
    if (reason != nullptr) {
        const int head = std::snprintf(text, sizeof text, "<info failid=\"%d\" failreason=\"", failid);
        static constexpr char kTail[] = "\"/>";
        // The room left for the reason once head and tail are reserved, so the closing characters
        // fit. For failid 408 the head takes 31 bytes and the tail 3, which leaves 299 - 31 - 3 =
        // 265 bytes.
        const std::size_t room = kFailTextLimit - static_cast<std::size_t>(head) - (sizeof kTail - 1);
        length = static_cast<std::size_t>(head) + append_escaped(text + head, room, reason);
        // sizeof kTail counts the terminator too, so this copy also ends the string; the length
        // below grows by the visible part only.
        std::memcpy(text + length, kTail, sizeof kTail);
        length += sizeof kTail - 1;
    } else if (failid == -1) {
        length = static_cast<std::size_t>(std::snprintf(text, sizeof text, "<info failid=\"\" failreason=\"\"/>"));
    } else {
        text[0] = '\0';
    }
    // A smaller caller buffer receives the first size - 1 bytes. The callers in this file pass 300
    // bytes, which hold the longest text.
    if (length >= size) length = size - 1;
    std::memcpy(out, text, length);
    out[length] = '\0';
    return static_cast<int>(length);
}

// Filters a state change, broadcasts it and stores it in the line context. A dropped report leaves
// the stored state as it was, so the same state can be reported again later.
void sipua_reg_report_line_state(int state, int failid, const char* reason) {
    LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr || line->line_state == state) return;
    const bool registered = some_server_registered();
    // With several servers the account counts as registered while at least one of them is. A
    // success needs such an entry, and a retry or failure at one server stays hidden while another
    // still holds.
    if (state == LS_REGISTERED && !registered) return;
    if ((state == LS_REGISTERING || state == LS_REGISTER_FAIL) && registered) return;
    SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "reg status changed to  [(%s) -- (%d)], reason=[%s]\n",
              sipua_reg_line_state_name(state), state, reason != nullptr ? reason : "NULL");
    if (state == LS_REGISTER_FAIL) {
        char text[kFailTextLimit + 1];
        const int length = sipua_reg_format_fail_text(failid, reason, text, sizeof text);
        // With direct_ip set nothing is broadcast, yet the new state is still stored at the end,
        // so queries see it.
        if (line->direct_ip == 0) broadcast_line_state(line->line_id, state, text, length);
    } else if (line->direct_ip == 0) {
        // The boot state is an extra message sent ahead of the ordinary LS_REGISTERED one. It is
        // not stored: line_state becomes LS_REGISTERED.
        if (line->power_on_registration != 0 && state == LS_REGISTERED) {
            SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "reg ok when power on\n");
            broadcast_line_state(line->line_id, LS_REGISTERED_ON_BOOT, nullptr, 0);
        }
        broadcast_line_state(line->line_id, state, nullptr, 0);
    }
    line->line_state = state;
}

// Returns 0 for an active account even when the report itself is dropped, for instance because
// another server is still registered or the failure was already reported.
int sipua_reg_report_fail(int failid, const char* reason) {
    SLOG_LINE(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE, "reg fail,need re-register\n");
    const LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr || line->active == 0) return CORE_UNDEFINED_ERROR;
    sipua_reg_report_line_state(LS_REGISTER_FAIL, failid, reason);
    return 0;
}

// Answers with the stored state, without the filters of a report. A message that names a queue is
// answered to that queue alone; one without a name leads to a broadcast. Every path returns -1.
int sipua_reg_on_query_line_state(ORV_MsgQueueHelper::msgObject& msg) {
    const LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr) return -1;
    const int state = line->line_state;
    char text[kFailTextLimit + 1];
    // The -1 marks a state without failure text; a formatted text has a length of 0 or more, so
    // the sign alone decides whether a text is sent.
    const int length = state == LS_REGISTER_FAIL ? query_fail_text(text, sizeof text) : -1;
    const char* const fail_text = length >= 0 ? text : nullptr;

    const char* name = msgGetMessageExtraSize(msg) > 0 ? sipua_phone_get_msg_text(msg) : nullptr;
    if (name != nullptr && name[0] != '\0') {
        const HTHREAD queue = msgGetThreadByName(name);
        // A name that matches no queue gets no state message and no broadcast in its place; the
        // feature key result below is still posted when registered.
        if (queue != 0) {
            if (fail_text != nullptr)
                msgPostMsgToThreadEx(queue, BROAD_MSG_LINE_STATE_CHANGE, line->line_id, state, length + 1, fail_text);
            else
                msgPostMsgToThread(queue, BROAD_MSG_LINE_STATE_CHANGE, line->line_id, state);
        }
    } else {
        broadcast_line_state(line->line_id, state, fail_text, length);
        // Only the broadcast answer also passes on the current server host, posted with its
        // terminator.
        if (state == LS_REGISTERED)
            sipua_phone_post_msg_ex(PHONE_MSG_CHANGE_TO_BAK_SIP_SERVER, line->line_id, 0,
                                    static_cast<int>(std::strlen(line->server_host)) + 1,
                                    line->server_host);
    }
    // Sent for named and unnamed queries alike, as long as the account is registered.
    if (state == LS_REGISTERED)
        sipua_phone_post_msg(PHONE_MSG_FEATURE_KEY_SUBSCRIBE_RESULT, line->line_id, line->feature_key_sub_result);
    return -1;
}
