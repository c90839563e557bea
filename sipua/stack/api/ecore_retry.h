#pragma once
// Resends of a challenged or refused request as a new client transaction, the refresh time of
// a subscription, and the check with which the send path gives up a first INVITE that its
// server does not take while another server of the account is registered.
#include "msg/records.h"

struct core_list_t;
struct core_transaction_t;
struct ecore_dialog_t;
struct ecore_notify_t;
struct ecore_subscribe_t;

// Resends *slot's request with CSeq + 1, a new branch and credentials for its last answer (401
// or 407; otherwise the cached ones of the Call-ID) as a new client transaction that takes over
// the owner record. For a PUBLISH *slot becomes the new transaction and the old one goes to the
// context's list; for other methods the new one goes there. retries, when given, is raised.
// 0; -2 no transaction, request or answer; -1 dialog without outgoing list or retries >= 3;
// -5 no top Via or CSeq; -6 no credential; or the failing call's code.
int ecore_retry_with_auth(ecore_dialog_t* dialog, core_transaction_t** slot, int* retries);
// The same resend after 412 (SIP-If-Match removed), 423 (Expires set to the answer's
// Min-Expires; -5 when either is missing) or for a refresh; credentials are added as far as
// they are found. -2 also for a dialog without outgoing list.
int ecore_retry_with_expire(ecore_dialog_t* dialog, core_transaction_t** slot, int* retries);

// 1 when a subscription sent at start_seconds (engine seconds) with the expiry must be
// refreshed now, else 0. The lead follows the account's SubExpiresOverlap, or the expiry alone
// when that is -1.
int ecore_refresh_is_due(int start_seconds, int expires_seconds);

// Called by the send path after a UDP (or stream) send marked the transaction failed: 10 when a
// first INVITE was given up on its server and reported as ECORE_CALL_INVITE_TIMEOUT (the
// registrations on that server go to state 3), -1 when the send must fail at once (redundancy
// type 1, timer B switched off), else 0.
int ecore_invite_failover_check(core_transaction_t* tr, core_message_t* message);

// ---- Shared by the resends ---------------------------------------------------------------------

// CSeq number + 1 ("%i", wrapping as a 32-bit int). 0; -5 without CSeq number; -4 memory.
int ecore_increment_cseq(core_message_t* request);
// Removes the first other-header of that name (ignoring case); 1 when one was removed, else 0.
int ecore_remove_header_by_name(core_message_t* message, const char* name);
// Replaces the value of the first other-header of that name (ignoring case); 0, -6 when there is
// none, -4 memory.
int ecore_replace_header_value(core_message_t* message, const char* name, const char* value);

// ---- Shared by the resends and the requests inside subscription dialogs -------------------------

// Hands the request to a new non-INVITE client transaction owned by (dialog, subscription or
// notification), put at the head of the list when one is given, and returns it in *created.
// 0, or the failing call's code with the request freed.
int ecore_start_owned_nict(core_message_t* request, ecore_subscribe_t* subscription, ecore_notify_t* notification,
                           ecore_dialog_t* dialog, core_list_t* list, core_transaction_t** created);
