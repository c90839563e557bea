#pragma once
// Requests outside dialogs: MESSAGE, OPTIONS, PUBLISH (RFC 3903, with SIP-ETag and SIP-If-Match)
// and REFER, sent in stand-alone non-INVITE client transactions whose owner record names
// nothing, and the answers to received MESSAGE and OPTIONS requests by transaction id. Send
// calls take the message over and free it when they fail. Every call works on the calling
// thread's stack context under its lock.
#include "msg/records.h"

// Request of the method to `to` from `from` (route NULL or empty: none); -2 for an empty method,
// to or from.
int ecore_message_build_request(core_message_t** request, const char* method, const char* to, const char* from,
                                const char* route);
// Sends the request in a new stand-alone transaction; 0, -2 without request, or the
// transaction's code.
int ecore_message_send_request(core_message_t* request);
// Default answer 200..699 to the stand-alone request of that id; -1 for 300, -2, -6.
int ecore_message_build_answer(int transaction_id, int status, core_message_t** answer);
// Sends the answer (the default one when NULL, not for 300: -1); -2 for an id of 0 or less, a
// status outside 101..699 or a provisional one without answer, -3 when already answered, -6.
int ecore_message_send_answer(int transaction_id, int status, core_message_t* answer);

// OPTIONS with Expires "120" (and Accept "application/sdp"); -2 for an empty to or from.
int ecore_options_build_request(core_message_t** request, const char* to, const char* from, const char* route);
int ecore_options_send_request(core_message_t* request);
int ecore_options_build_answer(int transaction_id, int status, core_message_t** answer);
int ecore_options_send_answer(int transaction_id, int status, core_message_t* answer);

// PUBLISH of the event with Expires (the text, "3600" when missing or empty) and the body of
// that content type. -2 without to, from or event, or with a content type without body or the
// reverse.
int ecore_build_publish(core_message_t** request, const char* to, const char* from, const char* route,
                        const char* event, const char* expires, const char* content_type, const char* body);
// Sends the PUBLISH within the publication of the address of record (created with the first
// one): SIP-If-Match with the entity tag of the last 2xx and the CSeq after the last PUBLISH.
// 0; -2, -4, -5 without CSeq number or Expires, or the transaction's code.
int ecore_publish_send_request(core_message_t* request, const char* aor);

// REFER to `to` with Refer-To; -2 for an empty refer-to, from or to.
int ecore_refer_build_request(core_message_t** request, const char* refer_to, const char* from, const char* to,
                              const char* route);
int ecore_refer_send_request(core_message_t* request);
