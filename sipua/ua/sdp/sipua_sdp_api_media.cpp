// Completion of a call's negotiated media record for the voice engine, and its log.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "slog/slog.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_util.h"
#include "ua/sdp/sipua_sdp_api.h"

namespace {

constexpr int kNatStun = 1;
constexpr int32_t kVoiceQualityTestHeight = INT32_MIN;  // 0x80000000
constexpr const char* kRule = "$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$";

// The configured name of the account's first codec of that (short) name; NULL when none.
const char* configured_name_of(const LineContext* line, const char* name) {
    for (const sipua_codec_entry_t* codec = line->codecs.next; codec != nullptr; codec = codec->next)
        if (codec->media_kind == 0 && core_util_strcasecmp(codec->name, name) == 0) return codec->configured_name;
    return nullptr;
}

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Step 1: the audio codec's name as the voice engine knows it.
void name_for_engine(const LineContext* line, VOICE_PARAM& media) {
    char* name = media.szAudioEncCodecName;
    const char* para = media.szAudioEncCodecPara;
    const char* engine_name = nullptr;
    if (std::strstr(name, "G723") != nullptr) {
        engine_name = configured_name_of(line, "G723");
    } else if (core_util_strncasecmp(name, "iLBC", 4) == 0) {
        if (starts_with(para, "mode=20"))
            engine_name = "iLBC_15_2";
        else if (starts_with(para, "mode=30"))
            engine_name = "iLBC_13_3";
        else
            engine_name = configured_name_of(line, "iLBC");
    } else if (std::strstr(name, "G729") != nullptr) {
        engine_name = "G729";
    }
    if (engine_name != nullptr && engine_name[0] != '\0') sipua_media_set_text(media.szAudioEncCodecName, engine_name);
}

// Step 3: the decode side is the encode side.
void decode_from_encode(VOICE_PARAM& media) {
    std::memcpy(media.szAudioDecCodecName, media.szAudioEncCodecName, sizeof media.szAudioDecCodecName);
    std::memcpy(media.szAudioDecCodecPara, media.szAudioEncCodecPara, sizeof media.szAudioDecCodecPara);
    media.iAudioDecPayload = media.iAudioEncPayload;
    std::memcpy(media.szVideoDecCodecName, media.szVideoEncCodecName, sizeof media.szVideoDecCodecName);
    std::memcpy(media.szVideoDecCodecPara, media.szVideoEncCodecPara, sizeof media.szVideoDecCodecPara);
    media.iVideoDecPayload = media.iVideoEncPayload;
}

// Step 4: each RTCP port follows its RTP port as negotiated.
void rtcp_ports(VOICE_PARAM& media) {
    media.iAudioLocalRTCPPort = media.iAudioLocalPort + 1;
    media.iVideoLocalRTCPPort = media.iVideoLocalPort + 1;
    media.iAudioRemoteRTCPPort = media.iAudioRemotePort + 1;
    media.iVideoRemoteRTCPPort = media.iVideoRemotePort + 1;
}

// The call's local RTP port takes the negotiated one; a port the call held before goes back to
// the allocator.
void take_port(uint16_t& call_port, int32_t negotiated) {
    const auto port = static_cast<uint16_t>(negotiated);
    if (call_port != 0 && call_port != port) sipua_util_release_rtp_port(call_port);
    call_port = port;
}

// Step 5: with STUN the announced ports are the mapped ones, so the record gets the call's own;
// otherwise the call takes the negotiated ports. Payloads and codec names are kept either way.
void local_ports(const LineContext* line, sipua_call_ext_t* ext) {
    VOICE_PARAM& media = ext->media;
    if (line->nat.traversal == kNatStun) {
        if (media.iAudioLocalPort != 0) media.iAudioLocalPort = ext->audio_rtp_port;
        if (media.iVideoLocalPort != 0) media.iVideoLocalPort = ext->video_rtp_port;
    } else {
        take_port(ext->audio_rtp_port, media.iAudioLocalPort);
        take_port(ext->video_rtp_port, media.iVideoLocalPort);
    }
    ext->saved_audio_payload = static_cast<uint8_t>(media.iAudioEncPayload);
    ext->saved_video_payload = static_cast<uint8_t>(media.iVideoEncPayload);
    sipua_media_set_text(ext->saved_audio_codec, media.szAudioEncCodecName);
    sipua_media_set_text(ext->saved_video_codec, media.szVideoEncCodecName);
}

// Length of the blank-ended word at text when all its characters pass the test, else 0.
template <typename Test>
std::size_t word_of(const char* text, Test passes) {
    std::size_t length = 0;
    while (text[length] != '\0' && text[length] != ' ' && text[length] != '\t') {
        if (!passes(static_cast<unsigned char>(text[length]))) return 0;
        ++length;
    }
    return length;
}

// "tag suite" of a crypto attribute value ("<tag> <suite> <key parameters>"), never its key
// parameters: the tag must be a number and the suite a name, else nothing is shown.
void srtp_summary(const char* option, char* out, std::size_t size) {
    out[0] = '\0';
    const std::size_t tag = word_of(option, [](unsigned char c) { return std::isdigit(c) != 0; });
    if (tag == 0) return;
    const char* after = option + tag;
    while (*after == ' ' || *after == '\t') ++after;
    const std::size_t suite = word_of(after, [](unsigned char c) { return std::isalnum(c) != 0 || c == '_'; });
    std::snprintf(out, size, "%.*s%s%.*s", static_cast<int>(tag), option, suite != 0 ? " " : "", static_cast<int>(suite),
                  after);
}

}  // namespace

sipua_call_ext_t* sipua_misc_media_info_get(int call_id) {
    sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
    const LineContext* line = sipua_util_line_context();
    if (ext == nullptr || line == nullptr) return ext;
    VOICE_PARAM& media = ext->media;
    name_for_engine(line, media);
    if (ext->pesq != 0) media.remoteVideo.height = kVoiceQualityTestHeight;
    decode_from_encode(media);
    rtcp_ports(media);
    local_ports(line, ext);
    ext->video = media.iVideoRemotePort != 0 && media.iVideoLocalPort != 0 ? 1 : 0;
    if (line->dtmf.inband_transfer != 1 && line->dtmf.inband_transfer != 3) media.iDTMFPayload = 0;
    return ext;
}

void sipua_misc_log_media_info(const VOICE_PARAM* media) {
    if (media == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "Codec Info is NULL !\n");
        return;
    }
    std::fputs("\033[1m", stdout);
    slog_print(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "%s\n", kRule);
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE,
              "Audio [%d-%s (%s), Port local %d, remote: %d, dtmf payload %d, sendrecv %d, ptime %d] \n",
              media->iAudioEncPayload, media->szAudioEncCodecName, media->szAudioEncCodecPara, media->iAudioLocalPort,
              media->iAudioRemotePort, media->iDTMFPayload, media->iAudioSendRecv, media->iAudioCodecRate);
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE,
              "Video [%d-%s (%s), Port local %d, remote: %d] audip:%s-vidip%s, sendrecv %d\n",
              media->iVideoEncPayload, media->szVideoEncCodecName, media->szVideoEncCodecPara, media->iVideoLocalPort,
              media->iVideoRemotePort, media->szAudioRemoteIP, media->szVideoRemoteIP, media->iVideoSendRecv);
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "Bandwidth Audio [%d-%d], Video (%d, %d)]\n",
              media->iAudioLocalBandwidth, media->iAudioRemoteBandwidth, media->iVideoLocalBandwidth,
              media->iVideoRemoteBandwidth);
    char decoded[2][96];
    char encoded[2][96];
    srtp_summary(media->szAudioSRTPDecodeOption, decoded[0], sizeof decoded[0]);
    srtp_summary(media->szAudioSRTPEncodeOption, encoded[0], sizeof encoded[0]);
    srtp_summary(media->szVideoSRTPDecodeOption, decoded[1], sizeof decoded[1]);
    srtp_summary(media->szVideoSRTPEncodeOption, encoded[1], sizeof encoded[1]);
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "audio srtp option decode [%s], encode [%s]\n", decoded[0], encoded[0]);
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "video srtp option decode [%s], encode [%s]\n", decoded[1], encoded[1]);
    slog_print(SLOG_MODULE_SUA, SLOG_LEVEL_NOTICE, "%s\n", kRule);
    std::fputs("\033[0m", stdout);
}
