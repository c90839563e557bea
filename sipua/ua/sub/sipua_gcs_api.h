#pragma once
// The user-profile subscription ("ua-profile;profile-type=user"): SUBSCRIBE to the account
// itself and to the users of programmable keys, SIP_MSG_GCS_SUBSCRIBE, the failure answer and
// the NOTIFY passed to the phone application. Runs on the account worker holding the stack
// context lock.
#include "orv_msg.h"
#include "ua/core/sipua_msg_ids.h"

struct ecore_event_t;

// Extra data of PHONE_MSG_GCS_NOTIFY_BODY.
struct sipua_gcs_notify_t {
    char user[128];   // user part of the NOTIFY's From URI, NUL-terminated
    char body[1024];  // the first body, NUL-terminated
};
static_assert(sizeof(sipua_gcs_notify_t) == SIPUA_GCS_NOTIFY_SIZE, "record size");

// SUBSCRIBE to the target (a URI, user@host, or a user at the account's server); the result of
// sipua_sub_subscribe, -1 when SubscribeGCS is off or the account is not registered, -2
// without line context or target.
int sipua_gcs_subscribe(const char* target, int expires);
// Subscribes the account's own address of record with SubscribeGCSExpire.
int sipua_gcs_subscribe_own(ecore_event_t* event);
// SIP_MSG_GCS_SUBSCRIBE: wParam 1 subscribes the text, 0 ends its subscriptions; -2 for an
// empty text or the account's own user.
int sipua_gcs_on_subscribe_msg(ORV_MsgQueueHelper::msgObject& msg);
int sipua_gcs_on_failure(ecore_event_t* event);
int sipua_gcs_on_notify(ecore_event_t* event);

// 1 for the programmable-key types whose value is subscribed as a user profile (54 and 55).
int sipua_gcs_key_type_needs_sub(unsigned type);
// 1 when the target's user part (the text itself without an at sign) is the account's own user
// name, compared without regard to case: the account does not subscribe to itself by key.
int sipua_gcs_target_is_own(const char* target);

// The calling thread's account: its SubscribeGCSExpire (3600 without account) and user name
// ("" without account), as the key table reads them.
int sipua_line_gcs_subscribe_expire();
const char* sipua_line_user_name();
