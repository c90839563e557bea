#pragma once
// SDP of the user agent's calls: offers and answers of the account, the readers of a remote SDP,
// the negotiation of a pair into the call's media record, the completion of that record for the
// voice engine, its log, and the bounded copy of a text into a field of the record.
#include <cstddef>

#include "msg/util.h"
#include "ua/core/sipua_records.h"

struct sipua_call_ext_t;

// Completes the call's media record (voice-engine codec names, decode side, RTCP ports, local
// ports and the call's own ports, video switch, DTMF payload) and returns the call's record; NULL
// when the call has none. Without an account the record is returned unchanged.
sipua_call_ext_t* sipua_misc_media_info_get(int call_id);
// Logs the record at level 5 of module SUA; the SRTP options show their tag and suite only.
// "Codec Info is NULL !" for NULL.
void sipua_misc_log_media_info(const VOICE_PARAM* media);

// Copies the text into a character field of the record, cut so that its NUL always fits.
template <std::size_t N>
void sipua_media_set_text(char (&field)[N], const char* text) {
    core_util_strncpy(field, text != nullptr ? text : "", N - 1);
}

// ---- Offer, answer and negotiation (sipua_sdp_api.cpp, sipua_sdp_api_answer.cpp) --------------
// Directions and media kinds are passed by number everywhere.

struct core_message_t;
struct sdp_message_t;
struct LineContext;

enum sipua_sdp_direction_t {
    SIPUA_SDP_SENDRECV = 0,
    SIPUA_SDP_SENDONLY = 1,
    SIPUA_SDP_RECVONLY = 2,
    SIPUA_SDP_INACTIVE = 3,
};

enum sipua_sdp_kind_t {
    SIPUA_SDP_AUDIO = 0,
    SIPUA_SDP_VIDEO = 1,
};

// Sizes of the texts that the readers below write, their NUL included.
constexpr int SIPUA_SDP_NAME_SIZE = 16;
constexpr int SIPUA_SDP_PARAMS_SIZE = 100;

// Results of sipua_sdp_usable_media beside the bits 1 (audio) and 2 (video).
constexpr int SIPUA_SDP_NO_BODY = -1;
constexpr int SIPUA_SDP_NO_MEDIA = -2;
constexpr int SIPUA_SDP_NOT_SDP = -3;

// The SDP of the call: an offer whose streams carry the direction, or, with the remote offer,
// the answer to it (the direction is then the offer's audio direction). A new text
// (core_util_free); NULL without an account ("sc cfg null") or when the SDP cannot be made.
char* sipua_sdp_build(int call_id, LineContext* line, const sdp_message_t* remote, int direction);
// Builds the call's offer with the direction, or the answer to the call's saved offer, and
// appends it to the message as its "application/sdp" body. A failure stops the program.
void sipua_sdp_attach(int call_id, int direction, core_message_t* message);
void sipua_sdp_attach_answer(int call_id, core_message_t* message);

// In the first stream of the kind with a nonzero port (the session level when there is none)
// the attributes named like its last direction attribute ("sendrecv" without one) give way to
// the direction.
void sipua_sdp_set_direction(sdp_message_t* sdp, int kind, int direction);
// The first direction of the first stream of the kind with a nonzero port; sendrecv without one.
int sipua_sdp_get_direction(const sdp_message_t* sdp, int kind);
// 1 when the message carries a body that parses as SDP, else 0.
int sipua_sdp_msg_has_sdp(const core_message_t* message);

// What an offer holds that the account can use: SIPUA_SDP_NO_BODY (also Content-Length 0),
// SIPUA_SDP_NOT_SDP, SIPUA_SDP_NO_MEDIA, or 1 for usable audio plus 2 for usable video.
int sipua_sdp_usable_media(const core_message_t* message);
// Position of the first stream of the kind whose port is not 0; -1 when none.
int sipua_sdp_find_media(const sdp_message_t* sdp, int kind);
// The encoding name of the payload in the stream (SIPUA_SDP_NAME_SIZE bytes): from its rtpmap,
// else the static payload table (0), else the account's codec of that number (-1; empty when
// there is none either).
int sipua_sdp_rtpmap_name(const sdp_message_t* sdp, int position, int payload, char* out);
// The format parameters of the payload in the stream (SIPUA_SDP_PARAMS_SIZE bytes); 0, -1 and
// nothing written when it has none.
int sipua_sdp_fmtp_params(const sdp_message_t* sdp, int position, int payload, char* out);
// The telephone-event payload of the first audio stream; 0 when none.
int sipua_sdp_telephone_event_pt(const sdp_message_t* sdp);

// Fills the media record from an offer and its answer; the phone answered when local_is_answer
// is 1. 0, or -1 without both SDPs or without a common audio codec.
int sipua_sdp_negotiate(const core_message_t* offer, const core_message_t* answer, int local_is_answer,
                        VOICE_PARAM* media);

// Where the fresh SRTP keys come from, so that tests can make the source fail: the bytes into
// out, 1 on success (RAND_bytes).
struct sipua_sdp_hooks_t {
    int (*random_bytes)(unsigned char* out, int count);
};
sipua_sdp_hooks_t* sipua_sdp_hooks();
void sipua_sdp_reset_hooks();
