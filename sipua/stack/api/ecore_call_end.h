#pragma once
// Call API, second half: ending a call leg (CANCEL while it is set up, BYE once a dialog
// exists), PRACK of reliable provisional answers, the resend of a call's request after 3xx,
// 401/407 or 422, and Replaces (RFC 3891) in both directions. Every call works on the calling
// thread's stack context under its lock and hands what it sends to a transaction.
#include <cstddef>

#include "msg/records.h"

struct core_transaction_t;
struct ecore_call_t;
struct ecore_dialog_t;

// Ends the leg of the call (of the dialog when its id is given): CANCEL of the newest outgoing
// INVITE while no dialog is confirmed and that INVITE has a 1xx or 4xx answer, else BYE in the
// dialog. An INVITE is cancelled once: a later request to end that leg sends nothing (the
// release pass ends it). 0; -2 both ids 0 or less, -3 "No established dialog!", -6, or the
// failing call's code.
int ecore_call_terminate(int call_id, int dialog_id);
// CANCEL only, with the Reason value (when not NULL), also for an INVITE without any answer
// yet; -3 when there is nothing to cancel.
int ecore_call_terminate_with_reason(int call_id, int dialog_id, const char* reason);
// Sends a request of the dialog (may be NULL) through a new non-INVITE client transaction owned
// by the call and the dialog; 0, or the code (the request freed).
int ecore_call_create_transaction(ecore_call_t* call, ecore_dialog_t* dialog, core_message_t* request);
// Sends a CANCEL through a new stand-alone non-INVITE client transaction without owner, so that
// its answers raise no call event; 0, or the code (the CANCEL freed).
int ecore_call_create_cancel_transaction(ecore_call_t* call, ecore_dialog_t* dialog, core_message_t* cancel);

// PRACK of the provisional response to the INVITE transaction, with RAck "<RSeq> <CSeq number>
// <method>" and the To tag of the response. 0; -1 without response, -2 (also without RSeq, the
// PRACK then stays in *prack), -3 when the INVITE no longer proceeds, -5, -6.
int ecore_call_build_prack(const core_message_t* response, int transaction_id, core_message_t** prack);
// Sends the PRACK in the INVITE's dialog; 0, -2, -3, -6 or the transaction's code (freed).
int ecore_call_send_prack(int transaction_id, core_message_t* prack);

// Resends the transaction's request after its last answer: to the first UDP or TCP Contact of a
// 3xx (with its Diversion headers), with the challenge's credentials after 401/407, with the
// session timer's minimum after 422; CSeq (base when given, else its own) + 1 and a new branch,
// to the old destination data. A resent first INVITE replaces the call's outgoing INVITE and
// drops the given early dialog. 0; -1 a forward loop; -2; -5 "contact header" or missing Via or
// CSeq; or the failing call's code.
int ecore_call_redirect_invite(ecore_call_t* call, ecore_dialog_t* dialog, core_transaction_t* tr,
                               const char* cseq_number);

// The dialog's remote URI with the URI header Replaces naming the dialog, as text into buffer
// (cut to size). 0; -2; -6 without dialog or last INVITE.
int ecore_call_get_refer_to(int dialog_id, char* buffer, size_t size);
// The id of the call whose dialog the Replaces value names, in either tag orientation. -3 for a
// confirmed dialog with ";early-only", -4, -5 without value or tags, -6 no match.
int ecore_call_find_by_replaces(const char* value);

// The stack version text, "3.3.0".
const char* ecore_get_version();
