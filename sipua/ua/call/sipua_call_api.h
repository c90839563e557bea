#pragma once
// Calls of the user agent: the record that every stack call carries (sipua_call_ext_t), the call
// states, and the operations that the call handlers share (accessors, the saved SDP offer and
// answer, bare answers, the ringback, remote-hold and established reports). Every operation runs
// on the account worker holding the context lock and names the call by its stack call id.
#include <cstdint>

#include "msg/list.h"
#include "ua/core/sipua_records.h"

struct core_message_t;
struct core_uri_t;
struct ecore_event_t;

// Call states (status of the record).
enum sipua_call_state_t {
    SIPUA_CALL_NEW = 0,
    SIPUA_CALL_INVITING = 1,      // outgoing INVITE sent
    SIPUA_CALL_EARLY_MEDIA = 2,   // 18x with SDP reported as ringback
    SIPUA_CALL_ALERTED = 3,       // incoming call, 180 or 182 sent
    SIPUA_CALL_ESTABLISHED = 4,
    SIPUA_CALL_HELD = 5,          // locally or by the peer
    SIPUA_CALL_FINISHED = 7,
};

// Which SDP copy was saved last (last_sdp_role).
enum sipua_sdp_role_t {
    SIPUA_SDP_ROLE_NONE = 0,
    SIPUA_SDP_ROLE_OFFER = 1,
    SIPUA_SDP_ROLE_ANSWER = 2,  // also after the offer was dropped
};

// Who answered in sipua_call_negotiate_media.
constexpr int SIPUA_NEGOTIATE_AS_OFFERER = 0;
constexpr int SIPUA_NEGOTIATE_AS_ANSWERER = 1;

// Hold types of sipua_call_report_remote_hold.
constexpr int SIPUA_HOLD_NONE = 0;
constexpr int SIPUA_HOLD_PLAIN = 1;       // held, no media to report
constexpr int SIPUA_HOLD_WITH_MEDIA = 2;  // held with a media record (music on hold)

constexpr int SIPUA_CALL_CONFERENCE_SLOTS = 12;
// Redirection targets a call follows at most; a further new one counts as a loop.
constexpr int SIPUA_CALL_FORWARD_TARGETS = 32;

// The options of one outgoing INVITE; the copy in a call record owns its texts.
struct sipua_invite_option_t {
    char* target;
    char* replaces;
    char* referred_by;
    char* rcid;
    char* auth_identity;
    int32_t video;
    int32_t conference;
    int32_t intercom;
    int32_t pickup;
    int32_t sca;
    int32_t event;
    int32_t local_number;
    int32_t preview;
    int32_t moh;
    ecore_event_t* sdp_source;  // not owned: the event whose SDP a music-on-hold call offers
};

// The user agent's record of one stack call, made on first use and freed with the call.
struct sipua_call_ext_t {
    int32_t status;  // sipua_call_state_t
    VOICE_PARAM media;
    core_message_t* offer;   // owned copy of the message with the last SDP offer
    core_message_t* answer;  // owned copy of the message with the last SDP answer
    uint8_t last_sdp_role;   // sipua_sdp_role_t
    int32_t video;           // video switch of the call
    int32_t answer_audio_only;
    uint16_t video_rtp_port;  // local RTP ports, held from the port allocator
    uint16_t audio_rtp_port;
    uint16_t audio_mapped_local, audio_mapped_public;  // STUN mapping of the audio port
    uint16_t video_mapped_local, video_mapped_public;
    uint8_t saved_audio_payload, saved_video_payload;
    char saved_audio_codec[16], saved_video_codec[16];
    uint32_t sdp_session_id, sdp_session_version;
    int32_t dtmf_payload;
    int32_t precondition_state;
    int32_t precondition_pending;
    int32_t refer_notify_dialog;
    int32_t transfer_peer_call;
    int32_t refer_origin_call;
    int32_t session_interval;   // seconds, -1 not negotiated
    int32_t session_min_se;     // 0: the account's setting
    int32_t session_refresher;  // 1 this phone, 0 the peer, negative not negotiated
    int32_t session_armed_at;   // process-clock seconds, 0 timer off
    int32_t outgoing;
    int32_t pesq;  // voice-quality test call
    char last_ack_branch[100];
    int32_t pending_hold;  // 1 hold, 0 resume, 2 none
    int32_t moh_call;
    int32_t moh_origin_call;
    core_list_t forward_list;  // owned strings: users already tried after 3xx answers
    int32_t conference;
    int32_t remote_hold;
    int32_t local_hold;
    core_list_t* conference_members;  // owned list of owned strings, NULL when none
    int32_t conference_slots[SIPUA_CALL_CONFERENCE_SLOTS];
    core_uri_t* focus_uri;  // owned: the conference focus once it answered, else NULL
    sipua_invite_option_t invite_options;
};

// ---- Record and state ------------------------------------------------------------------------

// The record of the call, made when the stack call has none yet; NULL with "can't find call:%d!"
// when the stack has no such call (nothing is made then).
sipua_call_ext_t* sipua_call_get_ext(int call_id);
// Stores the state; "call status change %d to %d" when it differs.
void sipua_call_set_status(int call_id, int status);
// The state; 0 with "cs get call ext err!" without a record.
int sipua_call_get_status(int call_id);
void sipua_call_set_remote_hold(int call_id, int flag);
void sipua_call_set_local_hold(int call_id, int flag);
int sipua_call_get_remote_hold(int call_id);  // 0 without a record
int sipua_call_get_local_hold(int call_id);
void sipua_call_set_video(int call_id, int value);
int sipua_call_get_video(int call_id);  // 0 without a record

// ---- Offer and answer ------------------------------------------------------------------------

// Keep a copy of the message in place of the previous offer (role offer) or answer (role
// answer); 0, or -1 without a record or when the copy fails.
int sipua_call_save_offer(int call_id, const core_message_t* message);
int sipua_call_save_answer(int call_id, const core_message_t* message);
// Frees the offer copy; the role becomes answer.
void sipua_call_drop_offer(int call_id);
// Negotiates the saved offer against the saved answer into the call's media record (role
// SIPUA_NEGOTIATE_AS_*); 0, or -1 without both copies ("Offer or answer is EMPTY!") or common
// media.
int sipua_call_negotiate_media(int call_id, int role);
// The saved copies, NULL when none.
core_message_t* sipua_call_get_offer(int call_id);
core_message_t* sipua_call_get_answer(int call_id);

// ---- Requests and answers --------------------------------------------------------------------

// The request of the newest transaction of the method in the call's first dialog (for "INVITE"
// the newest INVITE of the call); NULL, with "cglr call not found" for an unknown call.
core_message_t* sipua_call_get_last_request(int call_id, const char* method);
// Builds and sends a bare answer to the request of the transaction; 0, or 3 when it could not be
// built ("Build answer fail(%d)") or sent.
int sipua_call_answer_request(int transaction_id, int status);
// Answers the event's INVITE with 488 and the Warning 304 "No supported media type found"; 0, or
// 3 when it could not be built ("Fail to build answer (%d)") or sent.
int sipua_call_reject_media(const ecore_event_t* event);

// ---- Reports to the phone application ---------------------------------------------------------

// PHONE_MSG_CALL_FAIL with the status and the reason text (its NUL included).
void sipua_call_report_fail(int call_id, int status, const char* reason);
// No common codec: the call ends (PHONE_MSG_CALL_FINISHED), then PHONE_MSG_CALL_FAIL 0 "Invalid
// Codec Infomation" (spelled so: the phone application matches the text).
void sipua_call_fail_codec(int call_id, int dialog_id);
// State 2; PHONE_MSG_CALL_RINGBACK with the completed media record (lParam 1), or lParam 0
// without it when the remote audio address is "0.0.0.0".
void sipua_call_report_ringback(int call_id);
// PHONE_MSG_CALL_REMOTE_HOLD for a hold type of the peer (SIPUA_HOLD_*); type 0 reports the end
// of a hold only while the peer holds the call; other types report nothing.
void sipua_call_report_remote_hold(int call_id, int hold_type);
// PHONE_MSG_CALL_ESTABLISHED with lParam the account index and the completed media record;
// with sync 1 and the account's InternalMessageSync on it is held back until the transport has
// sent the 2xx. State 4; a bridged-line account seizes and tells its subscribers.
void sipua_call_report_established(int call_id, int sync);
