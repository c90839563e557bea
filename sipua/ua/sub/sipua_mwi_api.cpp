// Message waiting and the dial-tone pattern: SUBSCRIBE, failure answers, NOTIFY handlers and the
// message-summary reader.
#include "ua/sub/sipua_mwi_api.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "markupkit.h"
#include "msg/body.h"
#include "msg/records.h"
#include "msg/util.h"
#include "orv_profile.h"
#include "slog/slog.h"
#include "stack/api/ecore_subscribe.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"
#include "ua/sub/sipua_notify_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace {

// Turns message-waiting and dial-tone signalling into messages for the phone. A SUBSCRIBE is
// assembled from the current line context, and its failure answer either starts it again or drops
// the subscription. A NOTIFY body is copied into a terminated string, read by small helpers that
// pass a position along the text, and posted as one fixed-size record. The helpers use npos for
// "not found" and accept it as input, so a chain of reads stops quietly at the first missing
// piece. Nothing is kept here between calls; the settings come from the line context and the user
// ini file.
constexpr int kUriSize = 600;
// One byte of the 512 is kept for the NUL, so a line of up to 511 characters fits.
constexpr size_t kAccountLineLimit = sizeof(sipua_mwi_info_t::account) - 1;
constexpr const char* kUserIni = "/config/user/user.ini";

// The values are posted as they stand as the LPARAM of PHONE_MSG_UPDATE_DIAL_TONE, so renumbering
// them changes what the receiver of that message gets.
enum dial_tone_t : LPARAM { kStandardTone = 0, kSpecialConditionTone = 1, kMessageWaitingTone = 2 };

struct dial_tone_row_t {
    const char* pattern;
    dial_tone_t tone;
};

// Patterns are compared whole and without regard to case; one that is not listed here posts
// nothing.
constexpr dial_tone_row_t kDialTones[] = {
    {"standard-dial-tone", kStandardTone},
    {"special-condition-tone", kSpecialConditionTone},
    {"message-waiting-tone", kMessageWaitingTone},
};

// Only the subtype is compared, not the main type, so "plain" also admits a summary sent as
// ordinary text.
constexpr const char* kSummaryTypes[] = {"simple-message-summary", "simple-messages-summary", "plain"};

// Position of the label in the text from `from` on, without regard to case; npos when absent.
size_t find_label(const std::string& text, const char* label, size_t from = 0) {
    if (from >= text.size()) return std::string::npos;
    // The search starts at `from` but the result counts from the start of the text. It works on a
    // C string, so a label behind an embedded NUL is not found.
    const char* found = sipua_util_strcasestr(text.c_str() + from, label);
    return found != nullptr ? static_cast<size_t>(found - text.c_str()) : std::string::npos;
}

// Stops at CR and LF, so a value is never picked up from the following line. A position of npos
// comes back unchanged.
size_t skip_blanks(const std::string& text, size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    return at;
}

// A count at `at` (an optional sign, then digits) into *value, saturated to 0..INT32_MAX; the
// position after it, or npos when no number stands there.
size_t read_count(const std::string& text, size_t at, int32_t* value) {
    // With npos as `at` both bounds checks fail the same way and npos is returned, which lets
    // callers nest this with expect without testing in between.
    size_t digits = at;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
    // A digit must stand here before strtoll runs, because strtoll would otherwise skip blanks and
    // line ends and read a number from further on. The cast keeps bytes above 127 valid for
    // isdigit.
    if (digits >= text.size() || std::isdigit(static_cast<unsigned char>(text[digits])) == 0) return std::string::npos;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // taken for this number's.
    errno = 0;
    const long long number = std::strtoll(text.c_str() + at, &end, 10);
    // "3000000000" is stored as 2147483647 and "-5" as 0. A number too long even for long long is
    // decided by its sign alone.
    if (errno == ERANGE || number > INT32_MAX)
        *value = text[at] == '-' ? 0 : INT32_MAX;
    else
        *value = number < 0 ? 0 : static_cast<int32_t>(number);
    return static_cast<size_t>(end - text.c_str());
}

// A character expected at `at`; the position after it, npos otherwise.
size_t expect(const std::string& text, size_t at, char wanted) {
    // npos is tested first, so a failed read before this one carries through to the next.
    return at != std::string::npos && at < text.size() && text[at] == wanted ? at + 1 : std::string::npos;
}

// "new/old (urgent new/urgent old)" after a counts label; missing numbers stay 0.
void read_counts(const std::string& text, size_t at, sipua_mwi_info_t* info) {
    int32_t* const fields[] = {&info->new_messages, &info->old_messages, &info->new_urgent, &info->old_urgent};
    // For " 2/8 (0/1)" the blanks are skipped and 2 is read, then 8 behind the slash, then 0 and 1
    // inside the bracket. Blanks are allowed before the first number and before the bracket, not
    // around a slash: "2 / 8" stores only the 2.
    at = read_count(text, skip_blanks(text, at), fields[0]);
    at = read_count(text, expect(text, at, '/'), fields[1]);
    if (at == std::string::npos) return;
    at = read_count(text, expect(text, skip_blanks(text, at), '('), fields[2]);
    read_count(text, expect(text, at, '/'), fields[3]);
}

void read_waiting(const std::string& text, sipua_mwi_info_t* info) {
    static constexpr char kLabel[] = "Messages-Waiting:";
    // The search resumes one character past the start of the last hit, which guarantees progress.
    // When the label occurs several times, the last one with yes or no decides; other values
    // change nothing.
    for (size_t at = find_label(text, kLabel); at != std::string::npos; at = find_label(text, kLabel, at + 1)) {
        const size_t value = skip_blanks(text, at + sizeof kLabel - 1);
        // `value` may equal the text's length. The string's own NUL stands there, so the
        // comparison ends without reading past it.
        if (strncasecmp(text.c_str() + value, "yes", 3) == 0) {
            info->waiting = 1;
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "MWI Messages-Waiting: yes\n");
        } else if (strncasecmp(text.c_str() + value, "no", 2) == 0) {
            info->waiting = 0;
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "MWI Messages-Waiting: no\n");
        }
    }
}

// The Message-Account line from its label to its end (CR LF, LF or the end of the body); a line
// too long for the field is not taken.
void read_account(const std::string& text, sipua_mwi_info_t* info) {
    static constexpr char kLabel[] = "Message-Account:";
    for (size_t at = find_label(text, kLabel); at != std::string::npos; at = find_label(text, kLabel, at + 1)) {
        // The label is searched anywhere in the text, and the copied part runs from the label, not
        // from the start of its line.
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at && text[end - 1] == '\r') --end;
        // Skips only this occurrence: the search goes on, and of several lines that fit the last
        // one stays in the record.
        if (end - at > kAccountLineLimit) continue;
        std::memcpy(info->account, text.data() + at, end - at);
        info->account[end - at] = '\0';
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "MWI Messages-Account: %s\n", info->account);
    }
}

// The voice-mail number: the account's VoiceMail, else VoiceNumber<index> of [Message].
std::string voice_mail_number(const LineContext* line) {
    if (line->voice_mail[0] != '\0') return line->voice_mail;
    char key[32];
    // Line id 2 gives the key "VoiceNumber2".
    std::snprintf(key, sizeof key, "VoiceNumber%d", line->line_id);
    char value[256] = "";
    orvGetProfileString(kUserIni, "Message", key, value, sizeof value, "");
    return value;
}

// The To of the message-waiting SUBSCRIBE; empty when it cannot be built.
std::string mwi_target(const LineContext* line, const char* own) {
    // With the setting off the account subscribes to itself, so To and the registration URI are
    // the same text.
    if (line->subscribe_mwi_to_vm == 0) return own;
    const std::string number = voice_mail_number(line);
    if (number.empty()) return "";
    // A number that already holds '@' is taken as a complete address and used unchanged; a bare
    // one such as 500 is completed with the line's server host and port.
    if (number.find('@') != std::string::npos) return number;
    char uri[kUriSize];
    if (sipua_util_build_uri(nullptr, number.c_str(), line->server_host, line->server_port, nullptr,
                             line->address_family, 0, uri, sizeof uri) != 0)
        return "";
    return uri;
}

// Only the first ten characters count, since parameters may follow the state, as in
// "terminated;reason=timeout".
bool begins_terminated(const char* state) { return state != nullptr && strncasecmp(state, "terminated", 10) == 0; }

// The caller must have checked that the subtype is not NULL, as strcasecmp reads it directly.
bool summary_type(const core_content_type_t* type) {
    for (const char* name : kSummaryTypes)
        if (strcasecmp(type->subtype, name) == 0) return true;
    return false;
}

// The first body of the message as a terminated copy; false without one.
bool first_body(const core_message_t* message, std::string* text) {
    core_body_t* body = nullptr;
    // A negative length has to be refused here: cast to size_t below it would become a huge size.
    // A length of 0 passes and gives an empty text.
    if (core_message_get_body(message, 0, &body) < 0 || body == nullptr || body->body == nullptr || body->length < 0)
        return false;
    text->assign(body->body, static_cast<size_t>(body->length));
    return true;
}

std::string trimmed(const char* text) {
    std::string value = text != nullptr ? text : "";
    const size_t start = value.find_first_not_of(" \t\r\n");
    // A text of blanks alone ends here, so the search from the back on the next line is sure to
    // find a character.
    if (start == std::string::npos) return "";
    return value.substr(start, value.find_last_not_of(" \t\r\n") - start + 1);
}

}  // namespace

int sipua_mwi_subscribe(int expires) {
    const LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr) return CORE_UNDEFINED_ERROR;
    char own[kUriSize];
    if (sipua_reg_get_server_uri(line->server_index, own, sizeof own) != 0) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "build MWI uri err\n");
        return CORE_UNDEFINED_ERROR;
    }
    const std::string to = mwi_target(line, own);
    if (to.empty()) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "MWI build header fail\n");
        return CORE_UNDEFINED_ERROR;
    }
    return sipua_sub_subscribe(SIPUA_SUB_TYPE_MWI, to.c_str(), own, "message-summary", nullptr, expires, -1);
}

// A missing line context counts as "not enabled" and gives 0, whereas sipua_mwi_subscribe reports
// it as an error.
int sipua_mwi_subscribe_if_enabled() {
    const LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr || line->subscribe_mwi == 0) return 0;
    return sipua_mwi_subscribe(line->subscribe_mwi_expire);
}

int sipua_mwi_on_failure(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) return CORE_UNDEFINED_ERROR;
    const char* expires = sipua_util_get_header_value(event->request, "Expires");
    if (expires == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "MWI SUB expires null\n");
        return CORE_UNDEFINED_ERROR;
    }
    // A SUBSCRIBE with Expires 0 ends a subscription, so its failure must not start a new one.
    if (core_util_atoi(expires) == 0 || event->response == nullptr) return 0;
    const LineContext* line = sipua_reg_line_context_get();
    switch (event->response->status_code) {
        case 423: {
            // A negative value means there is no interval to retry with; the old subscription is
            // then left in place.
            const int again = sipua_sub_min_expires_retry(event);
            if (again < 0) return 0;
            // The old subscription is removed before the new SUBSCRIBE goes out, so the two do not
            // exist side by side.
            ecore_subscribe_remove(event->subscription_id);
            return sipua_mwi_subscribe(again);
        }
        case 481:
            ecore_subscribe_remove(event->subscription_id);
            // The grant is asked last because it records the time when it says yes; a line with
            // the feature off must not use it up. With a retry interval of 60 seconds, a second
            // 481 after 20 seconds removes the subscription and sends nothing.
            if (line != nullptr && line->subscribe_mwi != 0 && sipua_notify_grant_immediate_retry(event->request) == 1)
                return sipua_mwi_subscribe(line->subscribe_mwi_expire);
            return 0;
        default: return 0;
    }
}

int sipua_mwi_on_notify(ecore_event_t* event) {
    const LineContext* line = sipua_reg_line_context_get();
    // Tested before the event, so an inactive account returns 0 even for a NULL event.
    if (line == nullptr || line->active == 0) return 0;
    if (event == nullptr || event->request == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "mnh param err\n");
        return CORE_UNDEFINED_ERROR;
    }
    const int account = ecore_context_line_index();
    // With the setting on, the end of the subscription clears the indication: a count of 0 is
    // posted without a record and the body is not read. Otherwise a terminating NOTIFY is handled
    // like every other.
    if (line->mwi_parse_terminated == 1 &&
        begins_terminated(sipua_util_get_header_value(event->request, "Subscription-State"))) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "MWI SUB is terminated\n");
        sipua_phone_post_msg(PHONE_MSG_NEW_VOICE_MESSAGE, account, 0);
        return 0;
    }
    const core_content_type_t* type = event->request->content_type;
    if (type == nullptr || type->subtype == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "MWI content null\n");
        return CORE_UNDEFINED_ERROR;
    }
    std::string body;
    if (!summary_type(type) || !first_body(event->request, &body)) return 0;
    // Left uninitialised because sipua_mwi_parse clears it. Its result can be ignored: the text
    // and record are present and the size came from a non-negative int.
    sipua_mwi_info_t info;
    sipua_mwi_parse(body.data(), static_cast<int>(body.size()), &info);
    // The new-message count travels twice, as the LPARAM and inside the record.
    sipua_phone_post_msg_ex(PHONE_MSG_NEW_VOICE_MESSAGE, account, info.new_messages, SIPUA_MWI_INFO_SIZE, &info);
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "Normal: New (%d), Old (%d), Urgent: New %d, old %d\n",
              info.new_messages, info.old_messages, info.new_urgent, info.old_urgent);
    return 0;
}

int sipua_mwi_parse(const char* body, int length, sipua_mwi_info_t* info) {
    if (body == nullptr || info == nullptr || length < 0) return CORE_UNDEFINED_ERROR;
    std::memset(info, 0, sizeof *info);
    // A terminated copy: the body's own bytes need not end in NUL.
    const std::string text(body, static_cast<size_t>(length));
    read_waiting(text, info);
    read_account(text, info);
    // Whichever of the two labels stands first in the text supplies the counts, and the other is
    // not read, even when the first has no number behind it.
    const size_t voice = find_label(text, "voice-message:");
    const size_t mail = find_label(text, "Voicemail:");
    if (voice != std::string::npos && (mail == std::string::npos || voice < mail))
        read_counts(text, voice + std::strlen("voice-message:"), info);
    else if (mail != std::string::npos)
        read_counts(text, mail + std::strlen("Voicemail:"), info);
    // Makes sure "yes" is never shown with a count of 0: "Messages-Waiting: yes" with "0/3" gives
    // 1 new and 3 old. The reverse is not adjusted, so "no" with "2/0" keeps 2.
    if (info->waiting == 1 && info->new_messages == 0) info->new_messages = 1;
    return 0;
}

int sipua_dialtone_on_notify(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "Notify event is NULL!\n");
        return CORE_UNDEFINED_ERROR;
    }
    const core_content_type_t* type = event->request->content_type;
    if (type == nullptr || type->subtype == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "dtm content null\n");
        return CORE_UNDEFINED_ERROR;
    }
    std::string body;
    if (strcasecmp(type->subtype, "simservs+xml") != 0 || !first_body(event->request, &body)) return 0;
    xml_doc_t doc = xml_load_buffer(body.data(), body.size());
    // trimmed returns its own copy, so the pattern stays valid after the document is closed. It
    // also removes line breaks around the element's text, which would defeat the whole-string
    // comparison below.
    const std::string pattern =
        trimmed(xml_node_text(xml_node_child_by_name(xml_doc_child_by_name(doc, "dial-tone-management"),
                                                     "dial-tone-pattern")));
    xml_doc_close(doc);
    for (const dial_tone_row_t& row : kDialTones)
        if (strcasecmp(pattern.c_str(), row.pattern) == 0) {
            sipua_phone_post_msg(PHONE_MSG_UPDATE_DIAL_TONE, ecore_context_line_index(), row.tone);
            return 0;
        }
    return 0;
}
