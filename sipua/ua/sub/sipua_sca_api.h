#pragma once
// Shared call appearance (ShareLine 1): the call-info subscription, the appearance states on the
// account's shared line keys, seizing and releasing an appearance by line-seize subscription, the
// hold messages of shared lines and the appearance Call-Info of call messages. Everything runs on
// the account worker holding the stack context lock.
#include "orv_msg.h"

struct core_message_t;
struct ecore_event_t;

// Appearance states, the status bytes of shared line keys.
enum sipua_sca_state_t : int {
    SIPUA_SCA_IDLE = 4,
    SIPUA_SCA_SEIZED = 5,
    SIPUA_SCA_PROGRESSING = 6,
    SIPUA_SCA_ALERTING = 7,
    SIPUA_SCA_ACTIVE = 8,
    SIPUA_SCA_HELD = 9,
    SIPUA_SCA_HELD_PRIVATE = 10,
    SIPUA_SCA_BRIDGE_ACTIVE = 11,
    SIPUA_SCA_BRIDGE_HELD = 12,
    SIPUA_SCA_UNKNOWN = 13,
};
// Key type of a shared line key.
constexpr unsigned SIPUA_SCA_KEY_TYPE = 21;
// Expires of a line-seize SUBSCRIBE.
constexpr int SIPUA_SCA_SEIZE_EXPIRES = 15;

// SUBSCRIBE of the type with To and From the account's registration URI of the current server;
// 0, -1 when that URI cannot be built or the request not be sent.
int sipua_sca_subscribe(int type, int expires, const char* event, const char* call_info);
// The call-info subscription, when ShareLine is 1 and no live one exists; 0, -1.
int sipua_sca_subscribe_call_info();

// The state of an appearance-state word (without case); another word idle, NULL unknown (logged).
int sipua_sca_state_from_text(const char* text);
// Writes the state (unknown unless ShareLine is 1) into the shared key of the appearance index
// (1 .. key count), or into every shared key of the account for -1. Any other index is logged and
// changes nothing.
void sipua_sca_set_state(int index, int state);
// Posts the party of the URI text on the appearance's shared key as
// PHONE_MSG_BROADSOFT_SCA_INDEX_URI; nothing for an index outside the key table (logged).
void sipua_sca_post_index_uri(int index, const char* uri);
// Posts the texts of every Call-Info of the message joined by "," as
// PHONE_MSG_NEW_TYPE_SCA_CALL_INFO.
void sipua_sca_post_call_info(const core_message_t* notify);

// NOTIFY of the call-info and line-seize packages.
int sipua_sca_on_notify(ecore_event_t* event);
// Failures of the call-info (type 5) and line-seize (type 6) SUBSCRIBE requests.
int sipua_sca_on_call_info_failure(ecore_event_t* event);
int sipua_sca_on_seize_failure(ecore_event_t* event);
// A line-seize SUBSCRIBE was answered: releases asked for before their answer go out now.
void sipua_sca_release_pending();

// Phone application messages: seize or release (lParam 1 / 0; the Call-Info parameter text of
// the appearance as extra data), public and private hold, and re-subscription. All return 0.
int sipua_sca_on_seize_msg(ORV_MsgQueueHelper::msgObject& msg);
int sipua_sca_seize(ORV_MsgQueueHelper::msgObject& msg);
int sipua_sca_on_public_hold_msg(ORV_MsgQueueHelper::msgObject& msg);
int sipua_sca_on_private_hold_msg(ORV_MsgQueueHelper::msgObject& msg);
int sipua_sca_on_resubscribe_msg(ORV_MsgQueueHelper::msgObject& msg);

// Adds the Call-Info "<sip:server>;parameter" to a request; 0, -1.
int sipua_sca_add_call_info(core_message_t* message, const char* parameter);
// 1 while a private hold of the shared line is being sent.
int sipua_sca_private_hold();
// sipua_sca_copy_call_info stands in stack/ecore_ua_services.h.
