// Shared call appearance: call-info subscription, appearance states on shared keys, line seizure,
// shared-line holds and the appearance Call-Info of call messages.
#include "ua/sub/sipua_sca_api.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "msg/header.h"
#include "msg/list.h"
#include "msg/media_type.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/records.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_subscribe.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"
#include "ua/call/sipua_call_api_control.h"
#include "ua/call/sipua_callinfo.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"
#include "ua/sub/sipua_bla_api.h"
#include "ua/sub/sipua_blf_api.h"
#include "ua/sub/sipua_notify_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace {

// Keeps the status bytes of the account's shared line keys in step with call-info NOTIFY requests,
// and seizes or releases an appearance through line-seize subscriptions. A NOTIFY enters at
// sipua_sca_on_notify, which writes the key table under the global lock and then posts the results
// to the phone application. Seize messages from the phone become SUBSCRIBE requests. A release
// that comes before its seize is answered is parked in the subscription's application_word and
// application_text, and sipua_sca_release_pending sends it later. The subscribe, key state and
// seize paths depend on the account's ShareLine value.
constexpr int kShareLineSca = 1;
constexpr int kShareLineBla = 2;
constexpr int kUriSize = 600;
constexpr int kTemporarilyUnavailable = 480;
constexpr int kIntervalTooBrief = 423;
constexpr const char* kIndex = "appearance-index";

struct state_word_t {
    const char* word;
    int state;
};

// Words are compared whole and without case, so "held" does not catch "held-private" and the order
// of the rows does not matter.
constexpr state_word_t kStateWords[] = {
    {"idle", SIPUA_SCA_IDLE},
    {"seized", SIPUA_SCA_SEIZED},
    {"progressing", SIPUA_SCA_PROGRESSING},
    {"alerting", SIPUA_SCA_ALERTING},
    {"active", SIPUA_SCA_ACTIVE},
    {"held", SIPUA_SCA_HELD},
    {"held-private", SIPUA_SCA_HELD_PRIVATE},
    {"bridge-active", SIPUA_SCA_BRIDGE_ACTIVE},
    {"bridge-held", SIPUA_SCA_BRIDGE_HELD},
};

// Without a line context the result is 0, which matches neither kind of shared line, so callers
// need no null check of their own.
int share_line() {
    const LineContext* line = sipua_util_line_context();
    return line != nullptr ? line->share_line : 0;
}

// The result points into the Call-Info record and lives no longer than its message. A missing
// record, a missing parameter and a parameter without a value give NULL alike.
const char* param_of(const core_call_info_t* info, const char* name) {
    core_uri_param_t* param = nullptr;
    if (info == nullptr || core_uri_param_get_by_name(&info->params, name, &param) < 0 || param == nullptr)
        return nullptr;
    return param->value;
}

// The first Call-Info of the message that carries an appearance-index parameter.
const core_call_info_t* appearance_call_info(const core_message_t* message) {
    if (message == nullptr) return nullptr;
    for (int i = 0; !core_list_eol(&message->call_info_list, i); ++i) {
        const core_call_info_t* info = core_list_get_as<core_call_info_t>(&message->call_info_list, i);
        // An entry whose index parameter has no value is passed over, so callers can read the
        // index from the returned record.
        if (param_of(info, kIndex) != nullptr) return info;
    }
    return nullptr;
}

// An appearance index as the target reads it: a decimal 32-bit number and nothing else.
bool parse_index(const char* text, int* index) {
    if (text == nullptr || text[0] == '\0') return false;
    // strtol reports overflow through errno but does not clear it, so an older error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The end check refuses trailing text: "3" gives 3, "3x" fails. The INT limits matter where
    // long has 64 bits, since 99999999999 fits there but not in an int. On failure *index keeps
    // its old value, which apply_call_info_headers relies on.
    if (errno != 0 || end == text || *end != '\0' || value < INT_MIN || value > INT_MAX) return false;
    *index = static_cast<int>(value);
    return true;
}

// The key table holds keys of several accounts and types, so both the account and the shared line
// type must match before a status byte may be written.
bool shared_key_of(const sipua_key_entry_t& entry, int account) {
    return entry.line == account && entry.type == SIPUA_SCA_KEY_TYPE;
}

// The key position of an appearance index, -1 (logged) outside the table. The caller holds the
// global lock.
int position_of(const sipua_key_table_t* table, int index) {
    // Indexes count from 1 and positions from 0. With 8 keys, index 8 gives position 7 and index 9
    // is logged. The test for at least 1 comes first because a negative index would turn into a
    // huge unsigned number.
    if (table != nullptr && index >= 1 && static_cast<unsigned>(index) <= table->count) return index - 1;
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "SCA appearance index %d out of range\n", index);
    return -1;
}

// Result 1 reports a seized appearance and 0 a failed one. The size includes the terminating null:
// index "3" makes 17 characters and 18 bytes.
void post_seize_result(LPARAM result, const char* index) {
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "line-seize appearance-index=[%s]\n", index);
    const std::string text = std::string(kIndex) + index;
    sipua_phone_post_msg_ex(PHONE_MSG_BLA_SEIZE_LINE, 0, result, static_cast<int>(text.size() + 1), text.c_str());
}

// Posts the seize of the first appearance Call-Info of the message; false when it has none.
bool post_seize_of(const core_message_t* message, LPARAM result) {
    const char* index = param_of(appearance_call_info(message), kIndex);
    if (index == nullptr) return false;
    post_seize_result(result, index);
    return true;
}

// A missing header value counts as different, so header lookups can be passed in unchecked.
bool equals(const char* value, const char* wanted) { return value != nullptr && std::strcmp(value, wanted) == 0; }

// A final response of any kind counts, refusals included. A provisional 1xx, or no transaction at
// all, leaves the subscription unanswered.
bool answered(const core_transaction_t* last) {
    return last != nullptr && last->last_response != nullptr && last->last_response->status_code >= 200;
}

// The in-dialog line-seize SUBSCRIBE with "Expires: 0" and the appearance's Call-Info.
int unsubscribe_seize_in_dialog(ecore_subscribe_t* subscription, const char* call_info) {
    // The subscription must have a dialog, since its id is read without a check; both callers test
    // for that first.
    const int dialog_id = subscription->dialogs->id;
    core_message_t* request = nullptr;
    if (ecore_subscribe_build_refresh_request(dialog_id, &request) != 0) return CORE_UNDEFINED_ERROR;
    int rc = core_message_replace_header(request, "Event", "line-seize");
    if (rc == 0 && call_info != nullptr && call_info[0] != '\0') rc = sipua_sca_add_call_info(request, call_info);
    if (rc == 0) rc = core_message_replace_header(request, "Expires", "0");
    // The first header that fails skips the later ines, and the request, still owned here, is
    // freed instead of going out incomplete.
    if (rc != 0) {
        core_message_free(request);
        return CORE_UNDEFINED_ERROR;
    }
    return ecore_subscribe_send_refresh_request(dialog_id, request);
}

// For a subscription that was answered but has no dialog, so that no in-dialog request can be
// built for it.
void unsubscribe_seize_with_credential(ecore_subscribe_t* subscription) {
    ecore_subscribe_send_unsubscribe_with_credential(subscription, nullptr, nullptr);
}

// A zero application_word is what makes sipua_sca_release_pending pass the subscription over, so
// clearing it keeps a release from going out twice.
void forget_pending_release(ecore_subscribe_t* subscription) {
    subscription->application_word = 0;
    subscription->application_text[0] = '\0';
}

// Goes through the live line-seize subscriptions. Unanswered ones get the release parked, answered
// ones without a dialog are unsubscribed with credentials, and the first answered one with a
// dialog is released in that dialog and ends the walk.
void release_seize(const char* call_info) {
    const core_message_t* request = nullptr;
    for (ecore_subscribe_t* s = sipua_sub_next_of_type(nullptr, SIPUA_SUB_TYPE_LINE_SEIZE, &request); s != nullptr;
         s = sipua_sub_next_of_type(s, SIPUA_SUB_TYPE_LINE_SEIZE, &request)) {
        // While the seize is still unanswered the release is only noted on the subscription;
        // sipua_sub_on_answered triggers the sending once the answer is there.
        if (!answered(ecore_find_last_out_subscribe(s, s->dialogs))) {
            s->application_word = 1;
            // An empty text stands for no Call-Info; unsubscribe_seize_in_dialog then leaves the
            // header out. Longer texts are cut to the size of the field.
            std::snprintf(s->application_text, sizeof s->application_text, "%s", call_info != nullptr ? call_info : "");
            continue;
        }
        const char* event = sipua_notify_get_event(request);
        if (equals(event, "line-seize") && s->dialogs == nullptr) {
            unsubscribe_seize_with_credential(s);
        } else if (equals(event, "line-seize")) {
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "UNSUB seize-line:%d\n", s->id);
            unsubscribe_seize_in_dialog(s, call_info);
            return;
        } else if (!equals(event, "call-info")) {
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "sslh request event null\n");
        }
    }
}

// The line-seize NOTIFY: the seize succeeded, unless a subscription of ours is ended by it.
int on_seize_notify(const ecore_event_t* event) {
    const core_message_t* notify = event->request;
    // The terminated check applies to a NOTIFY inside one of our subscriptions; one that arrives
    // outside a dialog goes straight on to the Call-Info.
    const bool inside = event->type == ECORE_SUBSCRIPTION_NOTIFY;
    if (inside && equals(sipua_util_get_header_value(notify, "Subscription-State"), "terminated")) return 0;
    // Once the NOTIFY has Call-Info entries it is the sole source of the index, even when none of
    // them carries one and nothing is posted.
    if (notify->call_info_list.count > 0) {
        post_seize_of(notify, 1);
        return 0;
    }
    // Without Call-Info in the NOTIFY the index comes from our own SUBSCRIBE requests, where
    // sipua_sub_subscribe put the phone's parameter text.
    const core_message_t* request = nullptr;
    for (ecore_subscribe_t* s = sipua_sub_next_of_type(nullptr, SIPUA_SUB_TYPE_LINE_SEIZE, &request); s != nullptr;
         s = sipua_sub_next_of_type(s, SIPUA_SUB_TYPE_LINE_SEIZE, &request))
        post_seize_of(request, 1);
    return 0;
}

// An active state whose text contains "expires=0" counts as ended too. Without a
// Subscription-State header the subscription counts as running.
bool subscription_ended(const core_message_t* notify) {
    const char* state = sipua_util_get_header_value(notify, "Subscription-State");
    return equals(state, "terminated") || (state != nullptr && std::strstr(state, "expires=0") != nullptr);
}

void apply_call_info_headers(const core_message_t* notify) {
    // Declared outside the loop, so an entry without appearance-state takes over the state of the
    // entry before it.
    int state = 0;
    for (int i = 0; !core_list_eol(&notify->call_info_list, i); ++i) {
        const core_call_info_t* info = core_list_get_as<core_call_info_t>(&notify->call_info_list, i);
        const char* index_text = param_of(info, kIndex);
        int index = 0;
        // A "*" index names no single key: the index stays 0, nothing is logged and no key is
        // written here. sipua_sca_on_notify has already set the account's shared keys to idle.
        if (index_text != nullptr && index_text[0] != '*' && (!parse_index(index_text, &index) || index < 1))
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "SCA appearance index %s out of range\n", index_text);
        if (index >= 1) {
            if (param_of(info, "appearance-state") != nullptr)
                state = sipua_sca_state_from_text(param_of(info, "appearance-state"));
            sipua_sca_set_state(index, state);
            const char* uri = param_of(info, "appearance-uri");
            if (uri != nullptr && uri[0] != '\0') sipua_sca_post_index_uri(index, uri);
        }
        // Posted after each entry, including a "*" entry, so the phone application also learns of
        // the reset to idle.
        sipua_blf_post_status_table();
    }
}

// The name-addr repairs for appearance URIs: a missing '>' appended, quotes (and a backslash
// before one) blanked.
std::string repaired_uri(const char* uri) {
    // Characters are blanked in place, which keeps the positions valid during the loop. For
    // example, "Bob" in quotes followed by <sip:101@h first gains the closing bracket, then both
    // quotes turn into spaces.
    std::string text = uri;
    if (text.find('<') != std::string::npos && text.find('>') == std::string::npos) text += '>';
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"') continue;
        text[i] = ' ';
        if (i > 0 && text[i - 1] == '\\') text[i - 1] = ' ';
    }
    return text;
}

// The account's private-hold flag; the worker's line context keeps it.
void set_private_hold(int on) {
    LineContext* line = sipua_reg_line_context_get();
    if (line != nullptr) line->sca_private_hold = on;
}

}  // namespace

int sipua_sca_subscribe(int type, int expires, const char* event, const char* call_info) {
    const LineContext* line = sipua_reg_line_context_get();
    char uri[kUriSize];
    if (line == nullptr || sipua_reg_get_server_uri(line->server_index, uri, sizeof uri) != 0) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "SCA build uri err\n");
        return CORE_UNDEFINED_ERROR;
    }
    // The last argument is a value that sipua_sub_subscribe stores for the ACD type alone, hence
    // -1 here.
    return sipua_sub_subscribe(type, uri, uri, event, call_info, expires, -1);
}

int sipua_sca_subscribe_call_info() {
    // A live subscription turns the call into a no-op that returns 0, so the re-subscription paths
    // may call this without checking first.
    if (share_line() != kShareLineSca || sipua_util_sub_type_exists(SIPUA_SUB_TYPE_SCA) == 1) return 0;
    return sipua_sca_subscribe(SIPUA_SUB_TYPE_SCA, sipua_line_blf_subscribe_period(), "call-info", nullptr);
}

int sipua_sca_state_from_text(const char* text) {
    if (text == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "Status string NULL!\n");
        return SIPUA_SCA_UNKNOWN;
    }
    for (const state_word_t& row : kStateWords)
        if (strcasecmp(text, row.word) == 0) return row.state;
    return SIPUA_SCA_IDLE;
}

// Index 3 becomes position 2 and touches that key alone, while -1 goes through the whole table. In
// both cases a key of another account or type keeps its status.
void sipua_sca_set_state(int index, int state) {
    PhoneContext* phone = sipua_phone_context_get();
    if (phone == nullptr) return;
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "SCA update: appearance_index=[%d] appearance_state=[%d]\n", index,
              state);
    // When the line is not of this shared kind the keys show unknown, whatever state the caller
    // asked for.
    const int value = share_line() == kShareLineSca ? state : SIPUA_SCA_UNKNOWN;
    const int account = ecore_context_line_index();
    sipua_util_global_lock(__FILE__, __LINE__);
    sipua_key_table_t* table = phone->key_table;
    // A value of -1 arises both for "every key" and for an index outside the table. The loop
    // condition tells them apart by looking at index again, so a bad index does not spread to the
    // other keys.
    const int only = index == -1 ? -1 : position_of(table, index);
    for (unsigned p = 0; table != nullptr && (index == -1 || only >= 0) && p < table->count; ++p) {
        if ((only >= 0 && static_cast<int>(p) != only) || !shared_key_of(table->entries[p], account)) continue;
        table->status.status[p] = static_cast<unsigned char>(value);
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "SCA update: status change [%d] to [%d]\n", static_cast<int>(p),
                  value);
    }
    sipua_util_global_unlock();
}

void sipua_sca_post_index_uri(int index, const char* uri) {
    PhoneContext* phone = sipua_phone_context_get();
    if (index < 0 || uri == nullptr || uri[0] == '\0' || phone == nullptr) return;
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "suii uri=%s\n", uri);
    const int account = ecore_context_line_index();
    // The lock covers just the table lookup. Position and key check are copied out, so parsing the
    // URI and posting run without holding it.
    sipua_util_global_lock(__FILE__, __LINE__);
    const sipua_key_table_t* table = phone->key_table;
    const int position = table != nullptr ? position_of(table, index) : -1;
    const bool shared = position >= 0 && shared_key_of(table->entries[position], account);
    sipua_util_global_unlock();
    if (!shared || share_line() != kShareLineSca) return;
    sipua_user_info_t party{};
    // The text is tried as received first; the repaired form is a second attempt, so well-formed
    // quoted names are not altered.
    if (sipua_callinfo_get_party(uri, &party) != 0 && sipua_callinfo_get_party(repaired_uri(uri).c_str(), &party) != 0)
        return;
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "suii displayname=%s username=%s\n", party.display_name, party.user);
    // The key is given as its position counted from 0, so appearance index 1 is posted as 0.
    sipua_phone_post_msg_ex(PHONE_MSG_BROADSOFT_SCA_INDEX_URI, static_cast<WPARAM>(position), 0, sizeof party, &party);
}

void sipua_sca_post_call_info(const core_message_t* notify) {
    if (notify == nullptr) return;
    std::string joined;
    for (int i = 0; !core_list_eol(&notify->call_info_list, i); ++i) {
        char* text = nullptr;
        // An entry that cannot be written as text is left out and the others are still joined. The
        // text is allocated by the message library and goes back through core_util_free.
        if (core_call_info_to_str(core_list_get_as<core_call_info_t>(&notify->call_info_list, i), &text) != 0) continue;
        joined += (joined.empty() ? "" : ",") + std::string(text);
        core_util_free(text);
    }
    if (joined.empty()) return;
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "post call info string:%s\n", joined.c_str());
    sipua_phone_post_msg_ex(PHONE_MSG_NEW_TYPE_SCA_CALL_INFO, static_cast<WPARAM>(ecore_context_line_index()), 0,
                            static_cast<int>(joined.size() + 1), joined.c_str());
}

int sipua_sca_on_notify(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) return 0;
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr || line->active == 0) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "SCA notify discard, acc disable\n");
        return 0;
    }
    const core_message_t* notify = event->request;
    const char* value = sipua_notify_get_event(notify);
    // Line-seize comes before the check for an ended subscription, because on_seize_notify judges
    // termination by its own rule and must not start a call-info subscription.
    if (value != nullptr && strcasecmp(value, "line-seize") == 0) return on_seize_notify(event);
    if (value == nullptr || strcasecmp(value, "call-info") != 0) return 0;
    // A NOTIFY that ends the call-info subscription leaves the key states alone and asks for a new
    // subscription instead.
    if (event->type == ECORE_SUBSCRIPTION_NOTIFY && subscription_ended(notify)) return sipua_sca_subscribe_call_info();
    // The reset must come before the entries are applied, or it would wipe them. A NOTIFY that
    // names just index 2 as active leaves shared key 1 idle (4) and key 2 active (8).
    sipua_sca_set_state(-1, SIPUA_SCA_IDLE);
    apply_call_info_headers(notify);
    sipua_sca_post_call_info(notify);
    return 0;
}

int sipua_sca_on_call_info_failure(ecore_event_t* event) {
    if (event == nullptr || event->response == nullptr || event->response->status_code != kIntervalTooBrief) return 0;
    // A negative result means the server asked for the interval already sent, or a retry was
    // granted shortly before; stopping here prevents an endless exchange of 423 answers.
    const int again = sipua_sub_min_expires_retry(event);
    if (again < 0) return 0;
    // sipua_sca_subscribe does not look for an existing subscription, so the refused one is
    // removed first to avoid two of the same type.
    ecore_subscribe_remove(event->subscription_id);
    return sipua_sca_subscribe(SIPUA_SUB_TYPE_SCA, again, "call-info", nullptr);
}

int sipua_sca_on_seize_failure(ecore_event_t* event) {
    if (event == nullptr || event->response == nullptr || event->response->status_code != kTemporarilyUnavailable)
        return 0;
    // The index is read from the failed SUBSCRIBE, not from the response, so it names the
    // appearance the phone asked for.
    const char* index = param_of(appearance_call_info(event->request), kIndex);
    if (index == nullptr) return 0;
    post_seize_result(0, index);
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "SCA Seize Line [%s] Fail\n", index);
    return 0;
}

void sipua_sca_release_pending() {
    const core_message_t* request = nullptr;
    for (ecore_subscribe_t* s = sipua_sub_next_of_type(nullptr, SIPUA_SUB_TYPE_LINE_SEIZE, &request); s != nullptr;
         s = sipua_sub_next_of_type(s, SIPUA_SUB_TYPE_LINE_SEIZE, &request)) {
        // A release waits for the answer to its own subscription.
        if (s->application_word == 0 || !answered(ecore_find_last_out_subscribe(s, s->dialogs))) continue;
        const char* event = sipua_notify_get_event(request);
        if (equals(event, "line-seize") && s->dialogs != nullptr) {
            // The text is copied because forget_pending_release empties the field it comes from.
            // Clearing before sending also means the release is not tried again if the send fails.
            const std::string call_info = s->application_text;
            forget_pending_release(s);
            unsubscribe_seize_in_dialog(s, call_info.c_str());
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "UNSUB seize-line %d\n", s->id);
            // One in-dialog release per call; a release parked on another subscription stays there
            // until a later call.
            return;
        }
        if (equals(event, "line-seize"))
            unsubscribe_seize_with_credential(s);
        else if (!equals(event, "call-info"))
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "request seize event null\n");
        forget_pending_release(s);
    }
}

int sipua_sca_on_seize_msg(ORV_MsgQueueHelper::msgObject& msg) {
    switch (share_line()) {
        case kShareLineSca: sipua_sca_seize(msg); break;
        case kShareLineBla: sipua_bla_seize(msg); break;
        default: break;
    }
    return 0;
}

int sipua_sca_seize(ORV_MsgQueueHelper::msgObject& msg) {
    const char* call_info = sipua_phone_get_msg_text(msg);
    // A missing text is logged but does not stop the seize or the release; the request then goes
    // without a Call-Info.
    if (call_info == nullptr) SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "sslh no appearanceIndex");
    if (share_line() != kShareLineSca) return 0;
    if (msg.lParam != 0)
        sipua_sca_subscribe(SIPUA_SUB_TYPE_LINE_SEIZE, SIPUA_SCA_SEIZE_EXPIRES, "line-seize", call_info);
    else
        release_seize(call_info);
    return 0;
}

int sipua_sca_on_public_hold_msg(ORV_MsgQueueHelper::msgObject& msg) {
    sipua_call_on_hold_msg(msg);
    if (share_line() == kShareLineBla) sipua_bla_set_seize_state(SIPUA_BLA_SEIZE_HELD);
    return 0;
}

// sipua_sca_private_hold reads the flag while the hold is being sent, so it has to be set before
// the call. Clearing it afterwards keeps the next public hold from passing as private.
int sipua_sca_on_private_hold_msg(ORV_MsgQueueHelper::msgObject& msg) {
    set_private_hold(1);
    sipua_call_on_hold_msg(msg);
    set_private_hold(0);
    return 0;
}

// The keys show unknown until a new NOTIFY arrives. Unsubscribing marks the old subscription as
// ended, and it has to come first because sipua_sca_subscribe_call_info does nothing while a live
// one exists.
int sipua_sca_on_resubscribe_msg(ORV_MsgQueueHelper::msgObject& /*msg*/) {
    sipua_sca_set_state(-1, SIPUA_SCA_UNKNOWN);
    sipua_blf_post_status_table();
    if (sipua_util_sub_type_exists(SIPUA_SUB_TYPE_SCA) == 1) sipua_sub_unsubscribe(SIPUA_SUB_TYPE_SCA, nullptr, -1);
    sipua_sca_subscribe_call_info();
    return 0;
}

int sipua_sca_add_call_info(core_message_t* message, const char* parameter) {
    const LineContext* line = sipua_util_line_context();
    if (message == nullptr || parameter == nullptr || line == nullptr) return CORE_UNDEFINED_ERROR;
    char text[kUriSize];
    // With server host "pbx" and parameter "appearance-index=2" the header reads
    // <sip:pbx>;appearance-index=2.
    std::snprintf(text, sizeof text, "<sip:%s>;%s", line->server_host, parameter);
    return core_message_set_call_info(message, text) == 0 ? 0 : CORE_UNDEFINED_ERROR;
}

int sipua_sca_private_hold() {
    const LineContext* line = sipua_util_line_context();
    return line != nullptr && line->sca_private_hold != 0 ? 1 : 0;
}

int sipua_sca_copy_call_info(ecore_call_t* call, ecore_dialog_t* dialog, core_message_t* message) {
    if (call == nullptr || message == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "scic param err\n");
        return CORE_UNDEFINED_ERROR;
    }
    if (share_line() != kShareLineSca) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "smic param err\n");
        return CORE_UNDEFINED_ERROR;
    }
    const core_transaction_t* invite = ecore_find_last_invite(call, dialog);
    // The appearance is taken from the last INVITE of the call, so the new message names the same
    // one. Without an INVITE or an index there the function fails and the message stays as it was.
    const core_call_info_t* info = appearance_call_info(invite != nullptr ? invite->orig_request : nullptr);
    core_call_info_t* copy = nullptr;
    if (info == nullptr || core_call_info_clone(info, &copy) != 0) return CORE_UNDEFINED_ERROR;
    // The list takes the copy over when the add succeeds; after a failure it still belongs here
    // and is freed.
    if (core_list_add(&message->call_info_list, copy, -1) < 0) {
        core_call_info_free(copy);
        return CORE_UNDEFINED_ERROR;
    }
    // The list was changed directly and not through a set function, so the message has to be
    // marked as changed here.
    core_message_mark_changed(message);
    return 0;
}
