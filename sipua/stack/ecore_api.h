#pragma once
// What the engine and the stack use of the stack programming interface: the credential and
// challenge-cache records, and the prototypes of the engine callbacks and of the request and
// answer builders. The stack programming interface defines these functions; so far only the
// kill and transport-error callbacks exist (ecore_callbacks.cpp).
#include "msg/records.h"
#include "stack/ecore_auth.h"
#include "stack/ecore_build.h"
#include "stack/ecore_register.h"
#include "stack/ecore_retry.h"

struct core_transaction_t;
struct core_dialog_t;
struct ecore_call_t;
struct ecore_dialog_t;
struct ecore_subscribe_t;
struct ecore_notify_t;

// ---- Engine callbacks (message: callback type, transaction, message) -------------------------

void ecore_cb_snd_invite(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_ack(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_request_again(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_register(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_bye(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_options(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_info(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_cancel(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_notify(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_subscribe(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_other(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_response(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_snd_response_again(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_rcv_invite(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_rcv_ack(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_rcv_ack_again(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_rcv_register(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_rcv_request(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_rcv_cancel(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_rcv_request_again(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_rcv_1xx(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_rcv_2xx(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_rcv_3xx(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_rcv_4xx(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_rcv_5xx(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_rcv_6xx(int type, core_transaction_t* tr, core_message_t* message);
void ecore_cb_rcv_response_again(int type, core_transaction_t* tr, core_message_t* message);
// Kill callback of all four kinds: takes the transaction out of its engine list and reports
// the end to its owner.
void ecore_cb_kill_transaction(int kind, core_transaction_t* tr);
// Transport-error callback of all four kinds.
void ecore_cb_transport_error(int kind, core_transaction_t* tr, int error);

// ---- Builders and automatic actions ----------------------------------------------------------

int ecore_call_redirect_invite(ecore_call_t* call, ecore_dialog_t* dialog, core_transaction_t* tr,
                               const char* cseq_number);
int ecore_subscribe_send_request_with_credential(ecore_subscribe_t* subscription, ecore_dialog_t* dialog,
                                                 core_transaction_t* tr);
int ecore_notify_send_request_with_credential(ecore_notify_t* notification, ecore_dialog_t* dialog,
                                              core_transaction_t* tr);
int ecore_subscribe_automatic_refresh(ecore_subscribe_t* subscription, ecore_dialog_t* dialog,
                                      core_transaction_t* last, int unsubscribe);
core_transaction_t* ecore_find_last_out_subscribe(ecore_subscribe_t* subscription, ecore_dialog_t* dialog);
core_transaction_t* ecore_find_last_inc_notify(ecore_subscribe_t* subscription, ecore_dialog_t* dialog);
void ecore_subscribe_free(ecore_subscribe_t* subscription);
int ecore_call_build_answer(int transaction_id, int status, core_message_t** answer);
int ecore_call_send_answer(int transaction_id, int status, core_message_t* answer);
int ecore_call_terminate(int call_id, int dialog_id);
