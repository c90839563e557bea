#pragma once
// Call control: the failures and endings of calls, hang-up, refuse, forward, video, hold and
// resume with their re-INVITEs, and the re-INVITEs of the peer. Everything runs on the account
// worker holding the context lock.
namespace ORV_MsgQueueHelper { class msgObject; }
struct core_message_t;
struct ecore_event_t;

// Modes of a re-INVITE (the offer directions of the SDP builder, music on hold beside them).
enum sipua_reinvite_mode_t {
    SIPUA_REINVITE_NORMAL = 0,   // sendrecv: resume, video change, refresh
    SIPUA_REINVITE_HOLD = 1,     // sendonly
    SIPUA_REINVITE_BOTH_HELD = 3,  // inactive: hold while the peer holds the call
    SIPUA_REINVITE_MOH = 4,      // hold handed to the music server
};

// ---- Failures and endings (sipua_call_api_end.cpp) --------------------------------------------

// ECORE_CALL_REQUESTFAILURE, _SERVERFAILURE, _GLOBALFAILURE, _CANCELLED, _CLOSED, _RELEASED,
// _TIMEOUT, _NOANSWER, _INVITE_TIMEOUT, _REDIRECTED rows; ECORE_CALL_MESSAGE_REDIRECTED goes to
// the same handling through sipua_call_on_call_redirected. 0, or -1 without call or response.
int sipua_call_on_request_failure(ecore_event_t* event);
int sipua_call_on_server_failure(ecore_event_t* event);
int sipua_call_on_global_failure(ecore_event_t* event);
int sipua_call_on_cancelled(ecore_event_t* event);
int sipua_call_on_closed(ecore_event_t* event);
int sipua_call_on_released(ecore_event_t* event);
int sipua_call_on_timeout(ecore_event_t* event);
int sipua_call_on_noanswer(ecore_event_t* event);
int sipua_call_on_invite_timeout(ecore_event_t* event);
int sipua_call_on_redirected(ecore_event_t* event);
int sipua_call_on_call_redirected(ecore_event_t* event);

// Ends every call of the account whose first dialog exists, has a core dialog and a state of at
// most 10 (sipua_call_terminate, declared with the stack's services).
void sipua_call_terminate_all();
// Ends the call's music-on-hold call when it has one that is not finished, and unlinks it.
void sipua_call_end_moh(int call_id);

// ---- Requests of the phone application (sipua_call_api_control.cpp) -------------------------

// SIP_MSG_CALL_HANGUP, SIP_MSG_REFUSE_CALL, SIP_MSG_REQUEST_FORWARD, SIP_MSG_CALL_VIDEO_CONTROL,
// SIP_MSG_CALL_HOLD (wParam the call id); 0, or -1.
int sipua_call_on_hangup_msg(ORV_MsgQueueHelper::msgObject& msg);
int sipua_call_on_refuse_msg(ORV_MsgQueueHelper::msgObject& msg);
int sipua_call_on_forward_msg(ORV_MsgQueueHelper::msgObject& msg);
int sipua_call_on_video_msg(ORV_MsgQueueHelper::msgObject& msg);
int sipua_call_on_hold_msg(ORV_MsgQueueHelper::msgObject& msg);

// Answers the call's incoming INVITE with the status (486 outside 400..699), ends the served
// busy-lamp dialog and finishes the call; 0, or -1 when no answer could be sent.
int sipua_call_refuse(int call_id, int status);
// Holds the call (hold, or music on hold, or inactive when the peer holds it too).
void sipua_call_hold(int call_id);
void sipua_call_resume(int call_id);
// Sends a re-INVITE of the mode (sipua_reinvite_mode_t) in the call's dialog; 0, or -1.
int sipua_call_send_reinvite(int call_id, int mode);
// The hold or resume asked for while the previous INVITE was not yet acknowledged.
void sipua_call_run_deferred_hold(int call_id);
// The reason parameter of a Diversion for the forward type: "deflection", "unconditional",
// "user-busy", "no-answer", else "unknown".
const char* sipua_call_diversion_reason(int type);

// ---- Re-INVITEs of the peer ---------------------------------------------------------------

// The ECORE_CALL_REINVITE row; 0, or -1 when refused or the call ended.
int sipua_call_on_reinvite(ecore_event_t* event);
// Hold type of the message's SDP (SIPUA_HOLD_*): 0 without SDP or connection line; 1 for the
// connection address 0.0.0.0 with HandleIncRFC2543Hold on; else sendonly 2, inactive 1, other 0.
int sipua_call_get_hold_type(const core_message_t* message);
