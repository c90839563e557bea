#pragma once
// Busy-lamp field: per-key subscriptions, NOTIFY bodies (dialog-info, PIDF, XPIDF) parsed into a
// dialog-info record, the key status table and the pickup list, the failure and retry rules, and
// BLF lists handed whole to the phone application. Everything but sipua_blf_post_key_status runs
// on the account worker holding the stack context lock.
#include <cstdint>

#include "orv_msg.h"

struct ecore_event_t;
struct core_message_t;

constexpr int SIPUA_BLF_DIALOGS_MAX = 10;      // dialogs read from one body, incoming entries kept
constexpr int SIPUA_BLF_SLOTS = 20;            // dialog slots of a monitored party
constexpr int SIPUA_BLF_BODY_MAX = 64 * 1024;  // larger bodies are dropped
constexpr int SIPUA_BLF_LIST_FILE_MIN = 3072;  // list bodies from this length may go by file

// Status byte values and flags of the key status table.
enum sipua_blf_status_t : int {
    SIPUA_BLF_IDLE = 0,
    SIPUA_BLF_RINGING = 1,
    SIPUA_BLF_BUSY = 2,
    SIPUA_BLF_UNKNOWN = 3,
    SIPUA_BLF_HELD = 19,
    SIPUA_BLF_CONFIRMED_BY_ME = 20,
    SIPUA_BLF_EARLY_BY_ME = 21,
    SIPUA_BLF_PARKED = 22,
    SIPUA_BLF_HELD_BY_ME = 23,
};
constexpr unsigned char SIPUA_BLF_FLAG_PICKUP = 0x80;
constexpr unsigned char SIPUA_BLF_FLAG_MODE0 = 0x40;
constexpr unsigned char SIPUA_BLF_FLAG_MODE1 = 0x20;

struct sipua_blf_incoming_t {
    int state;
    char remote_name[100];
};

// One NOTIFY body's monitored party and its representative dialog.
struct sipua_blf_dialog_info_t {
    char entity[256];
    char local_name[100];
    sipua_blf_incoming_t incoming[SIPUA_BLF_DIALOGS_MAX];
    int incoming_count;
    int key_index;  // last key matched
    char dialog_id[256];
    char call_id[512];  // "%s;to-tag=%s;from-tag=%s" or the Call-ID alone
    char remote_target[256];
    int state;
    int initiator;
    int held;
    int mode;  // -1 when not read
};

// One pickup entry of PHONE_MSG_KEY_STATUS_UPDATE_TO_UI, 212 bytes, little-endian.
struct key_status {
    int32_t key;
    int32_t account;
    int32_t status;
    char remote_name[100];
    char local_name[100];
};
static_assert(sizeof(key_status) == 212, "pickup entry layout");

// ---- Subscriptions and phone requests (sipua_blf_api.cpp) --------------------------------------

// 1 when a line context exists, SIPServerType is not 2 and no BLF list URI is configured.
int sipua_blf_key_sub_enabled();
// One BLF SUBSCRIBE (type 4 with a BLF list URI, else 3); 0 or -1.
int sipua_blf_subscribe(const char* uri, int expires);
// The account's [blf] SubscribePeriod; 1800 without line context.
int sipua_line_blf_subscribe_period();
// 1 when a key of a BLF type bound to this account has exactly this value (without case) and no
// live subscription to it exists.
int sipua_blf_key_is_unsubscribed(const char* uri);
int sipua_blf_on_subscribe_msg(ORV_MsgQueueHelper::msgObject& msg);
int sipua_blf_on_unsubscribe_msg(ORV_MsgQueueHelper::msgObject& msg);

// ---- NOTIFY and failures (sipua_blf_api.cpp) ---------------------------------------------------

// Run first for every BLF NOTIFY: a terminated subscription sets its keys to 3 and retries.
int sipua_blf_on_notify_state(ecore_event_t* event);
// Run second: a list body goes to the phone application, any other body into the keys.
int sipua_blf_on_notify_body(ecore_event_t* event);
int sipua_blf_on_failure(ecore_event_t* event);
int sipua_blf_retry(ecore_event_t* event);

// ---- Bodies (sipua_blf_parse.cpp) --------------------------------------------------------------

// The value of a status word, compared without case; any other word 0, NULL 0 (logged).
int sipua_blf_status_from_text(const char* text);
// Fills the zeroed record from the body of that content subtype; 0, -1 for an unknown subtype,
// a body that does not load or one larger than SIPUA_BLF_BODY_MAX.
int sipua_blf_parse_body(const char* subtype, const char* body, int length, sipua_blf_dialog_info_t* record);
// The dialog-info repair: a copy with '=' before a quoted "1.0" or '<' before "dialog-info";
// false when the body needs none (or is shorter than 33 characters).
bool sipua_blf_repair_body(const char* body, char** repaired);
// Forgets the dialog slots of subscriptions that no longer exist.
void sipua_blf_slots_prune();

// ---- Keys (sipua_blf_api.cpp) ------------------------------------------------------------------

// Writes the record's state into the matching keys of the account (notify: its From host and user
// also match; may be NULL).
void sipua_blf_update_keys(int account, sipua_blf_dialog_info_t* record, const core_message_t* notify);
// Posts the record's incoming entries as PHONE_MSG_KEY_STATUS_UPDATE_TO_UI.
void sipua_blf_post_pickup_list(int account, const sipua_blf_dialog_info_t* record);
// The main thread's answer to SIP_MSG_QUERY_BLF_STATUS: the status table posted again.
void sipua_blf_post_key_status();

// ---- BLF lists (sipua_blf_list.cpp) ------------------------------------------------------------

// Subscribes the account's BLF list when the account is enabled and has one; 0, -1.
int sipua_blf_list_subscribe();
int sipua_blf_list_on_resubscribe_msg(ORV_MsgQueueHelper::msgObject& msg);
int sipua_blf_list_on_resend_msg(ORV_MsgQueueHelper::msgObject& msg);
// 1 when the body went out as a file, else 0.
int sipua_blf_list_write_file(int length, const char* body);
// The number drawn for a body file's name; tests replace it, sipua_blf_reset_hooks puts the
// random draw back.
struct sipua_blf_hooks_t {
    int (*file_number)();
};
sipua_blf_hooks_t* sipua_blf_hooks();
void sipua_blf_reset_hooks();
// The list part of the body handler: a NOTIFY without Content-Type or with a multipart body; 1
// when it was such a NOTIFY (handled), 0 for a single body.
int sipua_blf_list_on_notify(ecore_event_t* event);
