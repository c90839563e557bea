// The account's outgoing subscriptions: types, SUBSCRIBE, lookups, ending, re-creation, stack
// events and the periodic check.
#include "ua/sub/sipua_sub_api.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "msg/from.h"
#include "msg/header.h"
#include "msg/media_type.h"
#include "msg/message_copy.h"
#include "msg/records.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/api/ecore_insubscription.h"
#include "stack/api/ecore_subscribe.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/engine/core_transaction.h"
#include "ua/call/sipua_call_api_timer.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/register/sipua_register_api.h"
#include "ua/services/sipua_misc.h"
#include "ua/sub/sipua_acd_api.h"
#include "ua/sub/sipua_bla_api.h"
#include "ua/sub/sipua_blf_api.h"
#include "ua/sub/sipua_blf_served.h"
#include "ua/sub/sipua_featurekey_api.h"
#include "ua/sub/sipua_gcs_api.h"
#include "ua/sub/sipua_hoteling_api.h"
#include "ua/sub/sipua_mwi_api.h"
#include "ua/sub/sipua_notify_api.h"
#include "ua/sub/sipua_sca_api.h"

namespace {

// Builds, finds, ends and re-creates the account's outgoing subscriptions and passes their stack
// events on to the feature modules. sipua_sub_subscribe stamps the type on the request as
// app_type, and the lookups later read it back from the last SUBSCRIBE of each subscription in the
// context's list. Ending a subscription marks it terminated at once, so lookups skip it even
// before the server has answered. Answers are sorted by app_type, while failures and incoming
// SUBSCRIBE requests are sorted by their Event header. A periodic check subscribes again where a
// wanted subscription is gone.
constexpr int kTerminated = 3;
constexpr int kResubscribeCheckMs = 120000;
constexpr int kServerTypeAcd = 4;
constexpr int kServerTypeBroadworks = 2;
constexpr int kForbidden = 403;
constexpr int kUriSize = 600;

constexpr const char* kAllow =
    "INVITE, INFO, PRACK, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REGISTER, SUBSCRIBE, REFER, PUBLISH, UPDATE, MESSAGE";
constexpr const char* kAllowEvents = "talk,hold,conference,refer,check-sync";
constexpr const char* kPresenceAccept = "application/pidf+xml,application/xpidf+xml,text/xml+msrtc.pidf";

// The values are separate bits so that a row can combine them: kEventList | kViaServer is 4 + 16 =
// 20.
enum type_extra_t : unsigned {
    kNone = 0,
    kWithAllow = 1,
    kWithAllowEvents = 2,
    kEventList = 4,
    kPresenceOption = 8,  // Accept for presence when [blf] SubscribeEvent is 1
    kViaServer = 16,      // next hop the account's server, whatever host the Request-URI names
};

// One row per subscription type with the headers that type adds to its SUBSCRIBE. The accept list
// is split at the commas without trimming, so it must not contain spaces around them.
struct sub_type_row_t {
    int type;
    const char* accept;  // comma-separated, one Accept each; NULL: none
    unsigned extras;
};

// A type without a row is still sent, just without extra headers. A new type that needs an Accept
// has to be added here.
constexpr sub_type_row_t kTypes[] = {
    {SIPUA_SUB_TYPE_MWI, "application/simple-message-summary", kNone},
    {SIPUA_SUB_TYPE_REG, "application/reginfo+xml", kNone},
    {SIPUA_SUB_TYPE_BLF, "application/dialog-info+xml", kPresenceOption},
    {SIPUA_SUB_TYPE_BLF_LIST, "application/dialog-info+xml,application/rlmi+xml,multipart/related",
     kEventList | kViaServer},
    {SIPUA_SUB_TYPE_SCA, nullptr, kNone},
    {SIPUA_SUB_TYPE_LINE_SEIZE, nullptr, kNone},
    {SIPUA_SUB_TYPE_BLA, nullptr, kNone},
    {SIPUA_SUB_TYPE_CALL_COMPLETION, "application/dialog-info+xml", kNone},
    {SIPUA_SUB_TYPE_PNP, "application/url", kNone},
    {SIPUA_SUB_TYPE_FEATURE_KEY, "application/x-as-feature-event+xml", kNone},
    {SIPUA_SUB_TYPE_CONFERENCE, "application/conference-info+xml", kNone},
    {SIPUA_SUB_TYPE_ACD, "application/pidf+xml", kWithAllow | kWithAllowEvents},
    {SIPUA_SUB_TYPE_HOTELING, "application/x-broadworks-hoteling+xml", kWithAllow},
    {SIPUA_SUB_TYPE_CALLPARK, "application/x-broadworks-callpark-info+xml", kWithAllow},
    {SIPUA_SUB_TYPE_CALL_CENTER,
     "application/x-broadworks-call-center-status+xml,application/rlmi+xml,multipart/related", kWithAllow},
    {SIPUA_SUB_TYPE_USER_PROFILE, "application/service-user-profile+xml", kNone},
};

// The result points into the constant table; NULL means the type has no extra headers and is not
// an error.
const sub_type_row_t* type_row(int type) {
    for (const sub_type_row_t& row : kTypes)
        if (row.type == type) return &row;
    return nullptr;
}

int add_accepts(core_message_t* request, const char* list) {
    const std::string text = list;
    // For "a,b" the first pass adds "a" and moves start to 2, the second adds "b" and moves it to
    // 4, past the size of 3. An empty list would still run once and add an empty Accept, so rows
    // without Accept use NULL.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const int rc = core_message_set_accept(request, text.substr(start, end - start).c_str());
        if (rc != 0) return rc;
        start = end + 1;
    }
    return 0;
}

// A loose Route to the account's server, unless the request follows a Service-Route already.
int add_server_route(core_message_t* request, const LineContext* line) {
    // Having no known server or an existing Route is not a failure: the request goes out as it is.
    if (line == nullptr || line->server_host[0] == '\0' || request->route_list.count > 0) return 0;
    char server[kUriSize];
    sipua_util_build_uri(nullptr, nullptr, line->server_host, line->server_port, nullptr, line->address_family, 0,
                         server, sizeof server);
    // The brackets make lr a parameter of the URI, which marks the server as a loose router and
    // leaves the Request-URI unchanged.
    return core_message_set_route(request, ("<" + std::string(server) + ";lr>").c_str());
}

int add_type_headers(core_message_t* request, const sub_type_row_t& row) {
    const LineContext* line = sipua_reg_line_context_get();
    // With [blf] SubscribeEvent 1 the BLF type watches presence, so the presence formats replace
    // the dialog-info Accept of the row.
    const bool presence = (row.extras & kPresenceOption) != 0 && line != nullptr && line->blf.event == 1;
    const char* accept = presence ? kPresenceAccept : row.accept;
    // rc carries the first error through the rest of the function: later steps are skipped and the
    // caller frees the request.
    int rc = accept != nullptr ? add_accepts(request, accept) : 0;
    if (rc == 0 && (row.extras & kWithAllow) != 0) rc = core_message_set_header(request, "Allow", kAllow);
    if (rc == 0 && (row.extras & kWithAllowEvents) != 0) rc = core_message_set_header(request, "Allow-Events", kAllowEvents);
    if (rc == 0 && (row.extras & kEventList) != 0) {
        rc = sipua_util_add_supported(request, "eventlist");
        const ecore_context_t* context = ecore_context_get();
        // The transport parameter in the Contact tells the server to send its requests over TCP
        // although this SUBSCRIBE leaves over UDP.
        if (rc == 0 && sipua_cfg_get_listen_adaptive() == 2 && std::strcmp(context->transport_name, "UDP") == 0)
            rc = sipua_util_contact_add_param(request, 0, "transport", "TCP");
    }
    if (rc == 0 && (row.extras & kViaServer) != 0) rc = add_server_route(request, line);
    return rc;
}

bool live(const ecore_subscribe_t* s) { return s->state != kTerminated; }

// The account's subscriptions; none on a thread without stack context.
ecore_subscribe_t* subscriptions() {
    const ecore_context_t* context = ecore_context_bound();
    return context != nullptr ? context->subscriptions : nullptr;
}

// The request belongs to its transaction and must not be freed by callers. NULL means that no
// SUBSCRIBE is on record, and callers then treat the subscription as having no type.
const core_message_t* last_request(ecore_subscribe_t* s) {
    const core_transaction_t* last = ecore_find_last_out_subscribe(s, s->dialogs);
    return last != nullptr ? last->orig_request : nullptr;
}

// Gives an empty text instead of NULL, so the result can go straight into comparisons and log
// lines.
const char* event_of(const core_message_t* request) {
    const char* value = sipua_notify_get_event(request);
    return value != nullptr ? value : "";
}

// Both words must occur, in any order and without regard to case; a NULL second word drops that
// condition.
bool has_words(const char* text, const char* first, const char* second) {
    return text != nullptr && sipua_util_strcasestr(text, first) != nullptr &&
           (second == nullptr || sipua_util_strcasestr(text, second) != nullptr);
}

// A NULL on either side counts as different, even when both are NULL.
bool same(const char* a, const char* b) { return a != nullptr && b != nullptr && strcasecmp(a, b) == 0; }

const core_uri_t* to_uri(const core_message_t* request) {
    return request != nullptr && request->to != nullptr ? request->to->url : nullptr;
}

// The text as a SIP URI ("sip:" added when it has no scheme); NULL when it does not parse.
core_uri_t* parse_uri(const char* text) {
    // Only sip: and sips: count as a scheme, so "101@pbx" is parsed as "sip:101@pbx". The caller
    // owns the returned URI and frees it.
    const bool scheme = strncasecmp(text, "sip:", 4) == 0 || strncasecmp(text, "sips:", 5) == 0;
    const std::string full = scheme ? std::string(text) : std::string("sip:") + text;
    core_uri_t* uri = nullptr;
    if (core_uri_init(&uri) != 0) return nullptr;
    if (core_uri_parse(uri, full.c_str()) != 0) {
        core_uri_free(uri);
        return nullptr;
    }
    return uri;
}

// A key value against a subscription's To: a bare user (wanted NULL) its user, user@host (wanted
// parsed from it) its user and host.
bool matches_to(const char* text, const core_uri_t* wanted, const core_uri_t* to) {
    // The key value "101" matches a To of 101 at whatever host, while "101@pbx" also needs the
    // host pbx. Ports are not compared.
    if (to == nullptr || to->username == nullptr) return false;
    if (wanted == nullptr) return same(text, to->username);
    return same(wanted->username, to->username) && same(wanted->host, to->host);
}

// Sends the unsubscribe in the first dialog and marks the subscription ended.
void end_subscription(ecore_subscribe_t* s) {
    // Setting the state here does not wait for the server's answer. From then on live() is false,
    // sipua_util_sub_type_exists stops counting the subscription and a new one of the same type
    // can be started.
    ecore_subscribe_automatic_refresh(s, s->dialogs, ecore_find_last_out_subscribe(s, s->dialogs), 1);
    s->state = kTerminated;
}

void restart_check_timer() {
    // Killing the timer first makes the interval start afresh: the next check comes 120000 ms, two
    // minutes, from now.
    sipua_disp_hooks()->kill_timer(SIPUA_TIMER_SUB_CHECK);
    sipua_disp_hooks()->set_timer(SIPUA_TIMER_SUB_CHECK, kResubscribeCheckMs);
}

// A missing Expires gives -1, which stays distinct from 0, the value of an unsubscribe.
int expires_of(const core_message_t* request) {
    const char* value = sipua_util_get_header_value(request, "Expires");
    return value != nullptr ? core_util_atoi(value) : -1;
}

struct failure_row_t {
    const char* event;
    int (*handler)(ecore_event_t* event);
};

// The whole Event value must match, parameters included. "dialog;sla" therefore belongs to this
// table, while a plain "dialog" is handled in sipua_sub_on_failure.
constexpr failure_row_t kFailures[] = {
    {"dialog;sla", sipua_bla_on_failure},
    {"ua-profile;profile-type=user", sipua_gcs_on_failure},
    {"message-summary", sipua_mwi_on_failure},
    {"line-seize", sipua_sca_on_seize_failure},
    {"call-info", sipua_sca_on_call_info_failure},
    {"as-feature-event", sipua_feature_key_on_failure},
    {"x-broadworks-hoteling", sipua_hoteling_on_failure},
    {"x-broadworks-callpark", sipua_callpark_on_failure},
};

// Refuses a SUBSCRIBE of the dialog packages from a source that is none of the account's servers.
bool refuse_untrusted(ecore_event_t* event) {
    // True means the request has been dealt with and the caller must stop.
    if (sipua_util_source_is_server(event) == 1) return false;
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "SUBSCRIBE %s from no server refused\n", event_of(event->request));
    core_message_t* answer = nullptr;
    // A 403 that cannot be built does not change the outcome: the request still counts as refused.
    if (ecore_insubscription_build_answer(event->transaction_id, kForbidden, &answer) == 0)
        ecore_insubscription_send_answer(event->transaction_id, kForbidden, answer);
    return true;
}

void check_mwi(const LineContext* line) {
    // The check runs for ACD servers, or when the account's mwi_check setting asks for it.
    if (line->server_type != kServerTypeAcd && line->mwi_check == 0) return;
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "MWI_SUBSCRIBE_CHECK\n");
    if (line->subscribe_mwi == 0) return;
    if (sipua_util_sub_type_exists(SIPUA_SUB_TYPE_MWI) == 1) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "MWI_SUBSCRIBE_IS_HERE,do noting\n");
        return;
    }
    // On an ACD server the message-waiting subscription is renewed only while the agent is logged
    // in.
    if (line->server_type == kServerTypeAcd && sipua_acd_agent_state() != SIPUA_ACD_LOGGED_IN) return;
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "MWI_SUBSCRIBE_AGAIN,re SUB\n");
    sipua_mwi_subscribe(line->subscribe_mwi_expire);
}

}  // namespace

int sipua_sub_subscribe(int type, const char* to, const char* from, const char* event, const char* call_info,
                        int expires, int value) {
    core_message_t* request = nullptr;
    if (ecore_subscribe_build_initial_request(&request, to, from, nullptr, event, expires) != 0) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "build fail, SUB event=%s to=%s\n", event != nullptr ? event : "",
                  to != nullptr ? to : "");
        return CORE_UNDEFINED_ERROR;
    }
    // The stamp must be set before sending, because sipua_sub_next_of_type, sipua_sub_unsubscribe
    // and sipua_sub_on_answered recognise the subscription by it.
    request->app_type = type;
    sipua_call_add_session_timer(request, -1);
    sipua_util_add_preferred_identity(request, nullptr);
    const sub_type_row_t* row = type_row(type);
    int rc = row != nullptr ? add_type_headers(request, *row) : 0;
    // Several ACD subscriptions can exist side by side; this value is what sipua_sub_unsubscribe
    // later compares with its id.
    if (type == SIPUA_SUB_TYPE_ACD) request->app_value = value;
    const LineContext* line = sipua_reg_line_context_get();
    // Callers hand over parameters alone, such as "appearance-index=2", and the server's URI is
    // put in front. Without a line context there is no host to name, so the header is left out.
    if (rc == 0 && call_info != nullptr && call_info[0] != '\0' && line != nullptr) {
        char text[kUriSize];
        std::snprintf(text, sizeof text, "<sip:%s>;%s", line->server_host, call_info);
        rc = core_message_set_call_info(request, text);
    }
    // Until it is sent the request is owned here, so a header that failed means freeing it.
    if (rc != 0) {
        core_message_free(request);
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "build fail, SUB event=%s to=%s\n", event, to);
        return CORE_UNDEFINED_ERROR;
    }
    ecore_subscribe_send_initial_request(request);
    return 0;
}

// Returns 1 for a live subscription that already has a dialog and whose To matches, 0 otherwise,
// including for an empty text.
int sipua_sub_find_by_uri(const char* uri) {
    if (uri == nullptr || uri[0] == '\0') return 0;
    core_uri_t* wanted = nullptr;
    // A text with "@" that does not parse matches nothing. For a bare user, wanted stays NULL,
    // which tells matches_to to compare the user alone.
    if (std::strchr(uri, '@') != nullptr && (wanted = parse_uri(uri)) == nullptr) return 0;
    int found = 0;
    for (ecore_subscribe_t* s = subscriptions(); s != nullptr && found == 0; s = s->next)
        if (live(s) && s->dialogs != nullptr && matches_to(uri, wanted, to_uri(last_request(s)))) found = 1;
    core_uri_free(wanted);
    return found;
}

// Counts a subscription that is still waiting for its first answer as well, which keeps a second
// one from being sent in the meantime.
int sipua_util_sub_type_exists(int type) { return sipua_sub_next_of_type(nullptr, type, nullptr) != nullptr ? 1 : 0; }

// Pass NULL to start and the last result to go on. The step reads after->next, so a caller must
// not free that subscription before asking for the next one. *request is left untouched when
// nothing more is found.
ecore_subscribe_t* sipua_sub_next_of_type(ecore_subscribe_t* after, int type, const core_message_t** request) {
    for (ecore_subscribe_t* s = after != nullptr ? after->next : subscriptions(); s != nullptr; s = s->next) {
        const core_message_t* last = live(s) ? last_request(s) : nullptr;
        if (last == nullptr || last->app_type != type) continue;
        if (request != nullptr) *request = last;
        return s;
    }
    return nullptr;
}

// Picks subscriptions in one of four ways: type -1 takes every established one, a URI narrows the
// type to one target, ACD ones go by id, and the rest by type alone. Subscriptions without a
// dialog are passed over, as there is nothing to send the unsubscribe in. Finding no match is not
// an error.
int sipua_sub_unsubscribe(int type, const char* uri, int id) {
    if (uri != nullptr)
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "UNSUB type=%d uri=%s\n", type, uri);
    else
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "UNSUB type=%d\n", type);
    for (ecore_subscribe_t* s = subscriptions(); s != nullptr; s = s->next) {
        const core_message_t* request = live(s) && s->dialogs != nullptr ? last_request(s) : nullptr;
        if (request == nullptr) continue;
        if (type == -1) {
            // No more NOTIFY requests will update the shared line keys once this subscription
            // ends, so they are set to unknown first and the phone is told.
            if (same(event_of(request), "call-info")) {
                sipua_sca_set_state(-1, SIPUA_SCA_UNKNOWN);
                sipua_blf_post_status_table();
            }
            end_subscription(s);
            continue;
        }
        const core_uri_t* to = to_uri(request);
        if (uri != nullptr) {
            if (request->app_type != type || to == nullptr) continue;
            bool match = false;
            // A bare user is compared with the user of the To; a text with "@" is compared with
            // the whole address built from the To.
            if (std::strchr(uri, '@') == nullptr) {
                match = same(uri, to->username);
            } else {
                char aor[kUriSize];
                match = sipua_reg_get_aor_uri(to, aor, sizeof aor) == 0 && same(uri, aor);
            }
            if (!match) continue;
            end_subscription(s);
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "UNSUB [%s] %d\n", uri, s->id);
        } else if (request->app_type == SIPUA_SUB_TYPE_ACD) {
            if (request->app_value != id) continue;
            // The address serves the log line only, so a missing To leaves it empty and does not
            // stop the unsubscribe.
            char aor[kUriSize] = "";
            if (to != nullptr) sipua_reg_get_aor_uri(to, aor, sizeof aor);
            end_subscription(s);
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "UNSUB ACD [%s] %d\n", aor, id);
        } else if (request->app_type == type) {
            end_subscription(s);
            SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "UNSUB sid [%d]\n", s->id);
        }
    }
    return 0;
}

void sipua_sub_unsubscribe_all() { sipua_sub_unsubscribe(-1, nullptr, -1); }

// Frees the subscriptions locally without sending an unsubscribe. ACD and shared-line dialog
// subscriptions are kept; one without a SUBSCRIBE on record is dropped.
void sipua_sub_drop_for_resubscribe() {
    ecore_context_t* context = ecore_context_bound();
    if (context == nullptr) return;
    for (ecore_subscribe_t* s = context->subscriptions; s != nullptr;) {
        // The successor is read first because s may be freed before the loop moves on.
        ecore_subscribe_t* next = s->next;
        const core_message_t* request = last_request(s);
        const bool keep = request != nullptr && (request->app_type == SIPUA_SUB_TYPE_ACD ||
                                                 has_words(event_of(request), "dialog", "sla"));
        if (!keep) {
            ecore_list_unlink(context->subscriptions, s);
            ecore_subscribe_free(s);
        }
        s = next;
    }
}

int sipua_sub_resubscribe_all(ecore_event_t* /*event*/) {
    const LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "LineContext is NULL!\n");
        return CORE_UNDEFINED_ERROR;
    }
    // The old subscriptions must go first: sipua_sca_subscribe_call_info, for one, sends nothing
    // while it still finds a live one.
    sipua_sub_drop_for_resubscribe();
    sipua_cfg_update_key_subscriptions(ecore_context_line_index());
    sipua_blf_list_subscribe();
    sipua_sca_subscribe_call_info();
    sipua_mwi_subscribe_if_enabled();
    sipua_gcs_subscribe_own(nullptr);
    sipua_reg_sub_after_register(nullptr);
    sipua_feature_key_subscribe(nullptr);
    if (line->server_type == kServerTypeBroadworks) {
        if (line->hoteling == 1) sipua_hoteling_subscribe();
        if (line->broadworks_callpark == 1) sipua_callpark_subscribe();
    }
    // The periodic check is put off by a full interval, which gives the new requests time to be
    // answered.
    restart_check_timer();
    return 0;
}

int sipua_sub_min_expires_retry(const ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr || event->response == nullptr) return CORE_UNDEFINED_ERROR;
    const int wanted = sipua_util_get_min_expires(event->response);
    // Repeating the interval just refused would bring the same 423, so that case ends here, and
    // being tested first it does not use up the granted retry. Sent 60 with Min-Expires 300
    // returns 300 once; another 423 within the account's retry interval gives -1.
    if (wanted == expires_of(event->request) || sipua_notify_grant_immediate_retry(event->request) == 0) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "423 not resent: min-expires %d\n", wanted);
        return CORE_UNDEFINED_ERROR;
    }
    return wanted;
}

int sipua_sub_on_answered(ecore_event_t* event) {
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_INFO, "SUB succ\n");
    if (event == nullptr || event->request == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "sah param err\n");
        return CORE_UNDEFINED_ERROR;
    }
    // The value is read from our request, not from the response: 0 means that the answer belongs
    // to an unsubscribe.
    const int expires = expires_of(event->request);
    switch (event->request->app_type) {
        case SIPUA_SUB_TYPE_BLF_LIST:
            if (expires > 0) {
                SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "SUB BLF List succ\n");
            } else if (expires == 0) {
                // The ended list subscription is removed before a new one is requested, so ending
                // the list leads to a fresh subscription.
                ecore_subscribe_remove(event->subscription_id);
                sipua_blf_list_subscribe();
                SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "UNSUB BLF List succ\n");
            }
            break;
        case SIPUA_SUB_TYPE_SCA:
            if (expires > 0) SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "SUB SCA succ\n");
            if (expires == 0) SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "UNSUB SCA succ\n");
            break;
        case SIPUA_SUB_TYPE_LINE_SEIZE:
            // The answer to the seize lets the parked release go out. The answer to the release
            // itself has Expires 0 and must not trigger another round.
            if (expires != 0) sipua_sca_release_pending();
            break;
        case SIPUA_SUB_TYPE_CALL_COMPLETION:
            if (expires != 0) sipua_cc_subscribe_answered(event);
            break;
        case SIPUA_SUB_TYPE_FEATURE_KEY: {
            // A request without Expires gives -1 and counts as active; just an explicit 0 reports
            // the feature key synchronisation as off.
            const int active = expires != 0 ? 1 : 0;
            sipua_phone_post_msg(PHONE_MSG_FEATURE_KEY_SUBSCRIBE_RESULT, ecore_context_line_index(), active);
            sipua_feature_key_set_active(active);
            if (active == 0) SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "UNSUB feature key sync succ\n");
            break;
        }
        case SIPUA_SUB_TYPE_ACD: sipua_acd_on_answered(event); break;
        default: break;
    }
    return 0;
}

int sipua_sub_on_failure(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "srh param err\n");
        return CORE_UNDEFINED_ERROR;
    }
    const char* value = sipua_notify_get_event(event->request);
    if (value == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "srh event null\n");
        return CORE_UNDEFINED_ERROR;
    }
    // BLF and ACD subscriptions share these event packages, so the Event header cannot tell them
    // apart and app_type decides.
    if (same(value, "dialog") || same(value, "presence")) {
        if (event->request->app_type == SIPUA_SUB_TYPE_ACD)
            sipua_acd_on_failure(event);
        else
            sipua_blf_on_failure(event);
    }
    if (same(value, "reg")) sipua_reg_sub_on_failure(event);
    // The events of the rows differ from one another, so at most one handler runs even though the
    // loop goes on after a match.
    for (const failure_row_t& row : kFailures)
        if (same(value, row.event)) row.handler(event);
    return 0;
}

int sipua_sub_on_incoming(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "SUBSCRIBE Message is NULL!\n");
        return CORE_UNDEFINED_ERROR;
    }
    const char* value = event_of(event->request);
    // Event package names are case-insensitive.
    if (core_util_strcasestr(value, "dialog") != nullptr) {
        // The source is checked before the choice between the two dialog handlers, so it covers
        // both of them.
        if (refuse_untrusted(event)) return 0;
        // "dialog;sla" goes to the bridged line handler, plain "dialog" to the BLF one.
        return core_util_strcasestr(value, "sla") != nullptr ? sipua_bla_on_incoming(event)
                                                               : sipua_blf_in_on_new(event);
    }
    if (std::strstr(value, "ua-profile") != nullptr) return sipua_misc_in_sub_accept();
    return 0;
}

int sipua_sub_no_action(ecore_event_t* /*event*/) { return 0; }

// The flags are bits and may be combined: 1 renews the key subscriptions, 2 the BLF list, 8
// message waiting. A value of 3 runs the first two.
void sipua_sub_check_timer(int account, int flags) {
    const LineContext* line = sipua_reg_line_context_get();
    if (line == nullptr || sipua_phone_context_get() == nullptr) return;
    if ((flags & 1) != 0) sipua_cfg_update_key_subscriptions(account);
    // The list is requested only for an active account with a list URI and no live list
    // subscription, so repeated checks do not pile up requests.
    if ((flags & 2) != 0 && line->active != 0 && line->blf.list_uri[0] != '\0' &&
        sipua_util_sub_type_exists(SIPUA_SUB_TYPE_BLF_LIST) == 0)
        sipua_blf_list_subscribe();
    if ((flags & 8) != 0) check_mwi(line);
}

int sipua_cfg_unreg_send_notify_deactive() {
    // Gives 1 only when the setting is on and the account is inactive; a missing line context
    // gives 0.
    const LineContext* line = sipua_reg_line_context_get();
    return line != nullptr && line->unreg_send_notify_deactive != 0 && line->active == 0 ? 1 : 0;
}
