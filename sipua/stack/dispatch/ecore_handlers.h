#pragma once
// Handlers of the incoming request dispatch: a new call, the requests inside a call dialog, a
// CANCEL, a new or refreshing incoming subscription and the NOTIFY of an outgoing subscription.
// They bind the server transaction that the dispatch created (none for an ACK) to its call,
// dialog or subscription, queue the answers the stack gives by itself and queue the stack
// events for the account worker. All run on the stack thread with the context lock held.
#include "msg/records.h"
#include "stack/engine/core_event.h"

struct core_transaction_t;
struct ecore_call_t;
struct ecore_dialog_t;
struct ecore_subscribe_t;
struct ecore_notify_t;

// Subscription reasons, the numbering the NOTIFY builders share.
enum ecore_subscription_reason_t {
    ECORE_REASON_DEACTIVATED = 0,
    ECORE_REASON_PROBATION = 1,
    ECORE_REASON_REJECTED = 2,
    ECORE_REASON_TIMEOUT = 3,
    ECORE_REASON_GIVEUP = 4,
    ECORE_REASON_NORESOURCE = 5,
    ECORE_REASON_INVARIANT = 6,
    ECORE_REASON_OTHER = 7,
};

// State word of a dialog whose BYE arrived.
constexpr int ECORE_DIALOG_TERMINATED = 11;

// A new call, or 481 for an INVITE whose To has a tag.
void ecore_process_new_invite(core_transaction_t* transaction, core_event_t* event);
void ecore_process_reinvite(ecore_call_t* call, ecore_dialog_t* dialog, core_transaction_t* transaction,
                            core_event_t* event);
void ecore_process_bye(ecore_call_t* call, ecore_dialog_t* dialog, core_transaction_t* transaction,
                       core_event_t* event);
// Consumes the event.
void ecore_process_ack(ecore_call_t* call, ecore_dialog_t* dialog, core_event_t* event);
void ecore_process_message_within_dialog(ecore_call_t* call, ecore_dialog_t* dialog, core_transaction_t* transaction,
                                         core_event_t* event);
void ecore_process_cancel(core_transaction_t* transaction, core_event_t* event);
void ecore_process_new_subscribe(core_transaction_t* transaction, core_event_t* event);
void ecore_process_subscribe_within_dialog(ecore_notify_t* notification, ecore_dialog_t* dialog,
                                           core_transaction_t* transaction, core_event_t* event);
// The dialog may be NULL.
void ecore_process_notify_within_dialog(ecore_subscribe_t* subscription, ecore_dialog_t* dialog,
                                        core_transaction_t* transaction, core_event_t* event);
// 0 when the NOTIFY belongs to the subscription; -1 no match; -2 no subscription, no message or
// the package "message-summary"; -5 a required header or tag missing; -6 no last SUBSCRIBE.
int ecore_match_notify_for_subscribe(ecore_subscribe_t* subscription, const core_message_t* notify);
// Wraps the answer in an outgoing event of the transaction and queues it there (the answer is
// freed when no event can be made).
void ecore_queue_answer(core_transaction_t* transaction, core_message_t* answer);
// Index of a reason text in the reason table (without case), ECORE_REASON_OTHER for any other.
int ecore_subscription_reason_index(const char* reason);

// ---- Links of the context's object lists (calls, dialogs, subscriptions, notifications) -----

template <typename T>
void ecore_list_link_first(T*& head, T* object) {
    object->previous = nullptr;
    object->next = head;
    if (head != nullptr) head->previous = object;
    head = object;
}

template <typename T>
void ecore_list_unlink(T*& head, T* object) {
    if (object->previous != nullptr)
        object->previous->next = object->next;
    else if (head == object)
        head = object->next;
    if (object->next != nullptr) object->next->previous = object->previous;
    object->next = nullptr;
    object->previous = nullptr;
}
