#pragma once
// Extra-data records that cross from the SIP program to the phone application, declared once for
// both programs. Wire formats: fixed layout, little-endian, 32-bit integers, NUL-terminated
// character fields; a receiver must still read every text within its field's width.
#include <cstddef>
#include <cstdint>

#include "ua/core/sipua_msg_ids.h"

// One party of a call: display name, user part of the URI (or the number of a tel: URI) and host
// (a single blank for a tel: URI).
struct sipua_user_info_t {
    char display_name[100];
    char user[100];
    char host[100];
};

// The caller record of an incoming call (PHONE_MSG_CALL_INCOME, PHONE_MSG_CALL_REPLACED).
struct sipua_ext_user_info_t {
    sipua_user_info_t caller;
    char auto_answer[100];        // answer-after value [;device=...;force=...] or a P-Auto-answer word
    char ring_tone[40];           // "ringtone-<n>" or "Bellcore-dr<n>" from the Alert-Info
    char ring_tone_source[40];    // "Alert-Info" when the Alert-Info supplied a ring URL
    char reserved1[21];
    uint8_t diversion_inhibited;  // 1: a Diversion header carries "diversion-inhibited"
    uint8_t picture;              // 1: a picture URL is stored
    char reserved2[97];
    char ring_tone_info[40];      // the info (or alert type) parameter of the Alert-Info
    // The ring URL, then after its NUL the picture URL when the source is "Alert-Info"; else the
    // picture URL alone.
    char urls[260];
    sipua_user_info_t diverter;   // the party that diverted the call
};

// A video window of the media record.
struct sipua_video_window_t {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// The negotiated media of a call. A record has audio when an audio RTP port (local or remote) is
// nonzero, video when a video RTP port is.
struct VOICE_PARAM {
    char szLocalIP[48];
    int32_t iAudioLocalPort;
    int32_t iVideoLocalPort;
    int32_t iAudioLocalRTCPPort;
    int32_t iVideoLocalRTCPPort;
    char szAudioRemoteIP[48];
    char szVideoRemoteIP[48];
    int32_t iAudioRemotePort;
    int32_t iVideoRemotePort;
    int32_t iAudioRemoteRTCPPort;
    int32_t iVideoRemoteRTCPPort;
    int32_t iAudioEncPayload;
    int32_t iAudioDecPayload;
    char szAudioEncCodecName[16];
    char szAudioDecCodecName[16];
    char szAudioEncCodecPara[100];  // fmtp
    char szAudioDecCodecPara[100];
    int32_t iAudioCodecRate;  // packetisation time, ms
    int32_t iVideoEncPayload;
    int32_t iVideoDecPayload;
    char szVideoEncCodecName[16];
    char szVideoDecCodecName[16];
    char szVideoEncCodecPara[100];
    char szVideoDecCodecPara[100];
    int32_t iVideoCodecRate;
    int32_t iDTMFPayload;  // telephone-event payload, 0 when DTMF is not carried in RTP
    sipua_video_window_t remoteVideo;
    sipua_video_window_t localVideo;
    int32_t iAudioRemoteBandwidth;
    int32_t iVideoRemoteBandwidth;
    int32_t iAudioLocalBandwidth;
    int32_t iVideoLocalBandwidth;
    int32_t iAudioSendRecv;  // 0 sendrecv, 1 sendonly, 2 recvonly, 3 inactive
    int32_t iVideoSendRecv;
    char szAudioSRTPEncodeOption[100];  // crypto attribute value, empty without SRTP
    char szAudioSRTPDecodeOption[100];
    char szVideoSRTPEncodeOption[100];
    char szVideoSRTPDecodeOption[100];
};

static_assert(sizeof(sipua_user_info_t) == SIPUA_USER_INFO_SIZE, "sipua_user_info_t is 300 bytes");
static_assert(offsetof(sipua_user_info_t, display_name) == 0, "sipua_user_info_t layout");
static_assert(offsetof(sipua_user_info_t, user) == 100, "sipua_user_info_t layout");
static_assert(offsetof(sipua_user_info_t, host) == 200, "sipua_user_info_t layout");

static_assert(sizeof(sipua_ext_user_info_t) == SIPUA_EXT_USER_INFO_SIZE, "sipua_ext_user_info_t is 1200 bytes");
static_assert(offsetof(sipua_ext_user_info_t, auto_answer) == 300, "sipua_ext_user_info_t layout");
static_assert(offsetof(sipua_ext_user_info_t, ring_tone) == 400, "sipua_ext_user_info_t layout");
static_assert(offsetof(sipua_ext_user_info_t, ring_tone_source) == 440, "sipua_ext_user_info_t layout");
static_assert(offsetof(sipua_ext_user_info_t, diversion_inhibited) == 501, "sipua_ext_user_info_t layout");
static_assert(offsetof(sipua_ext_user_info_t, picture) == 502, "sipua_ext_user_info_t layout");
static_assert(offsetof(sipua_ext_user_info_t, ring_tone_info) == 600, "sipua_ext_user_info_t layout");
static_assert(offsetof(sipua_ext_user_info_t, urls) == 640, "sipua_ext_user_info_t layout");
static_assert(offsetof(sipua_ext_user_info_t, diverter) == 900, "sipua_ext_user_info_t layout");

static_assert(sizeof(sipua_video_window_t) == 16, "a video window is four 32-bit integers");
static_assert(sizeof(VOICE_PARAM) == SIPUA_VOICE_PARAM_SIZE, "VOICE_PARAM is 1124 bytes");
static_assert(offsetof(VOICE_PARAM, szLocalIP) == 0, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, iAudioLocalPort) == 48, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, iVideoLocalPort) == 52, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, iAudioLocalRTCPPort) == 56, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, iVideoLocalRTCPPort) == 60, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, szAudioRemoteIP) == 64, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, szVideoRemoteIP) == 112, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, iAudioRemotePort) == 160, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, iVideoRemotePort) == 164, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, iAudioRemoteRTCPPort) == 168, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, iVideoRemoteRTCPPort) == 172, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, iAudioEncPayload) == 176, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, iAudioDecPayload) == 180, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, szAudioEncCodecName) == 184, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, szAudioDecCodecName) == 200, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, szAudioEncCodecPara) == 216, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, szAudioDecCodecPara) == 316, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, iAudioCodecRate) == 416, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, iVideoEncPayload) == 420, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, iVideoDecPayload) == 424, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, szVideoEncCodecName) == 428, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, szVideoDecCodecName) == 444, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, szVideoEncCodecPara) == 460, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, szVideoDecCodecPara) == 560, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, iVideoCodecRate) == 660, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, iDTMFPayload) == 664, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, remoteVideo) == 668, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, localVideo) == 684, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, iAudioRemoteBandwidth) == 700, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, iVideoRemoteBandwidth) == 704, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, iAudioLocalBandwidth) == 708, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, iVideoLocalBandwidth) == 712, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, iAudioSendRecv) == 716, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, iVideoSendRecv) == 720, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, szAudioSRTPEncodeOption) == 724, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, szAudioSRTPDecodeOption) == 824, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, szVideoSRTPEncodeOption) == 924, "VOICE_PARAM layout");
static_assert(offsetof(VOICE_PARAM, szVideoSRTPDecodeOption) == 1024, "VOICE_PARAM layout");

// The outcome of an out-of-dialog request (PHONE_MSG_SEND_REQUEST_OUT_OF_DIALOG_RESULT).
struct sipua_ood_result_t {
    int32_t status;
    char reason[512];
};
static_assert(sizeof(sipua_ood_result_t) == SIPUA_OOD_RESULT_SIZE, "sipua_ood_result_t is 516 bytes");

// A received out-of-dialog INFO (PHONE_MSG_RECV_REQUEST_OUT_OF_DIALOG).
struct sipua_ood_request_t {
    char from_name_addr[256];  // the From without its parameters
    char from[256];
    char content_type[64];
    char body[1024];
};
static_assert(sizeof(sipua_ood_request_t) == SIPUA_OOD_REQUEST_SIZE, "sipua_ood_request_t is 1600 bytes");
static_assert(offsetof(sipua_ood_request_t, content_type) == 512, "sipua_ood_request_t layout");
static_assert(offsetof(sipua_ood_request_t, body) == 576, "sipua_ood_request_t layout");
