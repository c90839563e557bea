#pragma once
// Stack objects on top of the transactions, kept in the calling thread's stack context: calls
// with their dialogs, outgoing subscriptions, notifications (incoming subscriptions),
// registrations and publications; the owner record of a transaction; the lookups of a dialog's
// newest transaction of a method; and the process-wide numbering of the objects.
//
// Lists of objects are doubly linked through the records' own next and previous fields and
// headed in the context. Transaction lists of dialogs keep the newest transaction first.
// Freeing an object never frees a transaction: its transactions lose their owner records and
// go to the front of the context's transactions list, where the release pass frees them.
#include <sys/socket.h>

#include <cstdint>

#include "msg/list.h"
#include "msg/records.h"

struct core_dialog_t;
struct core_transaction_t;
struct sipua_call_ext_t;

// A dialog of a call, subscription or notification.
struct ecore_dialog_t {
    int id;     // -1 until numbered, and while it has no core dialog
    int state;  // state word of the stack programming interface
    core_dialog_t* dialog;
    // Creation time in whole seconds of the engine clock; while a 200 OK is kept, the time of
    // its next resend in milliseconds of the engine clock.
    int64_t resend_time;
    int resend_count;
    core_message_t* kept_200ok;  // copy of the 2xx to an INVITE, kept until the ACK
    core_message_t* kept_ack;    // the last ACK sent in the dialog
    core_list_t* incoming;       // server transactions, newest first
    core_list_t* outgoing;       // client transactions, newest first
    int retry_count;
    int prack_count;
    ecore_dialog_t* next;
    ecore_dialog_t* previous;
};

// Resends of a request after a 401/407 (or, for a call's first INVITE, a 422) answer: the
// automatic actions resend while the object's retry count is at most this.
constexpr int ECORE_MAX_CREDENTIAL_RETRIES = 2;

struct ecore_call_t {
    int id;  // -1 until numbered
    ecore_dialog_t* dialogs;
    core_transaction_t* incoming_invite;  // the INVITE that created an incoming call
    core_transaction_t* outgoing_invite;  // the call's first INVITE
    int retry_count;
    sipua_call_ext_t* application;  // the user agent's call record, released with the call
    ecore_call_t* next;
    ecore_call_t* previous;
};

struct ecore_subscribe_t;
struct ecore_notify_t;

// What a transaction belongs to; none of the pointers is owned and any may be NULL.
struct ecore_tr_owner_t {
    ecore_dialog_t* dialog;
    ecore_call_t* call;
    ecore_subscribe_t* subscription;
    ecore_notify_t* notification;
};

// States of a registration; the user agent writes them.
enum ecore_reg_state_t {
    ECORE_REG_NEW = 0,
    ECORE_REG_REGISTERED = 2,
    ECORE_REG_FAILED = 3,
    ECORE_REG_REMOVING = 7,  // its REGISTER asks for the removal of the binding
};

struct ecore_reg_t {
    int id;
    int server_index;  // account server 0..2
    int state;         // ecore_reg_state_t
    int period;        // seconds; 0 for a removal
    int requested_expires;
    int fallback_start;  // engine seconds of the move to a backup server, 0 on the primary
    char* aor;
    char* registrar;
    char* contact;  // may be NULL
    char line_id[16];
    core_transaction_t* last_transaction;
    int retry_count;
    int interval_answers;  // 423 answers in a row
    sockaddr_storage destination;  // where the last REGISTER went
    int destination_length;
    ecore_reg_t* next;
    ecore_reg_t* previous;
};

struct ecore_pub_t {
    int id;
    int period;  // seconds; 0 for a removal
    char aor[256];
    char entity_tag[64];  // SIP-ETag of the last 2xx
    core_transaction_t* last_transaction;
    int retry_count;
    ecore_pub_t* next;
    ecore_pub_t* previous;
};

// An incoming subscription: this side sends the NOTIFY requests.
struct ecore_notify_t {
    int id;
    int online_status;
    int state;  // 1 pending, 2 active, 3 terminated
    int reason;
    int expiry_time;  // whole seconds of the engine clock
    ecore_dialog_t* dialogs;
    core_transaction_t* incoming_subscribe;
    core_transaction_t* outgoing_notify;
    ecore_notify_t* next;
    ecore_notify_t* previous;
};

// An outgoing subscription.
struct ecore_subscribe_t {
    int id;
    int state;  // 1 pending, 2 active, 3 terminated
    int reason;
    int refresh_period;  // seconds
    ecore_dialog_t* dialogs;
    int retry_count;
    int application_word;
    char application_text[64];
    core_transaction_t* incoming_transaction;
    core_transaction_t* outgoing_subscribe;
    ecore_subscribe_t* next;
    ecore_subscribe_t* previous;
};

// ---- Calls and dialogs --------------------------------------------------------------------------

// New zeroed call with id -1; 0, -4.
int ecore_call_init(ecore_call_t** call);
// Lookups: -2 for an id of 0 or less, -6 when absent; out arguments are cleared on failure.
int ecore_call_find(int call_id, ecore_call_t** call);
int ecore_call_dialog_find(int dialog_id, ecore_call_t** call, ecore_dialog_t** dialog);
// Releases the user agent's record, the challenge of the INVITE's Call-ID, the dialogs and the
// record; the INVITE transactions go to the context's list. The caller has unlinked the call.
void ecore_call_free(ecore_call_t* call);
// Clears the dialog from the owner records of the call's INVITE transactions.
void ecore_call_detach_dialog(ecore_call_t* call, ecore_dialog_t* dialog);
// Takes the transaction out of the call (incoming INVITE, dialogs' incoming lists, outgoing
// INVITE, dialogs' outgoing lists, first hit only); 0, -6 when the call does not hold it.
int ecore_call_remove_transaction(core_transaction_t* transaction, ecore_call_t* call);

// New dialog of the calling side from a response, or from a request the peer sent inside it;
// 0, -4, or the core dialog's error.
int ecore_dialog_init_as_uac(ecore_dialog_t** dialog, core_message_t* message);
// New dialog of the called side from the request and the answer being sent.
int ecore_dialog_init_as_uas(ecore_dialog_t** dialog, core_message_t* request, core_message_t* answer);
// 0, -2 for a NULL dialog.
int ecore_dialog_set_state(ecore_dialog_t* dialog, int state);
// Keeps a copy of the 2xx answer for resending one T1 from now; -2 for a NULL dialog, else the
// copy's result.
int ecore_dialog_set_200ok(ecore_dialog_t* dialog, const core_message_t* answer);
// Hands the dialog's transactions to the context's list, frees the dialog and renumbers the
// remaining objects. The caller has unlinked it.
void ecore_dialog_free(ecore_dialog_t* dialog);
// Frees every dialog of the list and leaves it empty.
void ecore_dialog_free_all(ecore_dialog_t** head);
// Drops the transaction's owner record and puts it at the front of the context's list, where the
// release pass frees it; nothing for NULL.
void ecore_transaction_hand_over(core_transaction_t* transaction);
// Drops the challenge-cache entry of the first transaction's Call-ID, else of the second's.
void ecore_drop_nonce_of(const core_transaction_t* first, const core_transaction_t* second);

// New owner record; NULL when memory is short.
ecore_tr_owner_t* ecore_tr_owner_new(ecore_call_t* call, ecore_dialog_t* dialog, ecore_subscribe_t* subscription,
                                     ecore_notify_t* notification);
// Frees the transaction's owner record and clears the owner; 0 (also for NULL).
int ecore_tr_owner_free(core_transaction_t* transaction);

// Numbers the calls, dialogs, subscriptions and notifications that have no id yet.
void ecore_update_ids();
// Sets the three process-wide counters (object, registration, publication); tests only.
void ecore_set_id_counters(int object, int registration, int publication);

// ---- Registrations and publications -------------------------------------------------------------

// New registration with the next registration id, period 3600, copies of the texts and its
// line id; 0, -2 without AOR or registrar, -4 when memory is short.
int ecore_reg_init(ecore_reg_t** registration, const char* aor, const char* registrar, const char* contact);
// Frees the registration; its last transaction goes to the context's list. The caller has
// unlinked it.
void ecore_reg_free(ecore_reg_t* registration);
// 0, -2 for a NULL transaction, -6 when absent.
int ecore_reg_find_by_transaction(ecore_reg_t** registration, const core_transaction_t* transaction);
// 0, -2 for a negative id, -6 when absent.
int ecore_reg_find_id(ecore_reg_t** registration, int id);

// New publication with the next publication id, the AOR and the expires value; 0, -2 without
// AOR, -4.
int ecore_pub_init(ecore_pub_t** publication, const char* aor, const char* expires);
// The publication of the transaction; a 2xx answer's SIP-ETag becomes its entity tag. 0, -6.
int ecore_pub_update(ecore_pub_t** publication, const core_transaction_t* transaction, const core_message_t* answer);
int ecore_pub_find_by_aor(ecore_pub_t** publication, const char* aor);
int ecore_pub_find_by_transaction_id(ecore_pub_t** publication, int transaction_id);
void ecore_pub_free(ecore_pub_t* publication);

// ---- Notifications and subscriptions ------------------------------------------------------------

// New zeroed notification for the SUBSCRIBE; 0, -1 when it has no Contact with a URI, -4.
int ecore_notify_init(ecore_notify_t** notification, const core_message_t* request);
void ecore_notify_free(ecore_notify_t* notification);
// Expiry = now plus the request's Expires (600 when missing, empty or unusable); 0, -1 for NULL.
int ecore_notify_update_expiry(ecore_notify_t* notification, const core_message_t* request);
// Adds "Expires" with the seconds left ("0" once passed); the header setter's result.
int ecore_notify_add_expires(const ecore_notify_t* notification, core_message_t* message);
int ecore_notify_dialog_find(int dialog_id, ecore_notify_t** notification, ecore_dialog_t** dialog);
// The subscription of that id (dialog NULL) or owning a dialog of that id.
int ecore_subscribe_dialog_find(int id, ecore_subscribe_t** subscription, ecore_dialog_t** dialog);

// ---- Newest transaction of a dialog -------------------------------------------------------------

core_transaction_t* ecore_find_last_inc_transaction(ecore_call_t* call, ecore_dialog_t* dialog, const char* method);
core_transaction_t* ecore_find_last_out_transaction(ecore_call_t* call, ecore_dialog_t* dialog, const char* method);
core_transaction_t* ecore_find_last_transaction(ecore_call_t* call, ecore_dialog_t* dialog, const char* method);
core_transaction_t* ecore_find_last_inc_invite(ecore_call_t* call, ecore_dialog_t* dialog);
core_transaction_t* ecore_find_last_out_invite(ecore_call_t* call, ecore_dialog_t* dialog);
core_transaction_t* ecore_find_last_invite(ecore_call_t* call, ecore_dialog_t* dialog);
core_transaction_t* ecore_find_previous_invite(ecore_call_t* call, ecore_dialog_t* dialog,
                                               const core_transaction_t* skip);
core_transaction_t* ecore_find_last_inc_subscribe(ecore_notify_t* notification, ecore_dialog_t* dialog);
core_transaction_t* ecore_find_last_out_notify(ecore_notify_t* notification, ecore_dialog_t* dialog);
