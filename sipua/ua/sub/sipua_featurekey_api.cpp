// Feature-key synchronisation: subscription, the pending bodies, NOTIFY pass-through and retries.
#include "ua/sub/sipua_featurekey_api.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "msg/body.h"
#include "msg/header.h"
#include "msg/media_type.h"
#include "msg/message_copy.h"
#include "msg/records.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_subscribe.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/engine/core_transaction.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/register/sipua_register_api.h"
#include "ua/sub/sipua_notify_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace {

constexpr int kTerminated = 3;
constexpr int kExpiresLead = 30;  // seconds beyond the registration expiry
constexpr int kFailureRetryMs = 30000;
constexpr int kUriSize = 600;
constexpr const char* kEvent = "as-feature-event";
constexpr const char* kBodyType = "application/x-as-feature-event+xml";

// The queue and its progress flag live in the stack context, so the functions here need one to be
// bound.
sipua_feature_key_pending_t& pending() { return ecore_context_get()->feature_keys; }

// Expects a subscription that has a dialog; feature_key_dialog checks this before calling.
const core_message_t* last_request(ecore_subscribe_t* s) {
    const core_transaction_t* last = ecore_find_last_out_subscribe(s, s->dialogs);
    return last != nullptr ? last->orig_request : nullptr;
}

// A subscription with a dialog whose last SUBSCRIBE is of the feature keys.
bool feature_key_dialog(ecore_subscribe_t* s) {
    const core_message_t* request = s->dialogs != nullptr ? last_request(s) : nullptr;
    return request != nullptr && request->app_type == SIPUA_SUB_TYPE_FEATURE_KEY;
}

bool live_subscription_exists() {
    for (ecore_subscribe_t* s = ecore_context_get()->subscriptions; s != nullptr; s = s->next)
        if (s->state != kTerminated && feature_key_dialog(s)) return true;
    return false;
}

// A registration of 3600 s gives 3630. Without a line context only the lead of 30 s remains.
int subscription_expires() {
    const LineContext* line = sipua_reg_line_context_get();
    return (line != nullptr ? line->server_expires : 0) + kExpiresLead;
}

void set_mark(int value) {
    if (LineContext* line = sipua_reg_line_context_get()) line->feature_key_sub_result = value;
}

void report_failure() {
    sipua_phone_post_msg(PHONE_MSG_FEATURE_KEY_SUBSCRIBE_RESULT, ecore_context_line_index(), 0);
    set_mark(0);
    // Later bodies go out at once again; those pending wait for the next answer.
    pending().sync_in_progress = 0;
}

// The running timer is killed first, so a newer delay replaces the older one.
void restart_timer(int ms) {
    sipua_disp_hooks()->kill_timer(SIPUA_TIMER_FEATURE_KEY);
    sipua_disp_hooks()->set_timer(SIPUA_TIMER_FEATURE_KEY, ms);
}

// Appends a copy of the body behind the pending ones; false when the queue is full.
bool push(const char* body, int size) {
    // The copy has exactly size bytes and no terminator. A nonzero size is what marks an entry as
    // used, so callers must pass more than 0 bytes.
    sipua_feature_key_pending_t& keys = pending();
    const int next = sipua_feature_key_last_pending() + 1;
    if (next >= SIPUA_FEATURE_KEY_PENDING_ENTRIES) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "feature key sync dropped, %d pending\n", next);
        return false;
    }
    // Allocated with core_util_malloc because drop_oldest releases it with core_util_free.
    char* copy = static_cast<char*>(core_util_malloc(static_cast<size_t>(size)));
    if (copy == nullptr) return false;
    std::memcpy(copy, body, static_cast<size_t>(size));
    keys.entries[next].size = size;
    keys.entries[next].body = copy;
    return true;
}

void drop_oldest() {
    sipua_feature_key_pending_t& keys = pending();
    core_util_free(keys.entries[0].body);
    // Moves sizes and pointers one place forward, so entry 1 becomes the oldest. The last entry
    // must be cleared afterwards, or its old pointer could be owned twice.
    std::move(keys.entries + 1, keys.entries + SIPUA_FEATURE_KEY_PENDING_ENTRIES, keys.entries);
    keys.entries[SIPUA_FEATURE_KEY_PENDING_ENTRIES - 1] = {0, nullptr};
}

// The refreshing SUBSCRIBE with the body in the subscription's dialog; true when sent.
bool send_in(ecore_subscribe_t* s, const char* body, int size) {
    core_message_t* request = nullptr;
    const int dialog = s->dialogs->id;
    if (ecore_subscribe_build_refresh_request(dialog, &request) != 0) return false;
    char expires[16];
    std::snprintf(expires, sizeof expires, "%d", subscription_expires());
    // The tests stop at the first failure, and the unsent request is then freed here. Once handed
    // to the send call it is no longer touched.
    if (core_message_set_header(request, "Expires", expires) != 0 || core_message_set_header(request, "Event", kEvent) != 0 ||
        core_message_set_content_type(request, kBodyType) != 0 || core_message_set_body(request, body, size) != 0) {
        core_message_free(request);
        return false;
    }
    if (ecore_subscribe_send_refresh_request(dialog, request) != 0) return false;
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "SUB Feature Key sync:%d\n", s->id);
    return true;
}

// Sends the body in every live feature-key subscription and keeps it pending for each ended one
// while hoteling is on; how many took it.
int carry(const char* body, int size) {
    const LineContext* line = sipua_reg_line_context_get();
    int taken = 0;
    for (ecore_subscribe_t* s = ecore_context_get()->subscriptions; s != nullptr; s = s->next) {
        if (!feature_key_dialog(s)) continue;
        if (s->state != kTerminated) {
            // A failed send does not count as taken. With no other taker the body stays queued in
            // drain, or is queued by sipua_feature_key_send.
            if (send_in(s, body, size)) ++taken;
        } else if (line != nullptr && line->hoteling == 1 && push(body, size)) {
            ++taken;
        }
    }
    return taken;
}

// The oldest pending body goes out; with none left the sync ends.
void drain() {
    sipua_feature_key_pending_t& keys = pending();
    if (sipua_feature_key_last_pending() < 0) {
        keys.sync_in_progress = 0;
        return;
    }
    keys.sync_in_progress = 1;
    // The entry is dropped only after something took it; otherwise it stays in front for the next
    // answer.
    if (carry(keys.entries[0].body, keys.entries[0].size) > 0) drop_oldest();
}

void post_body(const core_body_t* body) {
    sipua_phone_post_msg_ex(PHONE_MSG_FEATURE_KEY_STATUS_UPDATE, ecore_context_line_index(), 0,
                            std::max(body->length, 0), body->body);
}

// A null subtype matches any, which is how the multipart case is tested.
bool is_type(const core_content_type_t* type, const char* main, const char* sub) {
    return type != nullptr && type->type != nullptr && strcasecmp(type->type, main) == 0 &&
           (sub == nullptr || (type->subtype != nullptr && strcasecmp(type->subtype, sub) == 0));
}

// A terminating NOTIFY: a termination without a known reason retries at once (once within
// SubFailRetryInterval, then after it), the others as the Subscription-State says.
void retry_after_termination(const ecore_event_t* event) {
    const LineContext* line = sipua_reg_line_context_get();
    // At least 1, because 0 seconds means an immediate retry further down; an interval configured
    // as 0 thus still waits one second.
    const int interval = std::max(line != nullptr ? line->sub_fail_retry_interval : 0, 1);
    int retry = 0;
    int seconds = 0;
    if (event->reason == ECORE_REASON_OTHER) {
        retry = 1;
        seconds = sipua_notify_grant_immediate_retry(event->request) == 1 ? 0 : interval;
    } else {
        sipua_notify_get_retry(event, &retry, &seconds);
    }
    if (retry != 1) return;
    if (seconds == 0) {
        // An immediate retry is skipped when the line is missing or inactive, whereas a delayed
        // one sets the timer without that test.
        if (line != nullptr && line->active != 0) sipua_feature_key_subscribe(nullptr);
        return;
    }
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "Feature Key SUB probation, RESUB after %d s\n", seconds);
    restart_timer(seconds * 1000);
}

}  // namespace

int sipua_feature_key_subscribe(ecore_event_t* /*event*/) {
    LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr || sipua_cfg_get_int(SIPUA_CFG_FEATURE_KEY_SYNC) != 1 || line->active == 0 ||
        line->line_state != LS_REGISTERED)
        return CORE_UNDEFINED_ERROR;
    // Reports success without sending anything, so repeated triggers do not open a second
    // subscription.
    if (live_subscription_exists()) return 0;
    char uri[kUriSize];
    if (sipua_reg_get_server_uri(line->server_index, uri, sizeof uri) != 0) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "build Feature Key uri error\n");
        return CORE_UNDEFINED_ERROR;
    }
    // The mark stays 0 until an answer sets it through sipua_feature_key_set_active.
    line->feature_key_sub_result = 0;
    return sipua_sub_subscribe(SIPUA_SUB_TYPE_FEATURE_KEY, uri, uri, kEvent, nullptr, subscription_expires(), -1);
}

void sipua_feature_key_unsubscribe() {
    sipua_sub_unsubscribe(SIPUA_SUB_TYPE_FEATURE_KEY, nullptr, -1);
    set_mark(0);
}

// Zero clears the mark and leaves the queue as it is; any other value also sends the next pending
// body.
void sipua_feature_key_set_active(int active) {
    set_mark(active != 0 ? 1 : 0);
    if (active == 0) return;
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "SUB feature key sync succ\n");
    drain();
}

int sipua_feature_key_on_sync_msg(ORV_MsgQueueHelper::msgObject& msg) {
    const char* data = static_cast<const char*>(msgGetMessageExtraData(msg));
    const int extra = msgGetMessageExtraSize(msg);
    if (data == nullptr || extra <= 0) return CORE_UNDEFINED_ERROR;
    // A text: a terminating NUL the sender counted is not part of the body.
    const int size = static_cast<int>(strnlen(data, static_cast<size_t>(extra)));
    if (size == 0) return CORE_UNDEFINED_ERROR;
    sipua_feature_key_pending_t& keys = pending();
    // Behind the pending ones, so that the server ends with the newest state.
    if (keys.sync_in_progress != 0 || sipua_feature_key_last_pending() >= 0) {
        push(data, size);
        return 0;
    }
    sipua_feature_key_send(data, size);
    // Holds later bodies back until the answer arrives; drain then sends the oldest, or clears the
    // flag if none is left.
    keys.sync_in_progress = 1;
    return 0;
}

int sipua_feature_key_send(const char* body, int size) {
    if (body == nullptr || size <= 0) return CORE_UNDEFINED_ERROR;
    // With no subscription to carry it, the body waits for the next answer instead of being lost.
    if (carry(body, size) == 0) push(body, size);
    return 0;
}

// Scans from the back. Entries fill from 0 without gaps, so the result plus one is the number
// pending: three bodies give 2, an empty queue -1.
int sipua_feature_key_last_pending() {
    const sipua_feature_key_pending_t& keys = pending();
    for (int index = SIPUA_FEATURE_KEY_PENDING_ENTRIES - 1; index >= 0; --index)
        if (keys.entries[index].size != 0) return index;
    return -1;
}

int sipua_feature_key_on_notify(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "afknh param err!\n");
        return CORE_UNDEFINED_ERROR;
    }
    if (event->subscription_id <= 0) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "feature key notify discard\n");
        return 0;
    }
    // Handled before the body is looked at, so content in a terminating NOTIFY is not passed to
    // the phone.
    if (event->subscription_state == kTerminated) {
        retry_after_termination(event);
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "feature key notify is terminated\n");
        return 0;
    }
    const core_message_t* notify = event->request;
    core_body_t* body = nullptr;
    if (core_message_get_body(notify, 0, &body) < 0 || body == nullptr) {
        // The final 1 tells the phone that there is no body; post_body sends 0 in that place.
        sipua_phone_post_msg(PHONE_MSG_FEATURE_KEY_STATUS_UPDATE, ecore_context_line_index(), 1);
        return 0;
    }
    if (notify->content_type == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "feature key content null\n");
        return 0;
    }
    if (is_type(notify->content_type, "application", "x-as-feature-event+xml")) {
        post_body(body);
    } else if (is_type(notify->content_type, "multipart", nullptr)) {
        // Walks the parts until the lookup fails, posting one message for each part that names a
        // content type.
        for (int position = 0; core_message_get_body(notify, position, &body) >= 0 && body != nullptr; ++position)
            if (body->content_type != nullptr) post_body(body);
    }
    return 0;
}

int sipua_feature_key_on_failure(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) return CORE_UNDEFINED_ERROR;
    if (event->response == nullptr) {
        report_failure();
        return 0;
    }
    switch (event->response->status_code) {
        // Authentication challenges (401, 407) and a too short expiry (423) do not count as
        // failures here: nothing is reported, removed or timed.
        case 401:
        case 407:
        case 423: return 0;
        case 481:
            // Removed before retrying, so that the old subscription does not count as live and
            // make sipua_feature_key_subscribe return without sending.
            ecore_subscribe_remove(event->subscription_id);
            // A granted retry goes out at once; otherwise the timer waits 30 s.
            if (sipua_notify_grant_immediate_retry(event->request) == 1) return sipua_feature_key_subscribe(nullptr);
            restart_timer(kFailureRetryMs);
            return 0;
        default:
            report_failure();
            ecore_subscribe_remove(event->subscription_id);
            restart_timer(kFailureRetryMs);
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "Feature Key SUB fail, RESUB 30s later\n");
            return 0;
    }
}
