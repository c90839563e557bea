#pragma once
// Release of finished objects: once per pass of the stack thread, after the transaction state
// machines and under the context lock, these passes free the calls, dialogs, registrations,
// publications, subscriptions and transactions that are finished, answer or end what waited too
// long, and queue the matching stack events. Run in the order they are declared here.
struct ecore_call_t;
struct ecore_dialog_t;

void release_terminated_calls();
void release_terminated_registrations();
void release_terminated_publications();
void release_terminated_subscriptions();
void release_terminated_notifications();

// The steps of release_terminated_calls for one dialog of a call.
// 0 when a transaction of the dialog is still within its time (leave the dialog this pass).
int release_unfinished_transactions(ecore_call_t* call, ecore_dialog_t* dialog);
// 0 when it released a finished transaction of the dialog, -1 otherwise.
int release_finished_transactions(ecore_call_t* call, ecore_dialog_t* dialog);
// 0 when the dialog's BYE has ended and the dialog was removed, -1 otherwise.
int release_finished_calls(ecore_call_t* call, ecore_dialog_t* dialog);
// 0 when it removed the dialog or released the call, -1 otherwise.
int release_aborted_calls(ecore_call_t* call, ecore_dialog_t* dialog);
// Unlinks the call, queues ECORE_CALL_RELEASED and frees it; the dialog may be NULL.
void release_call(ecore_call_t* call, ecore_dialog_t* dialog);
// 0 when it released a finished transaction of the subscription dialog, -1 otherwise.
int release_subscription_transactions(ecore_dialog_t* dialog);
