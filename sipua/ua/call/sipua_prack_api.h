#pragma once
// Reliable provisional responses (RFC 3262) of the account's calls and the INFO requests the
// phone application asks for.
struct core_message_t;
struct ecore_event_t;

// 1 when a header of that name (Require, Supported) lists "100rel", ignoring case; 0 otherwise.
int sipua_prack_has_100rel(const core_message_t* message, const char* header_name);
// 1 for a 1xx whose Require lists 100rel.
int sipua_prack_is_reliable(const core_message_t* message);
// After a 1xx of an outgoing INVITE: when it is reliable, the PRACK with Supported "100rel".
void sipua_prack_send(const ecore_event_t* event);
// A PRACK of the peer inside a call (RFC 3262 offer/answer): the reliable 1xx of the incoming
// INVITE is no longer resent, and the PRACK is answered 200 (with the SDP answer to a new offer)
// or 400. 0, or -1 when refused or without request or call.
int sipua_prack_on_prack(ecore_event_t* event);

// ---- INFO inside a call (sipua_prack_api_info.cpp) ----------------------------------------

namespace ORV_MsgQueueHelper { class msgObject; }

enum sipua_info_kind_t {
    SIPUA_INFO_GENERIC = 0,        // content type and body of the phone application
    SIPUA_INFO_DTMF = 1,           // a digit code
    SIPUA_INFO_FLASH = 2,          // hook flash
    SIPUA_INFO_CLIENT_CODE = 3,    // X-ClientCode header
    SIPUA_INFO_RECORD = 4,         // Record: on/off
    SIPUA_INFO_MEDIA_CONTROL = 5,  // picture fast update, or the given media-control body
    SIPUA_INFO_SERVICE_CONTROL = 6,  // X-BroadWorks-Service-Control header
};

// What the INFO carries: the DTMF code or record switch, a text (header value or body, NULL
// when none) with its length, and the generic INFO's content type (NULL or empty: none).
struct sipua_info_content_t {
    int value;
    const char* text;
    int text_length;
    const char* content_type;
};

// Builds, fills by kind and sends an INFO in the call's dialog; 0, or -1 (logged).
int sipua_info_send_in_call(int call_id, int kind, const sipua_info_content_t& content);
// Adds the DTMF body of the code to the INFO by the InfoType; nothing for a negative duration
// or volume. 0, or -1 when nothing was added.
int sipua_info_build_dtmf(core_message_t* info, int code, int duration, int volume, int info_type);
// SIP_MSG_CALL_SEND_DTMF, SIP_MSG_OEM_FLASH, SIP_MSG_RECORD_START, SIP_MSG_SEND_INFO_REQUEST
// (wParam the call id); 0, or -1.
int sipua_info_on_dtmf_msg(ORV_MsgQueueHelper::msgObject& msg);
int sipua_info_on_flash_msg(ORV_MsgQueueHelper::msgObject& msg);
int sipua_info_on_record_msg(ORV_MsgQueueHelper::msgObject& msg);
int sipua_info_on_info_msg(ORV_MsgQueueHelper::msgObject& msg);

// ---- Call-information INFO outside a dialog (sipua_prack_api_uc.cpp) -------------------------

// What sipua_info_get_call_param reads: of the call, or of the other call of its transfer.
enum sipua_call_param_t {
    SIPUA_CALL_PARAM_CALL_ID = 0,
    SIPUA_CALL_PARAM_OTHER_CALL_ID = 1,
    SIPUA_CALL_PARAM_NUMBER = 2,
    SIPUA_CALL_PARAM_OTHER_NUMBER = 3,
};

// SIP_MSG_SEND_UC_INFO: an INFO with an application/remotecontrol+xml body to the record's
// target (or the own address of record), naming the call of wParam by lParam. 0, or -1 (logged)
// when nothing was sent.
int sipua_info_on_uc_info_msg(ORV_MsgQueueHelper::msgObject& msg);
// The Call-ID text or remote number of the call (or of a gone call from the saved-call table)
// into out (size bytes); 0, or -1 when there is none.
int sipua_info_get_call_param(int call_id, int type, char* out, int size);
// Keeps the call's texts (NULL: the entry's own one stays) in the saved-call table when the
// account's transport is not UDP; 0, or -1 when nothing was saved.
int sipua_info_save_call(int call_id, const char* call_id_text, const char* number);
// Rewrites the table entry at the index; 0, or -1 for an index outside the table.
int sipua_info_save_call_at(int index, int call_id, const char* call_id_text, const char* number);

// ---- INFO outside dialogs (sipua_prack_api_ood.cpp) ----------------------------------------

// The request kind that marks a remote-control INFO report (lParam of 0xA0039).
constexpr int SIPUA_INFO_REMOTE_CONTROL_KIND = 29;

// A new INFO outside dialogs to the target (NULL or empty: the account's address of record),
// from that address, marked with the request kind; 0, or -1 (logged).
int sipua_info_build_out_of_dialog(const char* target, int kind, core_message_t** info);
// SIP_MSG_SEND_REQUEST_OUT_OF_DIALOG (lParam the request kind): target, content type and body
// from the record. 0, or -1 for a short or unterminated record and when nothing was sent.
int sipua_info_on_out_of_dialog_msg(ORV_MsgQueueHelper::msgObject& msg);
// The final answer of such a request: PHONE_MSG_SEND_REQUEST_OUT_OF_DIALOG_RESULT.
void sipua_info_out_of_dialog_result(const ecore_event_t* event);
// A received INFO outside dialogs: PHONE_MSG_RECV_REQUEST_OUT_OF_DIALOG; a remote-control INFO
// only from one of the account's servers. 0 when reported, else -1.
int sipua_info_recv_out_of_dialog(const ecore_event_t* event);
// 1 when the request's Content-Type is application/remotecontrol+xml.
int sipua_info_is_remote_control(const core_message_t* request);
