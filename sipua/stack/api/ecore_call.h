#pragma once
// Call API: the first INVITE of a call, the answers to requests of a call, the ACK of a 2xx and
// the requests inside a call dialog, named by the call, dialog and transaction ids of the stack
// events. Build calls return a new message that the caller may extend; send calls take the
// message over in every case and free it when they fail. Every call works on the calling
// thread's stack context under its lock; only the ACK is sent on the calling thread.
#include "msg/records.h"

struct core_transaction_t;
struct ecore_call_t;
struct ecore_dialog_t;
struct sipua_call_ext_t;

// ---- First INVITE ------------------------------------------------------------------------------

// INVITE out of a dialog to `to` (which must parse as a To value) with the Contact of the From
// user and, when given and the target brought none, a Subject. -2 for an empty `to`; an empty
// route or subject counts as none.
int ecore_call_build_initial_invite(core_message_t** invite, const char* to, const char* from, const char* route,
                                    const char* subject);
// Sends the INVITE as the outgoing INVITE transaction of the call of that id; a call that does
// not exist yet is created and linked first in the call list. The call id, or a negative code:
// -2 without INVITE or for an id of 0 or less; when the transaction cannot be created the call
// is unlinked and freed.
int ecore_call_send_initial_invite(core_message_t* invite, int call_id);

// ---- Lookups and the call's reference ----------------------------------------------------------

// The call, dialog and transaction of a transaction id: each call's incoming and outgoing INVITE
// (with the call's first dialog), then its dialogs' incoming and outgoing lists. 0, or -6 with
// the three out values NULL.
int ecore_call_transaction_find(int transaction_id, ecore_call_t** call, ecore_dialog_t** dialog,
                                core_transaction_t** transaction);
// Stores the user agent's record on the call named by a dialog id, else by a call id; 0, -6.
int ecore_call_set_reference(int id, sipua_call_ext_t* reference);
// The record stored on the call of that id, NULL when there is no call.
sipua_call_ext_t* ecore_call_get_reference(int call_id);

// ---- ACK of a 2xx ------------------------------------------------------------------------------

// ACK of the dialog's last INVITE: its CSeq number, first Contact, Proxy-Authorization headers
// and application word. -2 for an id of 0 or less or a last transaction that is no INVITE, -6
// without dialog or INVITE.
int ecore_call_build_ack(int dialog_id, core_message_t** ack);
// Sends the ACK (built when NULL) at once to the next hop of its Route set or request-URI and
// keeps it on the dialog to answer repeated 2xx. 0, -2, -6, or the negative send result.
int ecore_call_send_ack(int dialog_id, core_message_t* ack);

// ---- Requests inside a call dialog -------------------------------------------------------------

// New request of the method in the dialog with the stored credentials. -3 while the dialog's
// newest transaction of that method runs (NOTIFY and INFO may run side by side); -2, -6.
int ecore_call_build_request(int dialog_id, const char* method, core_message_t** request);
// REFER with the Refer-To text (when not empty), OPTIONS, INFO and UPDATE of the dialog.
int ecore_call_build_refer(int dialog_id, const char* refer_to, core_message_t** request);
int ecore_call_build_options(int dialog_id, core_message_t** request);
int ecore_call_build_info(int dialog_id, core_message_t** request);
int ecore_call_build_update(int dialog_id, core_message_t** request);
// NOTIFY of the dialog with Subscription-State for state 1 (pending), 2 (active) or 3
// (terminated); -2 for another state.
int ecore_call_build_notify(int dialog_id, int state, core_message_t** request);
// Sends the request in a new client transaction of the dialog; 0, -2, -3 (the running rule),
// -6, or the transaction's code.
int ecore_call_send_request(int dialog_id, core_message_t* request);

// ---- Answers by transaction id ---------------------------------------------------------------

// Answer 101..699 to a request of a call (an INVITE through the call's pending INVITE).
int ecore_call_build_answer(int transaction_id, int status, core_message_t** answer);
// Sends the answer; without one, builds and sends an INVITE's non-2xx answer (-2 for a 2xx,
// which carries the SDP and must be built first, and for other requests). A 2xx to an INVITE
// is kept until its ACK and confirms the dialog. -3 when the transaction was answered, -6
// without call, dialog or transaction.
int ecore_call_send_answer(int transaction_id, int status, core_message_t* answer);

// ---- Shared by the call API -----------------------------------------------------------------

// Replaces the branch of the message's top Via by a new "z9hG4bK<random>" so that a resent
// request opens a new transaction. 0; -5 without a Via or without a branch; -4 memory.
int ecore_update_top_via(core_message_t* message);
// Puts a copy of the source's first Contact in place of the destination's first one; nothing
// when the source has no Contact with a URI. 0, -2, -4.
int ecore_message_copy_first_contact(const core_message_t* source, core_message_t* destination);
// Appends copies of the INVITE's Proxy-Authorization headers, in order, to the ACK; a copy that
// fails is logged and ends the copying.
void ecore_copy_proxy_credentials(const core_message_t* invite, core_message_t* ack);
// Creates a client transaction of the kind for the request, with an owner record naming the call
// and the dialog (either may be NULL) when owned, and queues the request on it; the caller links
// the transaction and wakes the stack thread. 0; otherwise the request is freed and the code
// returned (-4 when a record cannot be made).
int ecore_call_start_transaction(core_message_t* request, int kind, bool owned, ecore_call_t* call,
                                 ecore_dialog_t* dialog, core_transaction_t** transaction);
