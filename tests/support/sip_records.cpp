// Byte decoder and encoder of the SIP program's media and party records (see sip_records.h).
#include "support/sip_records.h"

#include <cstring>
#include <stdexcept>

namespace support {
namespace {

using V = VoiceParamFields;

// One row of the media record: its table entry and where its value lives in the fields.
struct Row {
    // Exactly one of the two accessors is set, and field.text tells which; decoder and encoder
    // call it without a null test.
    RecordField field;
    int32_t* (*number)(V&);
    std::string* (*text)(V&);
};

// A lambda without captures converts to a plain function pointer, and member may be a nested one
// such as remote_video.x.
#define NUMBER(name, offset, member) \
    Row { {name, offset, 4, false}, [](V& v) { return &v.member; }, nullptr }
#define TEXT(name, offset, width, member) \
    Row { {name, offset, width, true}, nullptr, [](V& v) { return &v.member; } }

// The rows lie back to back: each offset is the previous offset plus its width, as in 184 + 16 =
// 200. The last row ends at 1024 + 100 = 1124, and kVoiceParamSize has to cover that, because the
// offsets are used without a bounds check. A changed width moves every later offset.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        TEXT("Local IP Address", 0, 48, local_ip),
        NUMBER("Audio Local Port", 48, audio_local_port),
        NUMBER("Video Local Port", 52, video_local_port),
        NUMBER("Audio Local RTCP Port", 56, audio_local_rtcp_port),
        NUMBER("Video Local RTCP Port", 60, video_local_rtcp_port),
        TEXT("Audio Remote IP Address", 64, 48, audio_remote_ip),
        TEXT("Video Remote IP Address", 112, 48, video_remote_ip),
        NUMBER("Audio Remote Port", 160, audio_remote_port),
        NUMBER("Video Remote Port", 164, video_remote_port),
        NUMBER("Audio Remote RTCP Port", 168, audio_remote_rtcp_port),
        NUMBER("Video Remote RTCP Port", 172, video_remote_rtcp_port),
        NUMBER("Audio Enc Codec Payload", 176, audio_enc_payload),
        NUMBER("Audio Dec Codec Payload", 180, audio_dec_payload),
        TEXT("Audio Enc Codec Name", 184, 16, audio_enc_codec_name),
        TEXT("Audio Dec Codec Name", 200, 16, audio_dec_codec_name),
        TEXT("Audio Enc Codec Para", 216, 100, audio_enc_codec_para),
        TEXT("Audio Dec Codec Para", 316, 100, audio_dec_codec_para),
        NUMBER("Audio Codec Rate", 416, audio_codec_rate),
        NUMBER("Video Enc Codec Payload", 420, video_enc_payload),
        NUMBER("Video Dec Codec Payload", 424, video_dec_payload),
        TEXT("Video Enc Codec Name", 428, 16, video_enc_codec_name),
        TEXT("Video Dec Codec Name", 444, 16, video_dec_codec_name),
        TEXT("Video Enc Codec Para", 460, 100, video_enc_codec_para),
        TEXT("Video Dec Codec Para", 560, 100, video_dec_codec_para),
        NUMBER("Video Codec Rate", 660, video_codec_rate),
        NUMBER("DTMF Payload", 664, dtmf_payload),
        NUMBER("Video Remote xPos", 668, remote_video.x),
        NUMBER("Video Remote yPos", 672, remote_video.y),
        NUMBER("Video Remote Width", 676, remote_video.width),
        NUMBER("Video Remote Height", 680, remote_video.height),
        NUMBER("Video Local xPos", 684, local_video.x),
        NUMBER("Video Local yPos", 688, local_video.y),
        NUMBER("Video Local Width", 692, local_video.width),
        NUMBER("Video Local Height", 696, local_video.height),
        NUMBER("Audio Remote Bandwidth", 700, audio_remote_bandwidth),
        NUMBER("Video Remote Bandwidth", 704, video_remote_bandwidth),
        NUMBER("Audio Local Bandwidth", 708, audio_local_bandwidth),
        NUMBER("Video Local Bandwidth", 712, video_local_bandwidth),
        NUMBER("Audio Send Recv", 716, audio_send_recv),
        NUMBER("Video Send Recv", 720, video_send_recv),
        TEXT("Audio SRTP Encode Option", 724, 100, audio_srtp_encode_option),
        TEXT("Audio SRTP Decode Option", 824, 100, audio_srtp_decode_option),
        TEXT("Video SRTP Encode Option", 924, 100, video_srtp_encode_option),
        TEXT("Video SRTP Decode Option", 1024, 100, video_srtp_decode_option),
    };
    return table;
}

#undef NUMBER
#undef TEXT

int32_t read_int(const unsigned char* at) {
    // Assembled byte by byte as little-endian, so neither the host's byte order nor alignment
    // matters: 78 56 34 12 gives 0x12345678. The unsigned type keeps the shift by 24 out of the
    // sign bit.
    const uint32_t value = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    return static_cast<int32_t>(value);
}

void write_int(char* at, int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    // The reverse of read_int, lowest byte first: -2 becomes FE FF FF FF.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

std::string read_text(const unsigned char* at, std::size_t width) {
    const char* text = reinterpret_cast<const char*>(at);
    // Ends at the first NUL or at the field's width, so a full field without a terminator yields
    // all its characters and no byte of the next one.
    return std::string(text, strnlen(text, width));
}

void write_text(char* at, std::size_t width, const std::string& text, const char* name) {
    // One byte is kept for the terminator, so a field of width 16 takes at most 15 characters. The
    // terminator itself is not written; it comes from the zero-filled buffer of the caller.
    if (text.size() >= width) throw std::invalid_argument(std::string("text too long for field ") + name);
    std::memcpy(at, text.data(), text.size());
}

// Demands the exact size, so a longer record is refused as well as a shorter one. The decoders
// call it before they touch any byte.
void require_size(std::size_t size, std::size_t expected, const char* record) {
    if (size != expected)
        throw std::invalid_argument(std::string(record) + " of " + std::to_string(size) + " bytes, not " +
                                    std::to_string(expected));
}

// Used for the error text of write_text; the order has to match the indexes in user_info_text.
const char* const kUserInfoNames[] = {"display name", "user", "host"};
constexpr std::size_t kUserInfoField = 100;

std::string* user_info_text(UserInfoFields& fields, int index) {
    // Any index other than 0 and 1 gives the host, so callers keep to 0 to 2.
    return index == 0 ? &fields.display_name : index == 1 ? &fields.user : &fields.host;
}

}  // namespace

bool VoiceParamFields::operator==(const VoiceParamFields& other) const {
    // Comparing the encoded bytes covers each field that has a row in the table, so a new field
    // needs its row to take part. Text too long for its field makes the comparison throw.
    return encode_voice_param(*this) == encode_voice_param(other);
}

const std::vector<RecordField>& voice_param_table() {
    // Built on first use from the same rows that drive decoding and encoding, in the same order,
    // so the published table cannot drift from them.
    static const std::vector<RecordField> table = [] {
        std::vector<RecordField> fields;
        for (const Row& row : rows()) fields.push_back(row.field);
        return fields;
    }();
    return table;
}

VoiceParamFields decode_voice_param(const void* data, std::size_t size) {
    require_size(size, kVoiceParamSize, "VOICE_PARAM");
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    VoiceParamFields fields;
    // Each row reads at its own fixed offset, so the result does not depend on the order of the
    // rows.
    for (const Row& row : rows()) {
        if (row.field.text)
            *row.text(fields) = read_text(bytes + row.field.offset, row.field.width);
        else
            *row.number(fields) = read_int(bytes + row.field.offset);
    }
    return fields;
}

std::string encode_voice_param(const VoiceParamFields& fields) {
    // The zero fill supplies text terminators and padding, so equal fields give equal bytes, which
    // operator== relies on.
    std::string bytes(kVoiceParamSize, '\0');
    // The accessors take a non-const reference, so they work on a copy of the const argument.
    VoiceParamFields copy = fields;
    for (const Row& row : rows()) {
        char* at = &bytes[row.field.offset];
        if (row.field.text)
            write_text(at, row.field.width, *row.text(copy), row.field.name);
        else
            write_int(at, *row.number(copy));
    }
    return bytes;
}

bool UserInfoFields::operator==(const UserInfoFields& other) const {
    // Compares the strings directly, so unlike the media record's comparison it does not throw on
    // text too long to encode.
    return display_name == other.display_name && user == other.user && host == other.host;
}

UserInfoFields decode_user_info(const void* data, std::size_t size) {
    require_size(size, kUserInfoSize, "sipua_user_info_t");
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    UserInfoFields fields;
    // The three texts start at bytes 0, 100 and 200.
    for (int i = 0; i < 3; ++i) *user_info_text(fields, i) = read_text(bytes + i * kUserInfoField, kUserInfoField);
    return fields;
}

// Throws for a text of 100 characters or more, naming the field; decoding the result gives back
// the same fields as long as no text contains a NUL.
std::string encode_user_info(const UserInfoFields& fields) {
    std::string bytes(kUserInfoSize, '\0');
    UserInfoFields copy = fields;
    for (int i = 0; i < 3; ++i)
        write_text(&bytes[i * kUserInfoField], kUserInfoField, *user_info_text(copy, i), kUserInfoNames[i]);
    return bytes;
}

}  // namespace support
