#pragma once
// Requests outside calls and inside calls that are not INVITEs, BYEs or subscriptions: text
// messages both ways, OPTIONS, INFO, UPDATE and the answers to those this phone sent. Handlers
// of the worker's event and message tables; each runs under the stack-context lock.
namespace ORV_MsgQueueHelper { class msgObject; }
struct core_message_t;
struct ecore_event_t;

// ---- Outside calls (sipua_message.cpp) -------------------------------------------------------

// ECORE_MESSAGE_NEW: a new request outside calls, by method; also the end of the fail-back
// probe of the primary server (a REGISTER). 0.
int sipua_msg_on_message_new(ecore_event_t* event);
// ECORE_MESSAGE_PROCEEDING and ECORE_MESSAGE_REDIRECTED: nothing; 0.
int sipua_msg_on_message_proceeding(ecore_event_t* event);
int sipua_msg_on_message_redirected(ecore_event_t* event);
// ECORE_MESSAGE_ANSWERED: a 2xx to a MESSAGE, REFER or INFO this phone sent outside calls; 0.
int sipua_msg_on_message_answered(ecore_event_t* event);
// ECORE_MESSAGE_REQUESTFAILURE, _SERVERFAILURE, _GLOBALFAILURE: a failure answer or none; 0.
int sipua_msg_on_message_failure(ecore_event_t* event);
// OPTIONS outside calls: 200, unless the sanity check refused it; 0.
int sipua_msg_on_options(ecore_event_t* event);

// ---- Inside calls (sipua_message_call.cpp) ---------------------------------------------------

// ECORE_CALL_MESSAGE_NEW: a request of the peer inside a call; 0, -1 for an unknown call.
int sipua_msg_on_call_message_new(ecore_event_t* event);
// ECORE_CALL_MESSAGE_PROCEEDING: nothing; 0.
int sipua_msg_on_call_message_proceeding(ecore_event_t* event);
// ECORE_CALL_MESSAGE_ANSWERED: a 2xx to a PRACK, UPDATE or re-INVITE this phone sent; 0.
int sipua_msg_on_call_message_answered(ecore_event_t* event);
// ECORE_CALL_MESSAGE_*FAILURE: a failure of such a request; 0.
int sipua_msg_on_call_message_failure(ecore_event_t* event);
// ECORE_CALL_2XX_FOR_UPDATE_SENT: a call whose preconditions are met is presented; 0.
int sipua_msg_on_update_2xx_sent(ecore_event_t* event);
// UPDATE of the peer inside a call; 0, -1 without request.
int sipua_msg_on_update(ecore_event_t* event);

// ---- Text messages (sipua_message_sms.cpp) ---------------------------------------------------

// SIP_MSG_SEND_SMS: wParam bytes of text followed by the target URI and a NUL. 1, or -1 for a
// negative wParam, a text longer than the extra data or a target without NUL.
int sipua_msg_send_sms(ORV_MsgQueueHelper::msgObject& msg);
// A received MESSAGE: 200, then the text or call-diversion record to the phone application; 0.
int sipua_msg_on_message(ecore_event_t* event);
// PHONE_MSG_SMS_RESULT from the answer of a MESSAGE (none: nothing).
void sipua_msg_report_sms_result(const core_message_t* answer);

// ---- INFO bodies (sipua_message_info.cpp) ----------------------------------------------------

// Maps the body of a received INFO (inside or outside calls) to its phone message; 0.
int sipua_msg_on_info(ecore_event_t* event);
int sipua_msg_on_info_body(ecore_event_t* event);
