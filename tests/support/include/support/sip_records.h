#pragma once
// Byte decoder and encoder of the records that the SIP program hands to the phone application as
// extra data: the 1124-byte media record (VOICE_PARAM) and the 300-byte party record
// (sipua_user_info_t). Written from the records' byte tables alone, independently of the C
// declarations, so that tests can check those declarations and read or build records without them.
// Integers are 32-bit little-endian; a text is read up to its first NUL or its field's end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

constexpr std::size_t kVoiceParamSize = 1124;
constexpr std::size_t kUserInfoSize = 300;

struct VideoWindowFields {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// The media record's fields, in record order.
struct VoiceParamFields {
    std::string local_ip;
    int32_t audio_local_port = 0, video_local_port = 0;
    int32_t audio_local_rtcp_port = 0, video_local_rtcp_port = 0;
    std::string audio_remote_ip, video_remote_ip;
    int32_t audio_remote_port = 0, video_remote_port = 0;
    int32_t audio_remote_rtcp_port = 0, video_remote_rtcp_port = 0;
    int32_t audio_enc_payload = 0, audio_dec_payload = 0;
    std::string audio_enc_codec_name, audio_dec_codec_name;
    std::string audio_enc_codec_para, audio_dec_codec_para;
    int32_t audio_codec_rate = 0;
    int32_t video_enc_payload = 0, video_dec_payload = 0;
    std::string video_enc_codec_name, video_dec_codec_name;
    std::string video_enc_codec_para, video_dec_codec_para;
    int32_t video_codec_rate = 0;
    int32_t dtmf_payload = 0;
    VideoWindowFields remote_video, local_video;
    int32_t audio_remote_bandwidth = 0, video_remote_bandwidth = 0;
    int32_t audio_local_bandwidth = 0, video_local_bandwidth = 0;
    int32_t audio_send_recv = 0, video_send_recv = 0;
    std::string audio_srtp_encode_option, audio_srtp_decode_option;
    std::string video_srtp_encode_option, video_srtp_decode_option;

    bool operator==(const VoiceParamFields& other) const;
};

// One field of the media record's table: its name as the phone prints it, byte offset and width.
struct RecordField {
    const char* name;
    std::size_t offset;
    std::size_t width;
    bool text;
};
// The media record's table, in record order (a video window as its four integers).
const std::vector<RecordField>& voice_param_table();

// Decodes a media record; throws std::invalid_argument unless size is kVoiceParamSize.
VoiceParamFields decode_voice_param(const void* data, std::size_t size);
// The kVoiceParamSize bytes of a record; throws std::invalid_argument for a text that does not
// fit its field with its NUL.
std::string encode_voice_param(const VoiceParamFields& fields);

struct UserInfoFields {
    std::string display_name, user, host;
    bool operator==(const UserInfoFields& other) const;
};

// Decodes a party record; throws std::invalid_argument unless size is kUserInfoSize.
UserInfoFields decode_user_info(const void* data, std::size_t size);
// The kUserInfoSize bytes of a record (texts of at most 99 characters, else
// std::invalid_argument), zero-filled after each text.
std::string encode_user_info(const UserInfoFields& fields);

}  // namespace support
