#pragma once
// Subscriptions made to this side (notifications): finding a transaction of one and answering its
// SUBSCRIBE. Every call works on the calling thread's stack context under its lock.
#include "msg/records.h"
#include "stack/context/ecore_objects.h"

struct core_transaction_t;

// The notification whose incoming SUBSCRIBE or outgoing NOTIFY transaction has that id (dialog:
// its first dialog), else the one whose dialog lists it. 0; -6 with the out arguments NULL.
int ecore_insubscription_transaction_find(int transaction_id, ecore_notify_t** notification, ecore_dialog_t** dialog,
                                          core_transaction_t** transaction);
// Answer 101..699 to the request of that transaction of a notification: a 2xx carries the
// request's Expires ("600" without one), answers below 300 a Contact and Record-Route copies.
// 0; -2 for an id <= 0 or a status outside 101..699; -6 (no notification or dialog); or the
// builder's code.
int ecore_insubscription_build_answer(int transaction_id, int status, core_message_t** answer);
// Sends the answer, or the default answer of that status to a SUBSCRIBE when NULL (not for
// 2xx: -2). A 2xx to a SUBSCRIBE is kept for retransmission and confirms the dialog. 0; -2; -3
// when already answered; -6. The answer is taken over in every case.
int ecore_insubscription_send_answer(int transaction_id, int status, core_message_t* answer);
