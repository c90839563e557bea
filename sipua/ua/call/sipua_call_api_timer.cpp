// Session timers of calls: request and answer headers, learning from 2xx, the periodic check,
// the refresh and the 422 adaptation.
#include "ua/call/sipua_call_api_timer.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "msg/body.h"
#include "msg/header.h"
#include "msg/media_type.h"
#include "msg/records.h"
#include "msg/single_value.h"
#include "slog/slog.h"
#include "stack/api/ecore_call.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_port.h"
#include "stack/engine/core_transaction.h"
#include "stack/ecore_ua_services.h"
#include "ua/call/sipua_call_api.h"
#include "ua/call/sipua_call_api_answer.h"
#include "ua/call/sipua_call_api_control.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_util.h"

namespace {

constexpr const char* kTimer = "timer";

bool is_invite_or_update(const char* method) {
    return method != nullptr && (std::strcmp(method, "INVITE") == 0 || std::strcmp(method, "UPDATE") == 0);
}

// Session-Expires, or its compact form.
const char* session_expires_of(const core_message_t* message) {
    const char* value = sipua_util_get_header_value(message, "Session-Expires");
    return value != nullptr ? value : sipua_util_get_header_value(message, "x");
}

bool lists_timer(const core_message_t* message) {
    return sipua_util_require_has(message, kTimer) == 1 || sipua_util_supported_has(message, kTimer) == 1;
}

// The clock that stamps session_armed_at and is compared with it in
// sipua_call_session_timer_check, so both readings must come from here.
int process_seconds() { return static_cast<int>(core_getsystemtime_ms() / 1000); }

void set_number_header(core_message_t* message, const char* name, int value, const char* tail) {
    const std::string text = std::to_string(value) + tail;
    core_message_replace_header(message, name, text.c_str());
}

// The SDP this phone sent last in the call: its answer to the peer's newest INVITE, else the
// offer of its own newest INVITE.
const char* last_sent_sdp(ecore_call_t* call, ecore_dialog_t* dialog) {
    core_transaction_t* last = ecore_find_last_invite(call, dialog);
    if (last == nullptr) return nullptr;
    if (last == ecore_find_last_inc_invite(call, dialog)) return sipua_util_get_body(last->last_response);
    return sipua_util_get_body(last->orig_request);
}

// The refresh of a held call: the last SDP again, so that the call stays held.
void refresh_held(int call_id) {
    ecore_call_t* call = nullptr;
    if (ecore_call_find(call_id, &call) != 0 || call->dialogs == nullptr) return;
    ecore_dialog_t* dialog = call->dialogs;
    core_message_t* request = nullptr;
    if (ecore_call_build_request(dialog->id, "INVITE", &request) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "cbr build request fail\n");
        return;
    }
    core_message_set_header(request, "Allow-Events", SIPUA_CALL_ALLOW_EVENTS);
    core_message_set_allow(request, SIPUA_CALL_ALLOW);
    sipua_call_add_session_timer(request, call_id);
    if (const char* sdp = last_sent_sdp(call, dialog)) {
        core_message_set_body(request, sdp, static_cast<int>(std::strlen(sdp)));
        core_message_set_content_type(request, "application/sdp");
    }
    ecore_call_send_request(dialog->id, request);
}

}  // namespace

int sipua_call_session_leading_number(const char* value) {
    if (value == nullptr) return 0;
    // strtoll stops at the first character that is not part of the number, so 1800;refresher=uac
    // gives 1800. The wide type lets a value such as 3000000000 be clamped below instead of
    // wrapping.
    const long long number = std::strtoll(value, nullptr, 10);
    if (number > INT_MAX) return INT_MAX;
    if (number < INT_MIN) return INT_MIN;
    return static_cast<int>(number);
}

// Requests other than INVITE and UPDATE only announce support, and only when the account has
// timers on. INVITE and UPDATE need a known call, since the refresher role and a Min-SE learnt
// from a 422 are kept in its reference; without one no timer header is added.
void sipua_call_add_session_timer(core_message_t* request, int call_id) {
    const LineContext* line = sipua_util_line_context();
    if (request == nullptr || line == nullptr) return;
    if (!is_invite_or_update(request->method)) {
        if (line->session_timer != 0) sipua_util_add_supported(request, kTimer);
        return;
    }
    sipua_call_ext_t* ext = call_id > 0 ? ecore_call_get_reference(call_id) : nullptr;
    // With timers off in the account the headers are still sent while session_refresher is set, so
    // a refresh this phone has taken on goes on.
    if (ext == nullptr || (line->session_timer == 0 && ext->session_refresher == 0)) return;
    sipua_util_add_supported(request, kTimer);
    ext->session_armed_at = 0;  // until the answer
    // After a 422, session_min_se replaces both the account's Min-SE and its interval: with 1800
    // configured and 3600 learnt, both headers carry 3600.
    const int min_se = ext->session_min_se != 0 ? ext->session_min_se : line->session_min_se;
    set_number_header(request, "Min-SE", min_se, "");
    const char* refresher = ext->session_refresher == 1 ? ";refresher=uac"
                            : ext->session_refresher == 0 ? ";refresher=uas"
                                                          : "";
    set_number_header(request, "Session-Expires",
                      ext->session_min_se != 0 ? ext->session_min_se : line->session_expires, refresher);
}

void sipua_call_session_timer_from_response(const core_message_t* answer, int call_id, int side) {
    if (answer == nullptr || answer->cseq == nullptr || !is_invite_or_update(answer->cseq->method)) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "SIP Response is not for INVITE or UPDATE.\n");
        return;
    }
    sipua_call_ext_t* ext = ecore_call_get_reference(call_id);
    if (ext == nullptr) return;
    // Role and arming are cleared first, so a 2xx without usable timer data leaves the call
    // without a timer even if one ran before. A Session-Expires lacking the refresher parameter
    // ends the same way, as it does not tell who has to refresh.
    ext->session_refresher = 0;
    ext->session_armed_at = 0;
    int interval = 0;
    if (const char* expires = session_expires_of(answer)) {
        char refresher[16];
        if (sipua_util_get_param_value(expires, "refresher", refresher, sizeof refresher) != 0) {
            SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "no refresher header here\n");
            return;
        }
        // The sender of the 2xx is the uas and its receiver the uac, so side picks the role name
        // that means this phone. With side 1, refresher=uas makes this phone refresh and
        // refresher=uac leaves it to the peer.
        const char* own = side == 1 ? "uas" : "uac";
        if (strncasecmp(refresher, own, 3) == 0) ext->session_refresher = 1;
        interval = sipua_call_session_leading_number(expires);
    }
    if (interval == 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "session-expires no found\n");
        return;
    }
    // Applied after the zero test, so that a missing interval is not turned into 90; an answer of
    // 60 becomes 90.
    if (interval < SIPUA_SESSION_MIN_INTERVAL) interval = SIPUA_SESSION_MIN_INTERVAL;
    if (ext->session_refresher == 1) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "local perform session refresh after %d\n", interval);
    } else {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "remote perform session refresh after %d\n", interval);
        // When the peer refreshes, expiry makes this phone end the call, so the timer is armed
        // only if the 2xx requires it.
        if (sipua_util_require_has(answer, kTimer) != 1) return;
    }
    ext->session_interval = interval;
    ext->session_armed_at = process_seconds();
}

void sipua_call_session_timer_answer(const core_message_t* request, core_message_t* answer) {
    // Only a 2xx to an INVITE or UPDATE carries them.
    if (request == nullptr || answer == nullptr || !is_invite_or_update(request->method) ||
        answer->status_code < 200 || answer->status_code > 299) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "c2bsr msg is not for INVITE or UPDATE\n");
        return;
    }
    const LineContext* line = sipua_util_line_context();
    if (line == nullptr) return;
    const char* expires = session_expires_of(request);
    // A peer that merely supports timers without asking for an interval gets none when the account
    // has them off. If it did send Session-Expires, the answer is still built from that interval.
    if (sipua_util_supported_has(request, kTimer) == 1 && line->session_timer == 0 && expires == nullptr) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "c2bsr session timer disable\n");
        return;
    }
    const bool uses_timer = lists_timer(request);
    if (uses_timer) {
        core_message_set_header(answer, "Require", kTimer);
    } else if (line->session_timer == 0) {
        return;
    }
    sipua_util_add_supported(answer, kTimer);
    int interval = expires != nullptr ? sipua_call_session_leading_number(expires) : line->session_expires;
    const int min_se = sipua_call_session_leading_number(sipua_util_get_header_value(request, "Min-SE"));
    // Raised first to the peer's Min-SE, which reads as 0 when absent, then to the phone's floor:
    // 60 without Min-SE becomes 90, and 120 with Min-SE 300 becomes 300.
    if (interval < min_se) interval = min_se;
    if (interval < SIPUA_SESSION_MIN_INTERVAL) interval = SIPUA_SESSION_MIN_INTERVAL;
    // A peer that did not list the tag cannot be relied on to refresh, so uas, this phone, stands
    // for it. The others get the role they asked for, else the account's choice.
    char refresher[16] = "uas";
    if (uses_timer) {
        char asked[16];
        if (expires != nullptr && sipua_util_get_param_value(expires, "refresher", asked, sizeof asked) == 0)
            std::snprintf(refresher, sizeof refresher, "%.3s", asked);
        else
            std::snprintf(refresher, sizeof refresher, "%s", line->session_refresher != 0 ? "uas" : "uac");
    }
    char text[64];
    std::snprintf(text, sizeof text, "%d;refresher=%s", interval, refresher);
    core_message_replace_header(answer, "Session-Expires", text);
}

// Does nothing while session_armed_at is 0, which covers calls without a timer and those with a
// refresh under way. A refreshing phone acts early, a waiting one only after the full interval.
void sipua_call_session_timer_check(int call_id) {
    sipua_call_ext_t* ext = ecore_call_get_reference(call_id);
    if (ext == nullptr || ext->status == SIPUA_CALL_FINISHED || ext->session_armed_at == 0) return;
    const long long passed = static_cast<long long>(process_seconds()) - ext->session_armed_at;
    const long long interval = ext->session_interval;
    if (ext->session_refresher == 1) {
        // Strictly past half the interval: with 1800 the refresh starts at 901 seconds. Doubling
        // the elapsed time instead of halving the interval keeps odd values exact.
        if (passed * 2 > interval) sipua_call_session_refresh(call_id);
        return;
    }
    // The peer has the whole interval, so 1800 seconds still pass and 1801 end the call.
    if (passed <= interval) return;
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_WARNING, "Session timer expires, Call %d terminated!\n", call_id);
    ext->session_armed_at = 0;
    ecore_call_t* call = nullptr;
    if (ecore_call_find(call_id, &call) != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, " Call not found while update session timer\n");
        return;
    }
    sipua_call_terminate(call_id, call->dialogs != nullptr ? call->dialogs->id : -1);
}

void sipua_call_session_refresh(int call_id) {
    sipua_call_ext_t* ext = ecore_call_get_reference(call_id);
    if (ext == nullptr) return;
    // Cleared before sending, so that later checks do not send another refresh; the 2xx arms the
    // timer again through sipua_call_session_timer_from_response.
    ext->session_armed_at = 0;
    ext->session_interval = 0;
    SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_NOTICE, "send session refresh request\n");
    if (ext->status != SIPUA_CALL_HELD) {
        sipua_call_send_reinvite(call_id, SIPUA_REINVITE_NORMAL);
        return;
    }
    refresh_held(call_id);
}

// Keeps the larger of the peer's Min-SE and the account's own in the call, where
// sipua_call_add_session_timer finds it for later requests, and rewrites the interval of the given
// request. A 422 without a positive Min-SE changes nothing.
void sipua_call_session_timer_on_422(const core_message_t* answer, core_message_t* request, int call_id) {
    const LineContext* line = sipua_util_line_context();
    int min_se = sipua_call_session_leading_number(sipua_util_get_header_value(answer, "Min-SE"));
    if (line == nullptr || request == nullptr || min_se <= 0) return;
    if (min_se < line->session_min_se) min_se = line->session_min_se;
    if (sipua_call_ext_t* ext = ecore_call_get_reference(call_id)) ext->session_min_se = min_se;
    const char* expires = session_expires_of(request);
    if (expires == nullptr) return;
    // Only the number is replaced: 1800;refresher=uac with a minimum of 3600 becomes
    // 3600;refresher=uac.
    const char* parameters = std::strchr(expires, ';');
    const std::string tail = parameters != nullptr ? parameters : "";  // copied before the header goes
    set_number_header(request, "Session-Expires", min_se, tail.c_str());
}
