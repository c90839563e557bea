// The byte decoder of the media and party records, written from their tables, against the C
// declarations that both programs compile.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "support/sip_records.h"
#include "ua/core/sipua_records.h"

namespace {

using support::VoiceParamFields;

// Every field a value of its own: numbers from their offset, texts that fill their field but one.
VoiceParamFields Distinct() {
    VoiceParamFields fields;
    // Starts from zeros, so the byte left out at the end of each text is its NUL.
    std::string bytes(support::kVoiceParamSize, '\0');
    for (const support::RecordField& field : support::voice_param_table()) {
        if (field.text) {
            // The letter follows from the position in the whole record, not in the field, so most
            // texts start with a different letter and a shifted read shows.
            for (std::size_t i = 0; i + 1 < field.width; ++i) bytes[field.offset + i] = char('a' + (field.offset + i) % 26);
        } else {
            // The factor spreads small offsets over the upper bytes: offset 100 gives -100000300.
            // Offsets stay below 1124, so the product remains within int32_t.
            const int32_t value = -static_cast<int32_t>(field.offset) * 1000003;
            std::memcpy(&bytes[field.offset], &value, 4);  // the host is little-endian like the target
        }
    }
    // The values pass through the decoder, so a field's name and its value are tied together by
    // the decoder's own table.
    return support::decode_voice_param(bytes.data(), bytes.size());
}

TEST(SipRecordsTest, TheTableCoversTheMediaRecordWithoutGapsOrOverlaps) {
    std::size_t next = 0;
    for (const support::RecordField& field : support::voice_param_table()) {
        // Each field must begin where the one before it ended. A gap makes the offset too large
        // and an overlap makes it too small; the table must also be in offset order.
        EXPECT_EQ(field.offset, next) << field.name;
        next = field.offset + field.width;
    }
    // The last field must end exactly at the record's size, and the C declaration must have that
    // size too.
    EXPECT_EQ(next, support::kVoiceParamSize);
    EXPECT_EQ(sizeof(VOICE_PARAM), support::kVoiceParamSize);
}

TEST(SipRecordsTest, DeclarationAndDecoderAgreeOnEveryMediaField) {
    const VoiceParamFields fields = Distinct();
    const std::string bytes = support::encode_voice_param(fields);
    VOICE_PARAM record;
    // The encoded bytes are read through the C declaration from here on. A mistake shared by
    // encoder and decoder would survive a round trip between the two, but not this comparison.
    std::memcpy(&record, bytes.data(), sizeof record);
    EXPECT_EQ(record.szLocalIP, fields.local_ip);
    EXPECT_EQ(record.iAudioLocalPort, fields.audio_local_port);
    EXPECT_EQ(record.iVideoLocalRTCPPort, fields.video_local_rtcp_port);
    EXPECT_EQ(record.szVideoRemoteIP, fields.video_remote_ip);
    EXPECT_EQ(record.iAudioDecPayload, fields.audio_dec_payload);
    EXPECT_EQ(record.szAudioDecCodecName, fields.audio_dec_codec_name);
    EXPECT_EQ(record.szAudioEncCodecPara, fields.audio_enc_codec_para);
    EXPECT_EQ(record.iAudioCodecRate, fields.audio_codec_rate);
    EXPECT_EQ(record.szVideoEncCodecName, fields.video_enc_codec_name);
    EXPECT_EQ(record.szVideoDecCodecPara, fields.video_dec_codec_para);
    EXPECT_EQ(record.iDTMFPayload, fields.dtmf_payload);
    EXPECT_EQ(record.remoteVideo.x, fields.remote_video.x);
    EXPECT_EQ(record.remoteVideo.height, fields.remote_video.height);
    EXPECT_EQ(record.localVideo.y, fields.local_video.y);
    EXPECT_EQ(record.localVideo.width, fields.local_video.width);
    EXPECT_EQ(record.iVideoLocalBandwidth, fields.video_local_bandwidth);
    EXPECT_EQ(record.iAudioSendRecv, fields.audio_send_recv);
    EXPECT_EQ(record.iVideoSendRecv, fields.video_send_recv);
    EXPECT_EQ(record.szAudioSRTPEncodeOption, fields.audio_srtp_encode_option);
    EXPECT_EQ(record.szVideoSRTPDecodeOption, fields.video_srtp_decode_option);
    // The way back: the decoder reads the C record itself and must return the fields that went in.
    EXPECT_EQ(support::decode_voice_param(&record, sizeof record), fields);
}

TEST(SipRecordsTest, TextsAreReadWithinTheirFields) {
    VOICE_PARAM record{};
    std::memset(record.szAudioEncCodecName, 'x', sizeof record.szAudioEncCodecName);  // no NUL
    // The field is 16 bytes wide and full, so the read must stop at its width instead of running
    // on into the next field.
    EXPECT_EQ(support::decode_voice_param(&record, sizeof record).audio_enc_codec_name, std::string(16, 'x'));

    sipua_user_info_t party;
    // No byte in the whole record is zero, so the field width of 100 is the one thing that can end
    // a text.
    std::memset(&party, 'u', sizeof party);
    const support::UserInfoFields read = support::decode_user_info(&party, sizeof party);
    EXPECT_EQ(read.display_name, std::string(100, 'u'));
    EXPECT_EQ(read.host, std::string(100, 'u'));
}

TEST(SipRecordsTest, PartyRecordRoundTrip) {
    const support::UserInfoFields bob{"Bob", "1002", "pbx.example"};
    const std::string bytes = support::encode_user_info(bob);
    ASSERT_EQ(bytes.size(), sizeof(sipua_user_info_t));
    sipua_user_info_t party;
    std::memcpy(&party, bytes.data(), sizeof party);
    // Reading the texts as C strings also proves that the encoder wrote their closing NULs.
    EXPECT_STREQ(party.display_name, "Bob");
    EXPECT_STREQ(party.user, "1002");
    EXPECT_STREQ(party.host, "pbx.example");
    EXPECT_EQ(support::decode_user_info(&party, sizeof party), bob);
}

TEST(SipRecordsTest, WrongSizesAndLongTextsAreRefused) {
    // One byte short of a full record, the nearest size that has to be refused.
    const std::string short_record(support::kVoiceParamSize - 1, '\0');
    EXPECT_THROW(support::decode_voice_param(short_record.data(), short_record.size()), std::invalid_argument);
    // The buffer is longer than 299 bytes, so it is the size passed that is refused, not what the
    // memory holds.
    EXPECT_THROW(support::decode_user_info(short_record.data(), 299), std::invalid_argument);
    VoiceParamFields fields;
    // Sixteen characters would fill the field and leave no place for the NUL, so 15 is the longest
    // text the encoder takes. The decoder is more lenient and reads a full field. The same holds
    // below for 100 characters in a party field.
    fields.audio_enc_codec_name = std::string(16, 'x');
    EXPECT_THROW(support::encode_voice_param(fields), std::invalid_argument);
    EXPECT_THROW(support::encode_user_info({std::string(100, 'n'), "", ""}), std::invalid_argument);
}

}  // namespace
