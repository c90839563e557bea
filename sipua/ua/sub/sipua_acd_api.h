#pragma once
// ACD agent state: login, availability and logout of a call-centre agent through the presence
// subscription of the agent (type 13, the ACD reference as its value), the PIDF status of the
// server's NOTIFYs, the availability sent back by NOTIFY inside that subscription or, for server
// type 8, by PUBLISH, and the 100 s check. The record lives in the worker's stack context;
// everything runs on the account worker holding the context lock.
#include "orv_msg.h"

struct ecore_event_t;

enum sipua_acd_state_t {
    SIPUA_ACD_NONE = 0,
    SIPUA_ACD_LOGIN_REQUESTED = 1,
    SIPUA_ACD_LOGGED_IN = 2,
    SIPUA_ACD_LOGIN_FAILED = 3,
    SIPUA_ACD_LOGGED_OUT = 4,
    SIPUA_ACD_LOGOUT_CONFIRMED = 5,
};

// SIP_MSG_ACD_ACTION: wParam the ACD reference, lParam 0 login (with the 200-byte agent user
// and password), 1 available, 2 unavailable, 3 logout; 0.
int sipua_acd_on_action(ORV_MsgQueueHelper::msgObject& msg);
// The type-13 SUBSCRIBE to the agent (a URI, or a user on the current server); 0 or -1.
int sipua_acd_subscribe(int reference, const char* agent);
int sipua_acd_unsubscribe(int reference);
// The ACD reference stored with the subscription; 1 when it is of type 13, else 0. Both: -1
// without request, -2 for an id <= 0, -6 (logged) when there is no such subscription.
int sipua_acd_sub_value(int subscription_id);
int sipua_acd_sub_is_acd(int subscription_id);

// Stack events of type-13 subscriptions; the failure handler returns -1 for answers it leaves.
int sipua_acd_on_notify(ecore_event_t* event);
int sipua_acd_on_answered(ecore_event_t* event);
int sipua_acd_on_failure(ecore_event_t* event);

// The agent's status from a PIDF document: 1 open, 2 closed, 0 another word; -1 without
// presence/tuple/status/basic. Server type 8 refines it by the person's rpid activities.
int sipua_acd_parse_pidf(const char* body, int length);
// Sends the availability (1 open, 2 closed, else unknown) in every ACD subscription of the
// reference, one PIDF NOTIFY each in its first dialog.
int sipua_acd_set_status(int reference, int status);
int sipua_acd_notify_status(int dialog_id, int reference, int status);
// One PIDF PUBLISH of the action to the agent's URI; 0 or -1.
int sipua_acd_publish(int reference, int action);
// Timer 6536: subscribes again when the login of this account has lost its subscription.
void sipua_acd_on_timer();
// The account's ACD state (sipua_acd_state_t); 0 on a thread without stack context.
int sipua_acd_agent_state();
