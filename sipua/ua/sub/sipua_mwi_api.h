#pragma once
// Message waiting ("message-summary") and the dial-tone pattern a server announces: the
// SUBSCRIBE, its failure answers, the NOTIFY handlers and the message-summary reader. Runs on the
// account worker holding the stack context lock.
#include <cstddef>
#include <cstdint>

#include "ua/core/sipua_msg_ids.h"

struct ecore_event_t;

// Extra data of PHONE_MSG_NEW_VOICE_MESSAGE, little-endian as on the target.
struct sipua_mwi_info_t {
    int32_t new_messages;
    int32_t old_messages;
    int32_t new_urgent;
    int32_t old_urgent;
    char reserved[8];
    int32_t waiting;    // 1 messages waiting, 0 none
    char account[512];  // the Message-Account line from its label on, NUL-terminated
};
static_assert(sizeof(sipua_mwi_info_t) == SIPUA_MWI_INFO_SIZE, "record size");
static_assert(offsetof(sipua_mwi_info_t, old_messages) == 4, "record layout");
static_assert(offsetof(sipua_mwi_info_t, new_urgent) == 8, "record layout");
static_assert(offsetof(sipua_mwi_info_t, old_urgent) == 12, "record layout");
static_assert(offsetof(sipua_mwi_info_t, reserved) == 16, "record layout");
static_assert(offsetof(sipua_mwi_info_t, waiting) == 24, "record layout");
static_assert(offsetof(sipua_mwi_info_t, account) == 28, "record layout");

// SUBSCRIBE for message waiting from the account's registration URI to the voice mail
// (SubscribeMWIToVM) or to itself; the result of sipua_sub_subscribe, -1 when a URI is missing.
int sipua_mwi_subscribe(int expires);
// sipua_mwi_subscribe with SubscribeMWIExpire when SubscribeMWI is on; 0 otherwise.
int sipua_mwi_subscribe_if_enabled();
// Failure answer to the message-waiting SUBSCRIBE: 423 subscribes again with Min-Expires, 481
// subscribes anew.
int sipua_mwi_on_failure(ecore_event_t* event);
// The message-summary NOTIFY: posts PHONE_MSG_NEW_VOICE_MESSAGE.
int sipua_mwi_on_notify(ecore_event_t* event);
// Reads a message summary of `length` bytes (no NUL needed) into the cleared record; 0, -1
// without text or record.
int sipua_mwi_parse(const char* body, int length, sipua_mwi_info_t* info);

// The dial-tone NOTIFY (simservs+xml): posts PHONE_MSG_UPDATE_DIAL_TONE for a known pattern.
int sipua_dialtone_on_notify(ecore_event_t* event);
