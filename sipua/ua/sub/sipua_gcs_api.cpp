// The user-profile subscription: SUBSCRIBE, SIP_MSG_GCS_SUBSCRIBE, failure answer and NOTIFY.
#include "ua/sub/sipua_gcs_api.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "msg/body.h"
#include "msg/records.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"
#include "ua/services/sipua_misc.h"
#include "ua/sub/sipua_sub_api.h"

namespace {

constexpr int kUriSize = 600;
constexpr int kUserSize = 100;
constexpr int kDefaultExpires = 3600;
constexpr const char* kEvent = "ua-profile;profile-type=user";

// The user part of a target text: of the URI when it has an at sign ("sip:" added when it does
// not parse without), else the text itself.
std::string user_part(const char* target) {
    // A bare text such as "2001" comes back unchanged. A text with an at sign is parsed as it
    // stands first, because it may already carry a scheme, and gets "sip:" in front only when that
    // yields no user. "sip:2001@pbx" and "2001@pbx" thus both give "2001".
    if (std::strchr(target, '@') == nullptr) return target;
    char user[kUserSize];
    if (sipua_misc_uri_get_user(target, user, sizeof user) == 0 && user[0] != '\0') return user;
    const std::string with_scheme = std::string("sip:") + target;
    sipua_misc_uri_get_user(with_scheme.c_str(), user, sizeof user);
    return user;
}

// The request-URI text of a target.
std::string target_uri(const char* target, const LineContext* line) {
    char uri[kUriSize];
    // Case is ignored when looking for the scheme, so a full URI passes through untouched and
    // "2001@pbx" becomes "sip:2001@pbx".
    if (std::strchr(target, '@') != nullptr) {
        if (sipua_util_strcasestr(target, "sip:") != nullptr) return target;
        std::snprintf(uri, sizeof uri, "sip:%s", target);
    } else if (line->server_port == 5060 || line->server_port == 5061) {
        // The two usual SIP ports are left out of the URI; any other is written. "2001" with
        // server "pbx" gives "sip:2001@pbx" on port 5060 and "sip:2001@pbx:5070" on port 5070.
        std::snprintf(uri, sizeof uri, "sip:%s@%s", target, line->server_host);
    } else {
        std::snprintf(uri, sizeof uri, "sip:%s@%s:%d", target, line->server_host, line->server_port);
    }
    return uri;
}

// Cuts text that is too long and always terminates the field. The length is passed in, so the
// source needs no NUL of its own. The size must be at least 1, since size - 1 would wrap at 0. A
// 2000-byte body in a 1024-byte field keeps its first 1023 bytes.
void copy_bounded(char* field, size_t size, const char* text, size_t length) {
    const size_t count = std::min(length, size - 1);
    std::memcpy(field, text, count);
    field[count] = '\0';
}

}  // namespace

// The common end of three paths: the own address, the phone application's message and the retry
// after 423. The target is checked before the account's state, so a missing target gives -2 even
// when the account is not registered.
int sipua_gcs_subscribe(const char* target, int expires) {
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr || target == nullptr || target[0] == '\0') return CORE_BAD_PARAMETER;
    if (line->subscribe_gcs == 0 || line->line_state != LS_REGISTERED) return CORE_UNDEFINED_ERROR;
    char from[kUriSize];
    if (sipua_reg_get_account_uri(line, from, sizeof from) != 0) return CORE_UNDEFINED_ERROR;
    const std::string to = target_uri(target, line);
    return sipua_sub_subscribe(SIPUA_SUB_TYPE_USER_PROFILE, to.c_str(), from, kEvent, nullptr, expires, -1);
}

// Calls sipua_gcs_subscribe directly, because sipua_gcs_on_subscribe_msg refuses the account's own
// user. The event is not used.
int sipua_gcs_subscribe_own(ecore_event_t* /*event*/) {
    const LineContext* line = sipua_util_line_context();
    char own[kUriSize];
    if (line == nullptr || sipua_reg_get_account_uri(line, own, sizeof own) != 0) return CORE_UNDEFINED_ERROR;
    return sipua_gcs_subscribe(own, line->subscribe_gcs_expire);
}

int sipua_gcs_on_subscribe_msg(ORV_MsgQueueHelper::msgObject& msg) {
    const char* text = sipua_phone_get_msg_text(msg);
    // The account's own user is refused for both actions, so a key holding it can neither double
    // nor end the subscription made by sipua_gcs_subscribe_own.
    if (text == nullptr || text[0] == '\0' || sipua_gcs_target_is_own(text) == 1) return CORE_BAD_PARAMETER;
    if (msg.wParam == 1) return sipua_gcs_subscribe(text, sipua_line_gcs_subscribe_expire());
    // Any wParam other than 1 ends up here. The subscriptions to end are named by user part alone,
    // so "2001" and "sip:2001@pbx" select the same ones.
    const std::string user = user_part(text);
    return sipua_sub_unsubscribe(SIPUA_SUB_TYPE_USER_PROFILE, user.c_str(), -1);
}

int sipua_gcs_on_failure(ecore_event_t* event) {
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_WARNING, "Subscribe for Service variables supervision Fail!\n");
    // Only 423, Interval Too Brief, is retried; every other failure is just logged and answered
    // with 0.
    if (event == nullptr || event->request == nullptr || event->response == nullptr ||
        event->response->status_code != 423)
        return 0;
    const int expires = sipua_sub_min_expires_retry(event);
    const core_uri_t* to = event->request->to != nullptr ? event->request->to->url : nullptr;
    if (expires < 0 || to == nullptr || to->username == nullptr) return 0;
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "Subscribe with new expire time (%d)\n", expires);
    // The bare user name goes back in, so target_uri builds the address at the account's server
    // again. A negative interval from the helper has already stopped the retry above.
    return sipua_gcs_subscribe(to->username, expires);
}

int sipua_gcs_on_notify(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) return CORE_UNDEFINED_ERROR;
    const core_message_t* notify = event->request;
    const char* state = sipua_util_get_header_value(notify, "Subscription-State");
    // Ten characters are compared, so parameters may follow, as in "terminated;reason=timeout".
    // Such a NOTIFY posts nothing to the phone application.
    if (state != nullptr && strncasecmp(state, "terminated", 10) == 0) return 0;
    if (notify->content_type == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_WARNING, "notify without content type !\n");
        return 0;
    }
    core_body_t* body = nullptr;
    const char* user = notify->from != nullptr && notify->from->url != nullptr ? notify->from->url->username : nullptr;
    if (user == nullptr || core_message_get_body(notify, 0, &body) < 0 || body == nullptr || body->body == nullptr)
        return 0;
    // Zeroed first because the whole record is posted, including the bytes behind the two texts.
    sipua_gcs_notify_t record{};
    copy_bounded(record.user, sizeof record.user, user, std::strlen(user));
    // A negative length is raised to 0 before the cast, which would otherwise turn it into a huge
    // count.
    copy_bounded(record.body, sizeof record.body, body->body, static_cast<size_t>(std::max(body->length, 0)));
    sipua_phone_post_msg_ex(PHONE_MSG_GCS_NOTIFY_BODY, ecore_context_line_index(), 0, SIPUA_GCS_NOTIFY_SIZE, &record);
    return 0;
}

int sipua_gcs_key_type_needs_sub(unsigned type) { return type == 54 || type == 55 ? 1 : 0; }

int sipua_gcs_target_is_own(const char* target) {
    const char* own = sipua_line_user_name();
    // Without an account the own name is empty and no target counts as own. The host is not
    // compared: "2001@other" is own for user "2001".
    if (target == nullptr || own[0] == '\0') return 0;
    return strcasecmp(user_part(target).c_str(), own) == 0 ? 1 : 0;
}

int sipua_line_gcs_subscribe_expire() {
    const LineContext* line = sipua_util_line_context();
    return line != nullptr ? line->subscribe_gcs_expire : kDefaultExpires;
}

// The result points into the line context and is not a copy, so it must not be kept beyond the
// life of that context. The empty string instead of NULL lets sipua_gcs_target_is_own read its
// first character unchecked.
const char* sipua_line_user_name() {
    const LineContext* line = sipua_util_line_context();
    return line != nullptr ? line->user_name : "";
}
