#pragma once
// Subscriptions this side makes: the first SUBSCRIBE, its refreshes inside the subscription
// dialog, the unsubscribe with "Expires: 0", the resends with credentials after 401/407,
// requests (a NOTIFY) inside the subscription's dialog, and the removal of the subscription.
// Every call works on the calling thread's stack context under its lock. A "dialog id" names
// one dialog of a subscription (ecore_subscribe_dialog_find); the send calls take the request
// over in every case and free it when they fail.
#include <cstddef>

#include "msg/records.h"
#include "stack/context/ecore_objects.h"

struct core_transaction_t;

// New SUBSCRIBE outside a dialog to `to` with a Contact, "Expires: <expires>" and "Event:
// <event>"; an empty route counts as none. 0; -2 when to, from or event is missing or empty;
// the To parser's code when `to` does not parse; or the builder's code.
int ecore_subscribe_build_initial_request(core_message_t** request, const char* to, const char* from,
                                          const char* route, const char* event, int expires);
// Creates the subscription (period from the request's Expires) and sends the request; the new
// subscription's id (> 0), or -2 without request, -4, or the transaction's code.
int ecore_subscribe_send_initial_request(core_message_t* request);

// New SUBSCRIBE inside the dialog with the application type and value of the first SUBSCRIBE
// and the cached credentials of its Call-ID; From and To exchanged for server type 8 and the
// event "presence" when the tags say the dialog was turned round. 0; -2; -6 ("No subscribe
// here?"); or the builder's code.
int ecore_subscribe_build_refresh_request(int dialog_id, core_message_t** request);
// Sends a refreshing SUBSCRIBE in the dialog, also while the previous one runs; the period
// follows its Expires. 0; -2; -6; or the transaction's code.
int ecore_subscribe_send_refresh_request(int dialog_id, core_message_t* request);
// Builds and sends the refresh (unsubscribe 0: the last Expires again) or the unsubscribe (1:
// "Expires: 0") of the dialog from its last SUBSCRIBE, whose Accept, Event, Supported and
// Call-Info headers it copies. 0; -2 when an argument or the last request is missing; or the
// failing call's code.
int ecore_subscribe_automatic_refresh(ecore_subscribe_t* subscription, ecore_dialog_t* dialog,
                                      core_transaction_t* last, int unsubscribe);

// Resends the last SUBSCRIBE (last NULL: the dialog's, else the subscription's own) with CSeq
// + 1, a new branch, a restored To tag and credentials for its 401/407 answer. The
// subscription's own transaction is replaced; a dialog's resend joins the dialog's list.
// 0; -2 no subscription, or a dialog without list; -6 no last SUBSCRIBE, request or answer;
// -5 no top Via or CSeq; or the failing call's code.
int ecore_subscribe_send_request_with_credential(ecore_subscribe_t* subscription, ecore_dialog_t* dialog,
                                                 core_transaction_t* last);
// The same resend with "Expires: 0", keeping the old credentials; no answer is needed.
int ecore_subscribe_send_unsubscribe_with_credential(ecore_subscribe_t* subscription, ecore_dialog_t* dialog,
                                                     core_transaction_t* last);

// New request of the method inside the subscription dialog. 0; -2; -3 while the dialog's last
// NOTIFY runs; -6 ("No out going subscription here?"); or the builder's code.
int ecore_subscribe_build_request(int dialog_id, const char* method, core_message_t** request);
// Sends it in the dialog. 0; -2; -3 while the last NOTIFY runs; -6 ("No outgoing subscription
// here?"); or the transaction's code.
int ecore_subscribe_send_request(int dialog_id, core_message_t* request);
// New NOTIFY in the dialog with Subscription-State: state 1 "pending;expires=<seconds left of
// the period since the last SUBSCRIBE>", 2 "active", 3 "terminated;reason=<reason 0..5,
// noresource for any other>". -2 for an id <= 0 or another state, else as the request builder.
int ecore_subscribe_build_notify(int dialog_id, int state, int reason, core_message_t** request);
// The Subscription-State value of a NOTIFY: 2 "active", 3 "terminated;reason=<reason 0..5,
// noresource for any other>", any other state "pending;expires=<seconds left, 0 once passed>".
void ecore_subscription_state_text(int state, int reason, int left, char* text, size_t size);

// Unlinks and frees the subscription of that own id or dialog id; sends nothing. 0; -2 for an
// id <= 0; -6 ("No outgoing subscription here?").
int ecore_subscribe_remove(int id);
// New zeroed subscription; 0, -2 without out argument, -4.
int ecore_subscribe_init(ecore_subscribe_t** subscription);
// Drops the challenge of its Call-ID, frees its dialogs and the record; its transactions lose
// their owner records and go to the context's list. The caller has unlinked it.
void ecore_subscribe_free(ecore_subscribe_t* subscription);
// Refresh period from the message's Expires: 3600 without one or for a negative value; 0, -2
// when either is missing.
int ecore_subscribe_set_refresh_interval(ecore_subscribe_t* subscription, const core_message_t* message);

// The dialog's newest outgoing SUBSCRIBE, else the subscription's own transaction.
core_transaction_t* ecore_find_last_out_subscribe(ecore_subscribe_t* subscription, ecore_dialog_t* dialog);
// The dialog's newest incoming NOTIFY; NULL without dialog or NOTIFY.
core_transaction_t* ecore_find_last_inc_notify(ecore_subscribe_t* subscription, ecore_dialog_t* dialog);
// The dialog's newest outgoing NOTIFY; NULL without dialog or NOTIFY.
core_transaction_t* ecore_subscribe_find_last_notify(ecore_subscribe_t* subscription, ecore_dialog_t* dialog);
// The subscription, dialog (NULL for the subscription's own transactions) and transaction of
// that transaction id. 0; -6 with the out arguments NULL.
int ecore_subscribe_transaction_find(int transaction_id, ecore_subscribe_t** subscription, ecore_dialog_t** dialog,
                                     core_transaction_t** transaction);
// -1 while now (engine seconds) minus the birth of the last SUBSCRIBE is at most the period
// less 60 s, else 0; -2 without subscription.
int ecore_subscribe_need_refresh(ecore_subscribe_t* subscription, ecore_dialog_t* dialog, int now);
