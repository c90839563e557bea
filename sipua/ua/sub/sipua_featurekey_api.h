#pragma once
// Feature-key synchronisation ("as-feature-event"): the subscription to the account's own
// address, the feature-key bodies of the phone application sent in refreshing SUBSCRIBEs with
// their pending queue, the server's NOTIFY bodies passed through, and the retry rules. Runs on
// the account worker holding the stack context lock; the queue lives in the stack context.
#include "orv_msg.h"

struct ecore_event_t;

// SUBSCRIBE when bBroadsoftFeatureKeySync is 1, the account is enabled and registered, and no
// live feature-key subscription exists; clears the subscribed mark. 0 when sent or not needed,
// -1 otherwise.
int sipua_feature_key_subscribe(ecore_event_t* event);
// Ends every feature-key subscription and clears the subscribed mark.
void sipua_feature_key_unsubscribe();
// The answer to a feature-key SUBSCRIBE: active 1 sets the subscribed mark and sends the oldest
// pending body (or ends the sync when none is left); 0 clears the mark.
void sipua_feature_key_set_active(int active);

// SIP_MSG_FEATURE_KEY_SYNC: the extra data is the body to send.
int sipua_feature_key_on_sync_msg(ORV_MsgQueueHelper::msgObject& msg);
// Sends the body in every live feature-key subscription; kept pending when none carries it
// (also, with EnableHoteling, for an ended one). 0, -1 without body or with size 0.
int sipua_feature_key_send(const char* body, int size);
// Index (0..9) of the newest pending body, -1 when none is pending.
int sipua_feature_key_last_pending();

int sipua_feature_key_on_notify(ecore_event_t* event);
int sipua_feature_key_on_failure(ecore_event_t* event);
