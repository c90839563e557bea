#pragma once
// Outgoing calls: SIP_MSG_CALL_INVITE and SIP_MSG_CONF_PRIVATE_CHAT, the initial INVITE with its
// options, the progress and the 2xx of the INVITE with the ACK, and the music-on-hold call that
// offers a held call's SDP to a music server. Everything runs on the account worker holding the
// context lock.
namespace ORV_MsgQueueHelper { class msgObject; }
struct core_message_t;
struct ecore_event_t;
struct sipua_invite_option_t;

// Bits of the lParam of SIP_MSG_CALL_INVITE.
constexpr int SIPUA_INVITE_VIDEO = 0x1;
constexpr int SIPUA_INVITE_INTERCOM = 0x4;
constexpr int SIPUA_INVITE_SCA = 0x10;
constexpr int SIPUA_INVITE_PICKUP = 0x20;
constexpr int SIPUA_INVITE_EVENT = 0x40;
constexpr int SIPUA_INVITE_LOCAL_NUMBER = 0x80;

// Message kinds (app_type) of the two INVITEs of music on hold.
constexpr int SIPUA_APP_TYPE_MOH_HOLD = 15;    // the hold re-INVITE of the held call
constexpr int SIPUA_APP_TYPE_MOH_INVITE = 16;  // the INVITE to the music server

// SIP_MSG_CALL_INVITE (wParam the call id, lParam the option bits, extra data the target text)
// and SIP_MSG_CONF_PRIVATE_CHAT (bit 0x1 video); 0, or -1 when the INVITE was not sent.
int sipua_call_on_invite_msg(ORV_MsgQueueHelper::msgObject& msg);
int sipua_call_on_private_chat(ORV_MsgQueueHelper::msgObject& msg);
// Builds and sends the first INVITE of the call with the options (whose target may be changed
// on the way); 0 when sent, -1 otherwise (an unknown URI scheme is reported to the phone).
int sipua_call_build_invite(int call_id, sipua_invite_option_t* options);
// The user of the message's first Contact URI becomes `user` (a bridged line's BLANumber).
void sipua_call_set_contact_user(core_message_t* message, const char* user);
// The number after "BLF-Index=" / "BLA-Index=" in the target, -1 when absent.
int sipua_call_get_blf_index(const char* target);
int sipua_call_get_bla_index(const char* target);

// The ECORE_CALL_PROCEEDING, _RINGING and _ANSWERED rows; 0.
int sipua_call_on_proceeding(ecore_event_t* event);
int sipua_call_on_ringing(ecore_event_t* event);
int sipua_call_on_answered(ecore_event_t* event);

// Builds and sends the ACK of the event's dialog, with this phone's SDP answer (kept as the
// call's answer) when with_answer is 1, then runs the deferred hold. An ACK that cannot be built
// ends the call. 0, or -1.
int sipua_call_send_ack(const ecore_event_t* event, int with_answer);
// Places the music-on-hold call for the held call whose hold was answered by the event.
void sipua_call_start_moh(int held_call_id, const ecore_event_t* event);
// Completes the held call's hold with the ACK that carries the music server's SDP of the event.
void sipua_call_send_moh_ack(int held_call_id, const ecore_event_t* event);
