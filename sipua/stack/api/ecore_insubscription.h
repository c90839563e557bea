#pragma once
// Subscriptions made to this side (notifications): finding a transaction of one, the answers to
// its SUBSCRIBE, NOTIFY requests inside its dialog and their resend with credentials, the
// dialog package served from this side's calls, and the removal. Every call works on the
// calling thread's stack context under its lock. A "dialog id" names one dialog of a
// notification (ecore_notify_dialog_find).
#include "msg/records.h"
#include "stack/context/ecore_objects.h"

struct core_transaction_t;
struct ecore_event_t;

// The notification whose incoming SUBSCRIBE or outgoing NOTIFY transaction has that id (dialog:
// its first dialog), else the one whose dialog lists it. 0; -6 with the out arguments NULL.
int ecore_insubscription_transaction_find(int transaction_id, ecore_notify_t** notification, ecore_dialog_t** dialog,
                                          core_transaction_t** transaction);
// Answer 101..699 to the request of that transaction of a notification: a 2xx carries the
// request's Expires ("600" without one), answers below 300 a Contact and Record-Route copies.
// 0; -2 for an id <= 0 or a status outside 101..699; -6 (no notification or dialog); or the
// builder's code.
int ecore_insubscription_build_answer(int transaction_id, int status, core_message_t** answer);
// Sends the answer, or builds and sends the answer of that status (100..699) to a SUBSCRIBE when
// NULL (not for 2xx: -2). A 2xx to a SUBSCRIBE is kept for retransmission and confirms the
// dialog. 0; -2; -3 when already answered; -6; or the builder's code. The answer is taken over
// in every case.
int ecore_insubscription_send_answer(int transaction_id, int status, core_message_t* answer);
// Non-final (completed, and the dialog made when there is none) or final answer of that status
// to the last SUBSCRIBE of the dialog, else the notification's own. The answer goes out even
// when the dialog cannot be made; 0, -6 when there is no SUBSCRIBE, or the failing call's code.
int ecore_insubscription_answer_1xx(ecore_notify_t* notification, ecore_dialog_t* dialog, int status);
int ecore_insubscription_answer_final(ecore_notify_t* notification, ecore_dialog_t* dialog, int status);

// New NOTIFY in the dialog with Subscription-State: 2 "active", 3 "terminated;reason=<0..5,
// noresource for any other>", any other state "pending;expires=<seconds left>". 0; -2; -6; or
// the builder's code.
int ecore_insubscription_build_notify(int dialog_id, int state, int reason, core_message_t** request);
// New request of the method inside the dialog, over the transport of its last NOTIFY, else of
// the notification's SUBSCRIBE, else UDP. 0; -2; -6; or the builder's code.
int insubscription_build_request(int dialog_id, const char* method, core_message_t** request);
// Sends it in a new transaction at the head of the dialog's outgoing list, also while the
// previous NOTIFY waits for its answer. 0; -2; -6; or the transaction's code. The request is
// taken over in every case.
int ecore_insubscription_send_request(int dialog_id, core_message_t* request);
// Resends the challenged NOTIFY (NULL: the dialog's last) with CSeq + 1, a new branch and the
// credentials for its 401/407 answer (else the cached ones) in a new transaction of the dialog.
// 0; -2 without notification or for a dialog without outgoing list; -6 no NOTIFY, request or
// answer; -5 no top Via or CSeq; -4; or the failing call's code.
int ecore_notify_send_request_with_credential(ecore_notify_t* notification, ecore_dialog_t* dialog,
                                              core_transaction_t* tr);

// Sends the NOTIFY of the dialog package listing the dialogs of all calls of the account (the
// lone terminated dialog when there are none). 0, or the failing call's code.
int ecore_insubscription_send_dialog_info(int dialog_id, int state, int reason);
// Answers a SUBSCRIBE (first or refreshing) of a notification for the dialog package: 400
// without Event, 489 for another package, 404 while the account is disabled with
// UnregSendNotifyDeactive, else 200 followed by the dialog-info NOTIFY ("active", or
// "terminated;reason=timeout" for "Expires: 0"). 0 once the notification is found; -2; -6.
int ecore_insubscription_answer_new(const ecore_event_t* event);
// Unlinks and frees the notification of that dialog; sends nothing. 0; -2 for an id <= 0; -6.
int ecore_insubscription_remove(int dialog_id);
