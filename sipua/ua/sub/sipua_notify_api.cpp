// NOTIFY dispatch by event package, the small packages, the retry rule, sipfrag status, the
// outcomes of the phone's own NOTIFY requests and the key status table post.
#include "ua/sub/sipua_notify_api.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "msg/body.h"
#include "msg/header.h"
#include "msg/media_type.h"
#include "msg/message_copy.h"
#include "msg/records.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_message.h"
#include "stack/api/ecore_subscribe.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/engine/core_transaction.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_call_conf_api.h"
#include "ua/call/sipua_call_transfer.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"
#include "ua/services/sipua_misc.h"
#include "ua/sub/sipua_acd_api.h"
#include "ua/sub/sipua_bla_api.h"
#include "ua/sub/sipua_blf_api.h"
#include "ua/sub/sipua_featurekey_api.h"
#include "ua/sub/sipua_gcs_api.h"
#include "ua/sub/sipua_hoteling_api.h"
#include "ua/sub/sipua_mwi_api.h"
#include "ua/sub/sipua_sca_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace {

// Routes each incoming NOTIFY by its Event value to the module that serves it and handles the
// small packages itself. The value is matched against an ordered table that yields an id, and the
// id selects either a case in the dispatcher or an entry in a handler array. Requests outside a
// dialog pass a source check and a busy-lamp setting before they reach the same dispatcher. The
// retry functions share a small per-thread table of recent grants, which limits how often a
// subscription may be renewed at once. The rest reads sipfrag bodies, forwards outcomes of the
// phone's own NOTIFY requests and posts the key status table.
constexpr int kTerminated = 3;
constexpr int kNoReboot = 2;  // iNotifyReboot: resynchronisation requests are ignored
constexpr LPARAM kRebootFlag = 2;
// One day: longer waits asked for by a server are cut to this.
constexpr int kRetryLimitSeconds = 86400;
// Length of "SIP/2.0 200 ", the part of a status line before its reason phrase.
constexpr int kSipfragReasonOffset = 12;
constexpr int kSipfragCopyLimit = 512;
constexpr int kUriSize = 600;
// Number of subscriptions remembered per thread; a further one replaces the oldest grant.
constexpr int kRecentRetries = 16;

// kEquals accepts either word as the whole value, kContainsAll needs both somewhere in it, and
// kContainsAny needs one of them. A NULL second word is left out of the test.
enum match_kind_t { kEquals = 1, kContainsAll = 2, kContainsAny = 3 };

struct event_row_t {
    int id;
    int kind;
    const char* first;
    const char* second;  // NULL: none
};

// The first matching row wins, so order matters. "dialog" alone meets the first row, while
// "dialog;sla" equals neither of its words and falls through to the row for both. The bare
// "ua-profile" row must stay behind the two narrower ones, or it would take their requests.
constexpr event_row_t kEvents[] = {
    {SIPUA_NOTIFY_BLF, kEquals, "dialog", "presence"},
    {SIPUA_NOTIFY_BLF, kEquals, "-", nullptr},
    {SIPUA_NOTIFY_MWI, kEquals, "message-summary", nullptr},
    {SIPUA_NOTIFY_REG, kEquals, "reg", nullptr},
    {SIPUA_NOTIFY_SCA, kEquals, "call-info", "line-seize"},
    {SIPUA_NOTIFY_BLA, kContainsAll, "dialog", "sla"},
    {SIPUA_NOTIFY_USER_PROFILE, kContainsAll, "ua-profile", "profile-type=user"},
    {SIPUA_NOTIFY_DIAL_TONE, kContainsAll, "ua-profile", "effective-by=0"},
    {SIPUA_NOTIFY_PNP, kContainsAll, "ua-profile", nullptr},
    {SIPUA_NOTIFY_HOTDESK_XML, kContainsAny, "aastra-xml", "trelvik-xml"},
    {SIPUA_NOTIFY_FEATURE_KEY, kContainsAll, "as-feature-event", nullptr},
    {SIPUA_NOTIFY_CONFERENCE, kContainsAll, "conference", nullptr},
    {SIPUA_NOTIFY_ROAMING_CONTACTS, kContainsAll, "vnd-microsoft-roaming-contacts", nullptr},
    {SIPUA_NOTIFY_LED_CONTROL, kContainsAll, "led_control", nullptr},
    {SIPUA_NOTIFY_CALL_INVOKE, kContainsAll, "call_invoke", nullptr},
    {SIPUA_NOTIFY_REMOTE_ANSWER, kContainsAll, "answer=true", nullptr},
    {SIPUA_NOTIFY_ROAMING_SELF, kContainsAll, "vnd-microsoft-roaming-self", nullptr},
    {SIPUA_NOTIFY_HOTELING, kContainsAll, "x-broadworks-hoteling", nullptr},
    {SIPUA_NOTIFY_CALLPARK, kContainsAll, "x-broadworks-callpark", nullptr},
    {SIPUA_NOTIFY_CALL_CENTER, kContainsAll, "x-broadworks-call-center-status", nullptr},
    {SIPUA_NOTIFY_RESYNC, kContainsAny, "resync", "check-sync"},
    {SIPUA_NOTIFY_RESYNC, kContainsAny, "resubscribe-all", nullptr},
};

using notify_handler_fn = int (*)(ecore_event_t* event);

// Gives the call the signature of the handler table, with a fixed result of 0.
int pnp_notify(ecore_event_t* event) {
    sipua_misc_pnp_notify(event);
    return 0;
}

int hotdesk_notify(ecore_event_t* event) {
    sipua_misc_hotdesk_notify(event);
    return 0;
}

// Handlers of the ids served by a feature module; NULL: handled here or by nobody.
constexpr notify_handler_fn kFeatureOfId[] = {
    nullptr,  // busy-lamp field or ACD: chosen by the subscription
    sipua_mwi_on_notify,
    nullptr,  // reg: the registration
    sipua_sca_on_notify,
    sipua_bla_on_notify,
    sipua_gcs_on_notify,
    sipua_dialtone_on_notify,
    pnp_notify,
    hotdesk_notify,
    sipua_feature_key_on_notify,
    sipua_conf_on_notify,
    nullptr, nullptr, nullptr, nullptr, nullptr,
    sipua_hoteling_on_notify,
    sipua_callpark_on_notify,
    sipua_callcenter_on_notify,
    nullptr,
};
// The array is indexed by id, and SIPUA_NOTIFY_RESYNC has to remain the highest one. Only the
// number of entries is checked here: an id inserted in the middle needs its entry at the same
// position, or later ids reach the wrong handler.
static_assert(sizeof kFeatureOfId / sizeof kFeatureOfId[0] == SIPUA_NOTIFY_RESYNC + 1, "one entry per id");

// A plain substring test without regard to case, so a word also matches inside a longer one.
bool contains(const char* text, const char* word) { return sipua_util_strcasestr(text, word) != nullptr; }

// `value` must not be NULL; callers sort out a missing Event first.
bool row_matches(const event_row_t& row, const char* value) {
    switch (row.kind) {
        case kEquals:
            return strcasecmp(value, row.first) == 0 || (row.second != nullptr && strcasecmp(value, row.second) == 0);
        case kContainsAll: return contains(value, row.first) && (row.second == nullptr || contains(value, row.second));
        case kContainsAny: return contains(value, row.first) || (row.second != nullptr && contains(value, row.second));
        default: return false;
    }
}

// Being noreturn, it lets the callers use the request after their check without another branch.
// The line passed in is the caller's.
[[noreturn]] void no_request(unsigned line) { sipua_port_assert_fail("sipua_notify_api", line); }

// Packages that act on the phone (a NOTIFY without Event counts as message waiting): honoured
// out of dialog only from the account's servers. The plug-and-play NOTIFY that answers the
// phone's own SUBSCRIBE (its Call-ID and tag) is the one exception: the provisioning server is
// none of the account's servers.
bool acts_on_phone(const core_message_t* request, const char* value, int id) {
    // Matches the dispatcher, which hands a NOTIFY without Event to the message-waiting handler.
    if (value == nullptr) return true;
    switch (id) {
        case SIPUA_NOTIFY_MWI:
        case SIPUA_NOTIFY_USER_PROFILE:
        case SIPUA_NOTIFY_DIAL_TONE:
        case SIPUA_NOTIFY_HOTDESK_XML:
        case SIPUA_NOTIFY_LED_CONTROL:
        case SIPUA_NOTIFY_CALL_INVOKE:
        case SIPUA_NOTIFY_REMOTE_ANSWER:
        case SIPUA_NOTIFY_RESYNC: return true;
        case SIPUA_NOTIFY_PNP: return sipua_misc_pnp_answers_subscription(request) != 0;
        // Both call-info and line-seize carry this id, so the value itself has to tell them apart.
        case SIPUA_NOTIFY_SCA: return strcasecmp(value, "line-seize") == 0;
        default: return false;
    }
}

// Call-center agent subscriptions arrive under the same Event values as the busy-lamp field. The
// stored subscription decides when there is one; the type noted on the request covers a NOTIFY
// without a subscription id.
bool request_is_acd(const ecore_event_t* event) {
    return (event->subscription_id > 0 && sipua_acd_sub_is_acd(event->subscription_id) == 1) ||
           event->request->app_type == SIPUA_SUB_TYPE_ACD;
}

int dispatch_blf(ecore_event_t* event) {
    if (request_is_acd(event)) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "get notify msg for ACD\n");
        return sipua_acd_on_notify(event);
    }
    // The subscription state is processed before the body, and only the body's result is returned.
    sipua_blf_on_notify_state(event);
    return sipua_blf_on_notify_body(event);
}

// Gives 0 without a line context; users of the value raise it to at least 1 where a real pause is
// needed.
int fail_retry_interval() {
    const LineContext* line = sipua_reg_line_context_get();
    return line != nullptr ? line->sub_fail_retry_interval : 0;
}

// The limits are applied while the value is still a long, so a large number cannot wrap in the
// cast: 100000 becomes 86400 and -5 becomes 0.
int clamp_seconds(long seconds) {
    return static_cast<int>(std::min<long>(std::max<long>(seconds, 0), kRetryLimitSeconds));
}

// Immediate retries granted lately, by To URI and Event of the subscription.
struct recent_retry_t {
    std::string key;
    int granted_at;
};
// Each thread has its own table, so no lock is needed, and a grant made on one thread is unknown
// to the others.
thread_local recent_retry_t t_recent[kRecentRetries];

int post_text(MSGID id, WPARAM wparam, LPARAM lparam, const char* body, int length) {
    std::string text(body, static_cast<size_t>(length));
    // The size is one more than the text so that the terminating NUL is sent with it.
    return sipua_phone_post_msg_ex(id, wparam, lparam, length + 1, text.c_str());
}

// Only requests recognised as BLA reach the handler; the outcome of other NOTIFY requests is
// dropped with 0.
int notification_outcome(ecore_event_t* event, int (*handler)(ecore_event_t*)) {
    if (event == nullptr || event->request == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "NOTIFY Message is NULL!\n");
        return CORE_UNDEFINED_ERROR;
    }
    return sipua_bla_is_bla_message(event->request) == 1 ? handler(event) : 0;
}

}  // namespace

const char* sipua_notify_get_event(const core_message_t* message) {
    core_header_t* header = nullptr;
    if (message == nullptr) return nullptr;
    // "o" is the compact form of the Event header and is tried only when the long name is absent.
    if (core_message_get_header_by_name(message, "Event", 0, &header) < 0 &&
        core_message_get_header_by_name(message, "o", 0, &header) < 0)
        return nullptr;
    // The whole value is returned with its parameters, which the table and the reboot checks
    // search. It points into the message and must not be used after the message is freed.
    return header->value;
}

int sipua_notify_event_lookup(const char* event) {
    if (event == nullptr) return -1;
    for (const event_row_t& row : kEvents)
        if (row_matches(row, event)) {
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "sipua event:%s == %d\n", event, row.id);
            return row.id;
        }
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "sipua event:%s == -1\n", event);
    return -1;
}

int sipua_notify_dispatch(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) no_request(__LINE__);
    const char* value = sipua_notify_get_event(event->request);
    if (value == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "notify event null\n");
        return sipua_mwi_on_notify(event);
    }
    const int id = sipua_notify_event_lookup(value);
    switch (id) {
        // Has to be caught before the array access below, where -1 would lie outside the table.
        case -1: return 0;
        case SIPUA_NOTIFY_BLF: return dispatch_blf(event);
        case SIPUA_NOTIFY_REG: return sipua_reg_notify(event);
        case SIPUA_NOTIFY_LED_CONTROL: return sipua_pbx_control_notify(event, 0);
        case SIPUA_NOTIFY_CALL_INVOKE: return sipua_pbx_control_notify(event, 1);
        // Posts the same 0 that sipua_notify_call_control uses for "talk", but with no call id.
        case SIPUA_NOTIFY_REMOTE_ANSWER: sipua_phone_post_msg(PHONE_MSG_CLICK_TO_DIAL, 0, 0); return 0;
        case SIPUA_NOTIFY_RESYNC: return sipua_notify_check_sync(event);
        default: break;
    }
    // A NULL entry marks a package that is recognised and has no handler, such as the roaming
    // ones; it ends with 0 like an unknown one.
    const notify_handler_fn feature = kFeatureOfId[id];
    return feature != nullptr ? feature(event) : 0;
}

// Answers 1 to refuse and 0 to let the request go on. It works on the request and its transaction
// alone, before an event exists for it, using the same package test as sipua_notify_out_of_dialog.
int sipua_notify_refused_out_of_dialog(const core_message_t* request, const core_transaction_t* transaction) {
    if (request == nullptr) return 0;
    const char* value = sipua_notify_get_event(request);
    if (!acts_on_phone(request, value, sipua_notify_event_lookup(value))) return 0;
    return sipua_util_transaction_from_server(transaction) == 1 ? 0 : 1;
}

int sipua_notify_out_of_dialog(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) no_request(__LINE__);
    const char* value = sipua_notify_get_event(event->request);
    const int id = sipua_notify_event_lookup(value);
    if (acts_on_phone(event->request, value, id) && sipua_util_source_is_server(event) != 1) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "notify %s from no server discarded\n",
                  value != nullptr ? value : "(no event)");
        return 0;
    }
    // Agent notifications share this id and are told apart only in dispatch_blf, so the setting
    // discards them as well.
    if (id == SIPUA_NOTIFY_BLF && sipua_cfg_get_out_dialog_blf() == 0) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "notify discard\n");
        return 0;
    }
    return sipua_notify_dispatch(event);
}

int sipua_notify_call_control(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) no_request(__LINE__);
    const char* value = sipua_notify_get_event(event->request);
    if (value == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "nich event null\n");
        return 0;
    }
    // The 200 goes out before the action, so the server gets its answer whether or not the value
    // is one of the known controls. A request without Event has already returned and is not
    // answered here.
    sipua_call_answer_request(event->transaction_id, 200);
    // Tested before the controls, so a value that also contains one of their words still goes to
    // the transfer code.
    if (contains(value, "refer")) return sipua_transfer_on_notify(event);
    constexpr const char* kControls[] = {"talk", "hold", "conference"};
    // The position in the list is the number posted: talk 0, hold 1, conference 2. The first word
    // found ends the search, so one NOTIFY posts at most one message.
    for (LPARAM control = 0; control < 3; ++control)
        if (contains(value, kControls[control])) {
            sipua_phone_post_msg(PHONE_MSG_CLICK_TO_DIAL, event->call_id, control);
            break;
        }
    return 0;
}

int sipua_notify_check_sync(ecore_event_t* event) {
    const PhoneContext* phone = sipua_phone_context_get();
    const int notify_reboot = phone != nullptr ? static_cast<int>(phone->notify_reboot) : 0;
    // The setting that ignores resynchronisation gives the same error result as a missing request.
    // Without a phone context the setting counts as 0.
    if (notify_reboot == kNoReboot || event == nullptr || event->request == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "nsh param err\n");
        return CORE_UNDEFINED_ERROR;
    }
    const char* found = sipua_notify_get_event(event->request);
    const char* value = found != nullptr ? found : "";
    if (contains(value, "resync") || contains(value, "check-sync")) {
        // An explicit parameter outweighs the setting. "check-sync" posts 0 under setting 0 and
        // the flag 2 under setting 1; adding "reboot=false" gives 0 under both, and "reboot=true"
        // gives 2 under both.
        const bool reboot = contains(value, "reboot=true") || (notify_reboot == 1 && !contains(value, "reboot=false"));
        sipua_phone_post_msg(BROAD_MSG_UPDATE_CONFIG, 0, reboot ? kRebootFlag : 0);
    } else if (contains(value, "resubscribe-all")) {
        // Here only the parameter counts: without "reboot=true" the subscriptions are renewed,
        // even when the setting asks for a reboot on resynchronisation.
        if (contains(value, "reboot=true")) {
            sipua_phone_post_msg(BROAD_MSG_SPHONE_REBOOT, 0, 0);
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "event=%s, now reboot the phone\n", value);
        } else {
            sipua_sub_resubscribe_all(event);
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "event=%s, RESUB all\n", value);
        }
    }
    return 0;
}

// `mode` is passed on as the LPARAM and tells the receiver which package came in: 0 for
// led_control, 1 for call_invoke.
int sipua_pbx_control_notify(ecore_event_t* event, int mode) {
    if (event == nullptr || event->request == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "tpbsu param err\n");
        return CORE_UNDEFINED_ERROR;
    }
    const core_content_type_t* type = event->request->content_type;
    if (type == nullptr || type->type == nullptr || type->subtype == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "tpbsu content null\n");
        return CORE_UNDEFINED_ERROR;
    }
    core_body_t* body = nullptr;
    // Another content type or a missing body is no error: it returns 0 and posts nothing.
    if (strcasecmp(type->type, "message") != 0 || strcasecmp(type->subtype, "control") != 0 ||
        core_message_get_body(event->request, 0, &body) < 0 || body == nullptr || body->body == nullptr)
        return 0;
    post_text(PHONE_MSG_BRANNOC_PBX_CONTROL_REQUEST, ecore_context_line_index(), mode, body->body, body->length);
    return 0;
}

// The counterpart of sipua_pbx_control_notify: text from the phone leaves as a message/control
// NOTIFY. The result is 1 on every path, so a failure shows only in the log.
int sipua_pbx_send_button_status(ORV_MsgQueueHelper::msgObject& msg) {
    const char* text = sipua_phone_get_msg_text(msg);
    const LineContext* line = sipua_reg_line_context_get();
    if (text == nullptr || line == nullptr) return 1;
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "tpbsu msg:%s\n", text);
    char aor[kUriSize];
    core_message_t* request = nullptr;
    // The account's own URI serves as both addresses handed to the request builder.
    if (sipua_reg_get_account_uri(line, aor, sizeof aor) != 0 ||
        ecore_message_build_request(&request, "NOTIFY", aor, aor, nullptr) != 0) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "tpbsu build fail\n");
        return 1;
    }
    if (core_message_set_header(request, "Event", "button_control") != 0 ||
        core_message_set_content_type(request, "message/control") != 0 ||
        core_message_set_body(request, text, static_cast<int>(std::strlen(text))) != 0) {
        // Until it is handed over for sending, the request belongs to this function and has to be
        // freed when a header or the body cannot be set.
        core_message_free(request);
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "tpbsu build fail\n");
        return 1;
    }
    ecore_message_send_request(request);
    return 1;
}

// Says yes at most once per window for the same To and Event, and a yes is recorded at once, so
// call it only when a SUBSCRIBE will really follow. With an interval of 30, a grant at second 100
// refuses 120 and allows 130.
int sipua_notify_grant_immediate_retry(const core_message_t* message) {
    if (message == nullptr) return 0;
    const int interval = fail_retry_interval();
    char to[kUriSize] = "";
    if (message->to != nullptr && message->to->url != nullptr) sipua_reg_get_aor_uri(message->to->url, to, sizeof to);
    const char* event = sipua_notify_get_event(message);
    // The separator keeps the two parts distinct and also makes the key non-empty, so it cannot be
    // confused with an unused slot.
    const std::string key = std::string(to) + "|" + (event != nullptr ? event : "");
    const int now = ecore_now_seconds();
    // An interval of 0 would grant every request; a window of 1 still holds back repeats within
    // the same second.
    const int window = std::max(interval, 1);
    recent_retry_t* oldest = &t_recent[0];
    for (recent_retry_t& entry : t_recent) {
        if (!entry.key.empty() && entry.key == key) {
            // A refusal leaves the time as it is, so repeated attempts do not push the next grant
            // further away.
            if (now - entry.granted_at < window) return 0;
            entry.granted_at = now;
            return 1;
        }
        // Picks the slot for a new key during the same pass: an unused one if there is one, else
        // the one granted longest ago.
        if (entry.key.empty() || entry.granted_at < oldest->granted_at) oldest = &entry;
    }
    *oldest = {key, now};
    return 1;
}

// Clears the table of the calling thread only.
void sipua_notify_forget_immediate_retries() {
    for (recent_retry_t& entry : t_recent) entry = {};
}

void sipua_notify_get_retry(const ecore_event_t* event, int* retry, int* seconds) {
    // Both outputs are left untouched unless the subscription was terminated and the state header
    // is present, so the caller must set them beforehand.
    if (event == nullptr || event->request == nullptr || event->subscription_state != kTerminated) return;
    const char* state = sipua_util_get_header_value(event->request, "Subscription-State");
    if (state == nullptr) return;
    const int interval = fail_retry_interval();
    *retry = 0;
    long value = -1;
    char parameter[16];
    // The Retry-After header comes before the retry-after parameter of Subscription-State, which
    // is read only when the header is absent.
    const char* header = sipua_util_get_header_value(event->request, "Retry-After");
    if (header != nullptr)
        value = std::strtol(header, nullptr, 10);
    else if (sipua_util_get_param_value(state, "retry-after", parameter, sizeof parameter) == 0)
        value = std::strtol(parameter, nullptr, 10);
    // A header counts as given whatever it holds; text without a number reads as 0. A parameter
    // counts only when it is not negative.
    const bool given = header != nullptr || value >= 0;
    if (!given) *retry = -1;
    long wait = given ? value : interval;
    switch (event->reason) {
        case ECORE_REASON_PROBATION:
        case ECORE_REASON_INVARIANT: *retry = given ? 1 : 0; break;
        case ECORE_REASON_REJECTED:
        case ECORE_REASON_NORESOURCE:
        case ECORE_REASON_DEACTIVATED:
        case ECORE_REASON_TIMEOUT: *retry = 0; break;
        case ECORE_REASON_GIVEUP:
            *retry = 1;
            // This reason without a time means trying again now, subject to the limit below. With
            // an interval of 60, the first such NOTIFY yields 0 seconds and a second one inside
            // the window yields 60.
            if (!given) wait = 0;
            break;
        default: *retry = 1; break;
    }
    // Reached by a negative header value, which is replaced by the configured interval.
    if (wait < 0) wait = interval;
    // A server that ends subscriptions at once must not get a SUBSCRIBE storm.
    if (*retry == 1 && wait == 0 && sipua_notify_grant_immediate_retry(event->request) == 0) wait = std::max(interval, 1);
    *seconds = clamp_seconds(wait);
}

int sipua_notify_sipfrag_status(const core_message_t* message, char* reason, int size) {
    // Cleared first, so the caller gets an empty reason on every early return.
    if (reason != nullptr && size > 0) reason[0] = '\0';
    core_body_t* body = nullptr;
    if (message == nullptr || core_message_get_body(message, 0, &body) < 0 || body == nullptr || body->body == nullptr)
        return -1;
    // The length is held between 0 and 512, enough for the status line and a bound on what is
    // copied. The copy gives sscanf the NUL it needs.
    const std::string text(body->body, static_cast<size_t>(std::min(std::max(body->length, 0), kSipfragCopyLimit)));
    int status = -1;
    // Skips everything up to the first blank and reads the number behind it: "SIP/2.0 180 Ringing"
    // gives 180. The skipped part is not counted, so 1 means that the number was read.
    if (std::sscanf(text.c_str(), "%*[^ ]%d", &status) != 1) status = -1;
    // The text must be longer than the offset for a reason to exist. This does not depend on the
    // status having been read.
    if (reason != nullptr && size > 0 && text.size() > static_cast<size_t>(kSipfragReasonOffset)) {
        const std::string rest = text.substr(kSipfragReasonOffset);
        // The reason ends at the first CR or LF. When there is none, the cast yields -1, which
        // printf takes as no precision, and the rest is copied as far as the buffer allows.
        std::snprintf(reason, static_cast<size_t>(size), "%.*s", static_cast<int>(rest.find_first_of("\r\n")),
                      rest.c_str());
    }
    return status;
}

int sipua_notification_on_answered(ecore_event_t* event) {
    return notification_outcome(event, sipua_bla_on_notify_answered);
}

int sipua_notification_on_failure(ecore_event_t* event) {
    return notification_outcome(event, sipua_bla_on_notify_failed);
}

int sipua_blf_post_status_table() {
    PhoneContext* phone = sipua_phone_context_get();
    if (phone == nullptr) return CORE_UNDEFINED_ERROR;
    sipua_key_status_table copy{};
    // The table is copied under the global lock and posted after it is released, so the lock is
    // not held during the post and the receiver gets one consistent state.
    sipua_util_global_lock(__FILE__, __LINE__);
    const bool present = phone->key_table != nullptr;
    if (present) copy = phone->key_table->status;
    sipua_util_global_unlock();
    // Judged from the flag taken under the lock; reading the pointer again here could see a
    // different value.
    if (!present) return CORE_UNDEFINED_ERROR;
    sipua_phone_post_msg_ex(PHONE_MSG_BLF_STATUS_UPDATE, 0, 0, SIPUA_KEY_STATUS_TABLE_SIZE, &copy);
    return 0;
}
