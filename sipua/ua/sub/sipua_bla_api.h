#pragma once
// Bridged line appearance ("dialog;sla"): the line state table posted to the phone application,
// the subscription to the line's dialog state, the seize of the line and the dialog-info NOTIFY
// requests this phone sends to the line's subscribers. Runs on the account worker holding the
// stack context lock; the state table and the kept retrieve texts are shared by all workers
// and guarded by the global lock.

struct core_message_t;
struct ecore_event_t;
namespace ORV_MsgQueueHelper { class msgObject; }

// Line states of the table.
enum sipua_bla_line_state_t {
    SIPUA_BLA_IDLE = 14,
    SIPUA_BLA_PROGRESSING = 15,
    SIPUA_BLA_ACTIVE = 16,
    SIPUA_BLA_HELD = 17,  // active elsewhere but not rendered: can be retrieved
};

// Seize states of an account.
enum sipua_bla_seize_state_t {
    SIPUA_BLA_SEIZE_RELEASED = 0,
    SIPUA_BLA_SEIZE_TRYING = 1,
    SIPUA_BLA_SEIZE_CANCELLING = 2,
    SIPUA_BLA_SEIZE_CALL_UP = 4,
    SIPUA_BLA_SEIZE_HELD = 5,
    SIPUA_BLA_SEIZE_ENDED = 7,
};

// Every line state idle, the retrieve texts cleared, the table posted.
void sipua_bla_init();
// Posts PHONE_MSG_BLA_STATUS_UPDATE with a copy of the table.
void sipua_bla_post_status();
// Copies the table into out (SIPUA_BLA_STATE_TABLE_SIZE bytes).
void sipua_bla_copy_states(unsigned char* out);
// Writes the line state of the calling thread's account and posts the table; an account index
// outside the table is logged and ignored.
void sipua_bla_set_account_state(int state);

// 1 when the calling thread's account is a bridged line ("ShareLine" 2 with a BLANumber).
int sipua_bla_account_enabled();
void sipua_bla_set_seize_state(int state);
int sipua_bla_get_seize_state();

// The type-7 SUBSCRIBE to the BLA number on the account's current server; 0, -1.
int sipua_bla_subscribe();
// Frees, without a request, the account's live bridged-line subscriptions.
void sipua_bla_drop_subscriptions();

// The line's NOTIFY (its dialog-info body gives the line state and the retrieve texts).
int sipua_bla_on_notify(ecore_event_t* event);
// The failure of the type-7 SUBSCRIBE: logged only.
int sipua_bla_on_failure(ecore_event_t* event);
// An incoming "dialog" or "dialog;sla" SUBSCRIBE of the account's server: 202 and the BLA NOTIFY
// of every call dialog. 0; -1 when the account is no bridged line; -3 for a bad event; -7 when
// the incoming subscription is gone.
int sipua_bla_on_incoming(ecore_event_t* event);

// Sends the BLA NOTIFY in the notification dialog, or in every dialog of every incoming
// subscription of the account for -1; call_dialog_id -1: no call element.
int sipua_bla_notify_all(int notify_dialog_id, int call_dialog_id, int subscription_state, int reason);
// Builds and sends one; 0, -1 when the account is no bridged line, -2 for a dialog id <= 0, or
// the stack's code.
int sipua_bla_send_notify(int notify_dialog_id, int call_dialog_id, int subscription_state, int reason);

// The seize (lParam 1) or release (0) of the line, extra data "x-line-id=<n>".
int sipua_bla_seize(ORV_MsgQueueHelper::msgObject& msg);
// 1 when the message is of the bridged-line package and the account is a bridged line.
int sipua_bla_is_bla_message(const core_message_t* message);
// Outcome of this phone's own BLA NOTIFY: the seize succeeded, was released or was refused.
int sipua_bla_on_notify_answered(ecore_event_t* event);
int sipua_bla_on_notify_failed(ecore_event_t* event);

// The kept Replaces value and identity of the line's call held elsewhere; 0, -1 when none.
int sipua_bla_get_retrieve(char* replaces, int replaces_size, char* target, int target_size);
