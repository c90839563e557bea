#pragma once
// What the SDP offer and the SDP answer share: the tables of media kinds, directions and SRTP
// suites, the phone-wide settings they read, and the writers of rejected streams, codec lines,
// telephone-event and fresh SRTP keys.
#include <cstddef>

#include "msg/sdp.h"

struct LineContext;
struct sipua_call_ext_t;
struct sipua_codec_entry_t;

namespace sipua_sdp {

constexpr int kKinds = 2;
extern const char* const kKindNames[kKinds];  // "audio", "video"
constexpr int kDirections = 4;
extern const char* const kDirectionNames[kDirections];  // by sipua_sdp_direction_t
constexpr int kSuites = 3;
extern const char* const kSuiteNames[kSuites];
// Base64 of the 30 key bytes (16-byte master key, 14-byte salt) and its NUL.
constexpr std::size_t kKeyTextSize = 41;
// The lifetime and key-index parameters of VoiceEncryptType 1 with SIPServerType 1.
extern const char* const kKeyLifetimeMki;  // "|2^31|1:1"

// Phone-wide settings; 0 when the phone context cannot be made.
struct phone_settings {
    int vad;
    int rfc2543_hold;
    int voice_encrypt_type;
    int neg_priority;
};
phone_settings phone();

// Media kind of a type text: 0 audio, 1 video, -1 any other.
int kind_of(const char* type);
// Direction of an attribute name, -1 when it names none.
int direction_of(const char* field);
// The stream's port as a number; 0 when the port is missing or not a number.
int port_of(const sdp_message_t* sdp, int position);
int media_count(const sdp_message_t* sdp);
// The stream at the position, NULL when none.
sdp_media_t* media_at(const sdp_message_t* sdp, int position);

// A copy of the text, or of the number in decimal, for the SDP setters that take texts over.
char* text(const char* value);
char* number(long value);
// Appends an attribute (value NULL for a flag) to the stream at the position.
void add_attribute(sdp_message_t* sdp, int position, const char* field, const char* value);
// Appends a flag attribute whose field is the formatted text.
void add_formatted_flag(sdp_message_t* sdp, int position, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Appends the stream of `source` at the position as a rejected stream (port "0", its payloads,
// attributes and bandwidth lines).
void add_rejected_copy(sdp_message_t* sdp, const sdp_message_t* source, int position);
// Removes the stream at the position.
void remove_media(sdp_message_t* sdp, int position);

// The payload with its rtpmap, fmtp (when there are parameters), and the annexb line of G729
// and the vad line of PCMA (bPCMANEGVAD) unless the parameters carry that key already.
void add_codec(const LineContext* line, sdp_message_t* sdp, int position, int payload, const char* name, int rate,
               const char* params);
// 1 when an enabled codec of the kind (or, with any_state, any codec of it) is listed.
bool has_codec(const LineContext* line, int kind, bool any_state = false);
// The telephone-event payload of the audio stream (the payload given, or DTMFPayload for 0 and
// -1), unless DTMF goes in band or by INFO or the stream lists telephone-event already.
void add_telephone_event(const LineContext* line, sdp_message_t* sdp, int position, int payload);
// 30 strong random bytes in Base64 into out (kKeyTextSize bytes); false, with an error logged,
// when the random source fails.
bool fresh_key(char* out);

// The answer streams of the account to the remote offer (sipua_sdp_api_answer.cpp).
void add_answer_media(LineContext* line, int call_id, sipua_call_ext_t* call, sdp_message_t* sdp,
                      const sdp_message_t* offer);

}  // namespace sipua_sdp
