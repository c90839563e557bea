#pragma once
// The account's outgoing subscriptions: the subscription types, SUBSCRIBE by type, lookups,
// unsubscribing, the re-creation of all after a registration, the handlers of the subscription
// stack events and the periodic check. Everything runs on the account worker holding the stack
// context lock.
struct core_message_t;
struct ecore_event_t;
struct ecore_subscribe_t;

// Subscription types (the request's app_type).
enum sipua_sub_type_t {
    SIPUA_SUB_TYPE_MWI = 1,
    SIPUA_SUB_TYPE_REG = 2,
    SIPUA_SUB_TYPE_BLF = 3,
    SIPUA_SUB_TYPE_BLF_LIST = 4,
    SIPUA_SUB_TYPE_SCA = 5,
    SIPUA_SUB_TYPE_LINE_SEIZE = 6,
    SIPUA_SUB_TYPE_BLA = 7,
    SIPUA_SUB_TYPE_CALL_COMPLETION = 9,
    SIPUA_SUB_TYPE_PNP = 10,
    SIPUA_SUB_TYPE_FEATURE_KEY = 11,
    SIPUA_SUB_TYPE_CONFERENCE = 12,
    SIPUA_SUB_TYPE_ACD = 13,
    SIPUA_SUB_TYPE_HOTELING = 30,
    SIPUA_SUB_TYPE_CALLPARK = 31,
    SIPUA_SUB_TYPE_CALL_CENTER = 33,
    SIPUA_SUB_TYPE_USER_PROFILE = 34,
};

// Builds and sends one SUBSCRIBE of the type (call_info: a Call-Info parameter text or NULL;
// value: stored with type 13); 0, or -1 when it cannot be built.
int sipua_sub_subscribe(int type, const char* to, const char* from, const char* event, const char* call_info,
                        int expires, int value);
// 1 when a live subscription with a dialog has a request to that URI (a bare user: the To user;
// user@host: To user and host, each equal without case); 0 otherwise and for NULL.
int sipua_sub_find_by_uri(const char* uri);
// 1 when a live subscription of the type exists.
int sipua_util_sub_type_exists(int type);
// The next live subscription after `after` (NULL: from the first) whose last SUBSCRIBE is of the
// type, with that request in *request (may be NULL); NULL after the last.
ecore_subscribe_t* sipua_sub_next_of_type(ecore_subscribe_t* after, int type, const core_message_t** request);
// Ends the matching subscriptions (type -1: all; a URI: of the type to that URI; no URI: ACD
// ones with that id and those of the type); always 0.
int sipua_sub_unsubscribe(int type, const char* uri, int id);
void sipua_sub_unsubscribe_all();
// Frees every subscription locally but the ACD and bridged-line ones; sends nothing.
void sipua_sub_drop_for_resubscribe();
// Re-creates the account's subscriptions and restarts the check timer; 0, -1 without line context.
int sipua_sub_resubscribe_all(ecore_event_t* event);

// The Min-Expires of a 423 answer to the event's SUBSCRIBE (30 when absent) when it differs from
// the Expires that was sent and an immediate retry is granted (sipua_notify_grant_immediate_retry);
// -1 otherwise, so that a server cannot keep the phone re-subscribing.
int sipua_sub_min_expires_retry(const ecore_event_t* event);

// Stack event handlers.
int sipua_sub_on_answered(ecore_event_t* event);
int sipua_sub_on_failure(ecore_event_t* event);
int sipua_sub_on_incoming(ecore_event_t* event);
// The rows of subscription events that need no action.
int sipua_sub_no_action(ecore_event_t* event);

// Periodic check: flag 1 the key subscriptions, 2 the BLF list, 8 message waiting.
void sipua_sub_check_timer(int account, int flags);
// sipua_cfg_unreg_send_notify_deactive stands in stack/ecore_ua_services.h.
