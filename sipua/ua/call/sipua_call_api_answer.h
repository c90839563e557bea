#pragma once
// Answering incoming calls: SIP_MSG_ANSWER_CALL, the 200 or 183 with SDP of a call's request,
// the answer to an offer in a request, and the ACK. Everything runs on the account worker holding
// the context lock.
namespace ORV_MsgQueueHelper { class msgObject; }
struct core_message_t;
struct ecore_event_t;

// The Allow list of the answers to a call's INVITE.
constexpr const char* SIPUA_CALL_ALLOW =
    "INVITE, INFO, PRACK, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REGISTER, SUBSCRIBE, REFER, PUBLISH, UPDATE, MESSAGE";

// The Allow-Events of a call's INVITEs and their answers.
constexpr const char* SIPUA_CALL_ALLOW_EVENTS = "talk,hold,conference,refer,check-sync";

// SIP_MSG_ANSWER_CALL (wParam the call id, lParam 1 audio only): 0, -1 for an unknown call or
// while a held-back ESTABLISHED is younger than 3 s, -2 without the incoming INVITE.
int sipua_call_on_answer_msg(ORV_MsgQueueHelper::msgObject& msg);
// The ECORE_CALL_ACK row; 0.
int sipua_call_on_ack(ecore_event_t* event);
// Answers the call's last request of the method (the incoming INVITE for "INVITE") with 200 or
// 183 and SDP: this phone's offer when the request has none or the last saved role is answer,
// else the answer to its offer. Returns the call record's copy of what was sent (valid while the
// call lives), NULL when nothing was sent.
const core_message_t* sipua_call_send_answer_sdp(int call_id, const char* method, int status);
// Answers the call's last request of the method (INVITE or UPDATE) with 200 and SDP, negotiates
// the media and reports the outcome.
void sipua_call_on_request_answered(int call_id, const char* method);
