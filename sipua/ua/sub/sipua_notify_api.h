#pragma once
// NOTIFY requests by event package: the event table, the dispatch inside subscriptions, out of
// dialog and in calls, the small packages (resynchronisation, re-subscription, PBX control,
// remote answer), the Subscription-State retry rule, the sipfrag status, the outcomes of the
// phone's own NOTIFY requests and the posting of the key status table.
#include "orv_msg.h"

struct core_message_t;
struct ecore_event_t;

// Handler ids of the event table.
enum sipua_notify_id_t {
    SIPUA_NOTIFY_BLF = 0,
    SIPUA_NOTIFY_MWI = 1,
    SIPUA_NOTIFY_REG = 2,
    SIPUA_NOTIFY_SCA = 3,
    SIPUA_NOTIFY_BLA = 4,
    SIPUA_NOTIFY_USER_PROFILE = 5,
    SIPUA_NOTIFY_DIAL_TONE = 6,
    SIPUA_NOTIFY_PNP = 7,
    SIPUA_NOTIFY_HOTDESK_XML = 8,
    SIPUA_NOTIFY_FEATURE_KEY = 9,
    SIPUA_NOTIFY_CONFERENCE = 10,
    SIPUA_NOTIFY_ROAMING_CONTACTS = 11,
    SIPUA_NOTIFY_LED_CONTROL = 12,
    SIPUA_NOTIFY_CALL_INVOKE = 13,
    SIPUA_NOTIFY_REMOTE_ANSWER = 14,
    SIPUA_NOTIFY_ROAMING_SELF = 15,
    SIPUA_NOTIFY_HOTELING = 16,
    SIPUA_NOTIFY_CALLPARK = 17,
    SIPUA_NOTIFY_CALL_CENTER = 18,
    SIPUA_NOTIFY_RESYNC = 19,
};

// The Event header's value (or of its compact form "o"), or NULL.
const char* sipua_notify_get_event(const core_message_t* message);
// The handler id of the event text, -1 for none.
int sipua_notify_event_lookup(const char* event);

// ECORE_SUBSCRIPTION_NOTIFY, and accepted out-of-dialog NOTIFY requests.
int sipua_notify_dispatch(ecore_event_t* event);
// A NOTIFY outside dialogs; BLF packages only with EnableOutDialogBLF, packages that act on
// the phone only from the account's servers.
int sipua_notify_out_of_dialog(ecore_event_t* event);
// A NOTIFY inside a call: answered 200; refer, talk, hold, conference.
int sipua_notify_call_control(ecore_event_t* event);
// Resynchronisation, reboot and re-subscription under iNotifyReboot.
int sipua_notify_check_sync(ecore_event_t* event);
// led_control (mode 0) and call_invoke (mode 1) with a message/control body.
int sipua_pbx_control_notify(ecore_event_t* event, int mode);
// SIP_MSG_BRANNOC_PBX_BUTTON_STATUS_UPDATE: the text as a button_control NOTIFY; 1.
int sipua_pbx_send_button_status(ORV_MsgQueueHelper::msgObject& msg);

// Subscription-State of a terminating NOTIFY: *retry 1 retry after *seconds (0..86400), 0 no
// retry, -1 no value was given; both left as they are unless the event's state is terminated
// and the NOTIFY has Subscription-State.
void sipua_notify_get_retry(const ecore_event_t* event, int* retry, int* seconds);
// 1 once per To address and Event of the message within the account's SubFailRetryInterval (at
// least 1 s): an immediate re-subscription may go now; 0 otherwise and for NULL.
int sipua_notify_grant_immediate_retry(const core_message_t* message);
// Forgets the retries granted on the calling thread; tests only.
void sipua_notify_forget_immediate_retries();
// The status code of the message/sipfrag body (-1 without message or body); its reason phrase
// into reason (size bytes), empty when the body ends before it.
int sipua_notify_sipfrag_status(const core_message_t* message, char* reason, int size);

// ECORE_NOTIFICATION_ANSWERED and the failures: passed on for the bridged line only.
int sipua_notification_on_answered(ecore_event_t* event);
int sipua_notification_on_failure(ecore_event_t* event);

// Posts PHONE_MSG_BLF_STATUS_UPDATE with a copy of the key status table; 0, -1 without table.
int sipua_blf_post_status_table();
