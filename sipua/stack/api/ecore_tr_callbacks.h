#pragma once
// The transaction callbacks of the stack: what the engine reports of every transaction (messages
// sent, received and repeated, the end of a transaction, transport errors) becomes stack events
// in the context's event queue, and keeps the stack objects in step: dialogs are created,
// confirmed, replaced on forks and closed; registration and publication periods follow what the
// server grants; finished subscriptions and notifications are freed. Every callback runs on the
// stack thread under the context lock.
#include "msg/records.h"

struct core_transaction_t;
struct ecore_dialog_t;
struct ecore_reg_t;

// ---- Message callbacks (callback type, transaction, message) ---------------------------------

// Retransmissions and repetitions: logged only.
void ecore_cb_snd_request_again(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_response_again(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_rcv_request_again(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_rcv_response_again(int type, core_transaction_t* tr, core_message_t* message);

// Occasions the stack takes no action on.
void ecore_cb_snd_invite(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_ack(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_register(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_bye(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_options(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_info(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_cancel(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_notify(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_subscribe(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_other(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_rcv_invite(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_rcv_ack(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_rcv_ack_again(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_rcv_cancel(int type, core_transaction_t* tr, core_message_t* message);

// Responses received by client transactions.
void ecore_cb_rcv_1xx(int type, core_transaction_t* tr, core_message_t* response);
void ecore_cb_rcv_2xx(int type, core_transaction_t* tr, core_message_t* response);
void ecore_cb_rcv_3xx(int type, core_transaction_t* tr, core_message_t* response);
void ecore_cb_rcv_4xx(int type, core_transaction_t* tr, core_message_t* response);
void ecore_cb_rcv_5xx(int type, core_transaction_t* tr, core_message_t* response);
void ecore_cb_rcv_6xx(int type, core_transaction_t* tr, core_message_t* response);
// A response sent by a server transaction.
void ecore_cb_snd_response(int type, core_transaction_t* tr, core_message_t* response);
// Requests received by non-INVITE server transactions.
void ecore_cb_rcv_register(int type, core_transaction_t* tr, core_message_t* request);
void ecore_cb_rcv_request(int type, core_transaction_t* tr, core_message_t* request);

// ---- End of a transaction and transport errors ----------------------------------------------

// Kill callback of all four kinds: takes the transaction out of its engine list and reports
// an ending without (final) answer to its owner.
void ecore_cb_kill_transaction(int kind, core_transaction_t* tr);
// Transport-error callback of all four kinds.
void ecore_cb_transport_error(int kind, core_transaction_t* tr, int error);

// ---- Parts of the callbacks -------------------------------------------------------------------

// 2xx to an INVITE: confirms, creates or (for another fork, keeping the local CSeq) replaces
// the call's dialog and raises ECORE_CALL_ANSWERED.
void ecore_cb_rcv_2xx_for_invite(core_transaction_t* tr, core_message_t* response);
// 2xx to a SUBSCRIBE: refresh period, dialog, ECORE_SUBSCRIPTION_ANSWERED.
void ecore_cb_rcv_2xx_for_subscribe(core_transaction_t* tr, core_message_t* response);
// Period from the granted Contact (the one whose URI carries the registration's line id) of a
// REGISTER that carried one Contact; 0, -6 without such a Contact, -2 without registration or
// request.
int ecore_reg_update_expires_from_contact(ecore_reg_t* registration, core_transaction_t* tr,
                                          core_message_t* response);
// ECORE_REGISTRATION_FAILURE for the transaction's registration; without one, the answer to a
// registration probe (app_type 28) becomes ECORE_MESSAGE_NEW. The response may be NULL.
void ecore_reg_report_failure(core_transaction_t* tr, core_message_t* response);
// Drops the dialog's core dialog while it is early (state 11 then); a confirmed one stays.
void ecore_dialog_delete_early(ecore_dialog_t* dialog);
