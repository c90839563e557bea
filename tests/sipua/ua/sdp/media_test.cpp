// Completion of a call's media record for the voice engine, the bounded texts of the record and
// its log, read back through the byte decoder written from the record's table.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "stack/context/ecore_context.h"
#include "support/sip_records.h"
#include "support/sipua_fakes.h"
#include "support/ua_fixture.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/sipua_account_file.h"
#include "ua/sdp/sipua_sdp_api.h"

namespace {

// Gives the account line a list of four codecs, fills the media record of a call by hand, lets
// sipua_misc_media_info_get complete it and reads the result back from the record's bytes. The
// tests change the line or the record before that call, because completion takes its input from
// both. The last two tests leave completion out and look at the bounded text setter and at what
// the log shows of a record.
class MediaTest : public support::UaTest {
protected:
    void SetUp() override {
        support::UaTest::SetUp();
        // The account's audio codecs as the account file gives them: G723 and iLBC keep their
        // configured variant names.
        set_codec(codecs_[0], "PCMU", "PCMU", 0);
        // Two entries are named G723 with payload 4 and differ in the configured name. The names
        // test expects G723_53, so the earlier entry in the list has to win.
        set_codec(codecs_[1], "G723", "G723_53", 4);
        set_codec(codecs_[2], "iLBC", "ILBC-CONF", 97);
        set_codec(codecs_[3], "G723", "G723_63", 4);
        // Linking comes after the set_codec calls, because set_codec clears the whole entry and
        // with it the next pointer. The loop sets 0 to 1, 1 to 2 and 2 to 3, and entry 3 keeps its
        // null end.
        for (int i = 0; i < 3; ++i) codecs_[i].next = &codecs_[i + 1];
        line_->codecs.next = &codecs_[0];
    }
    void TearDown() override {
        // The entries are members of this fixture and not heap blocks, so the line lets go of them
        // before the base class tears it down.
        line_->codecs.next = nullptr;
        support::UaTest::TearDown();
    }

    static void set_codec(sipua_codec_entry_t& entry, const char* name, const char* configured, int payload) {
        entry = {};
        entry.enabled = 1;
        std::strcpy(entry.name, name);
        std::strcpy(entry.configured_name, configured);
        entry.payload_type = payload;
    }

    // A new call whose record holds an audio stream as negotiation leaves it.
    sipua_call_ext_t* negotiated_call(int call_id) {
        // The decoding side and the RTCP ports are left unset here, since filling them is the work
        // of the code under test. Without completion they read as an empty name and port 0, which
        // the test without an account relies on.
        add_call(call_id);
        sipua_call_ext_t* ext = sipua_call_get_ext(call_id);
        VOICE_PARAM& media = ext->media;
        sipua_media_set_text(media.szLocalIP, "0.0.0.0");
        sipua_media_set_text(media.szAudioRemoteIP, "192.0.2.7");
        media.iAudioLocalPort = 11790;
        media.iAudioRemotePort = 40000;
        media.iAudioEncPayload = 0;
        sipua_media_set_text(media.szAudioEncCodecName, "PCMU");
        media.iDTMFPayload = 101;
        return ext;
    }

    static support::VoiceParamFields fields(const sipua_call_ext_t* ext) {
        // Decoding by bytes and size makes a moved or resized field of VOICE_PARAM show up as a
        // wrong value, which reading the members directly would hide.
        return support::decode_voice_param(&ext->media, sizeof ext->media);
    }

    sipua_codec_entry_t codecs_[4];
};

TEST_F(MediaTest, CodecNamesForTheVoiceEngine) {
    // For iLBC the mode decides: 30 ms frames mean 13.3 kbit/s and 20 ms frames 15.2 kbit/s,
    // whatever the case of the name. With no mode the configured name of the account's entry is
    // used, and G729a loses its annex letter.
    const struct {
        const char* name;
        const char* para;
        const char* engine_name;
    } cases[] = {
        {"iLBC", "mode=30", "iLBC_13_3"}, {"ilbc", "mode=20", "iLBC_15_2"}, {"iLBC", "", "ILBC-CONF"},
        {"G729a", "annexb=no", "G729"},   {"G723", "", "G723_53"},           {"PCMU", "", "PCMU"},
    };
    // A new call for each case, because completion replaces the codec name in the record with the
    // engine's name.
    int call_id = 101;
    for (const auto& c : cases) {
        sipua_call_ext_t* ext = negotiated_call(call_id);
        sipua_media_set_text(ext->media.szAudioEncCodecName, c.name);
        sipua_media_set_text(ext->media.szAudioEncCodecPara, c.para);
        // Payload 97 is set even for G723, whose entries have 4, so the configured name must be
        // found by codec name. The number itself has to reach the decoding side unchanged.
        ext->media.iAudioEncPayload = 97;
        ASSERT_EQ(sipua_misc_media_info_get(call_id), ext);
        const support::VoiceParamFields read = fields(ext);
        EXPECT_EQ(read.audio_enc_codec_name, c.engine_name) << c.name << " " << c.para;
        EXPECT_EQ(read.audio_dec_codec_name, c.engine_name) << c.name << " " << c.para;
        EXPECT_EQ(read.audio_dec_codec_para, c.para);
        EXPECT_EQ(read.audio_dec_payload, 97);
        EXPECT_STREQ(ext->saved_audio_codec, c.engine_name);
        EXPECT_EQ(ext->saved_audio_payload, 97);
        ++call_id;
    }
}

TEST_F(MediaTest, PortsVideoSwitchAndVoiceQualityTest) {
    sipua_call_ext_t* audio_only = negotiated_call(101);
    sipua_misc_media_info_get(101);
    support::VoiceParamFields read = fields(audio_only);
    EXPECT_EQ(read.video_local_port, 0);
    EXPECT_EQ(read.video_remote_port, 0);
    // RTCP is the RTP port plus one, also for an absent stream: 0 gives 1 here, while audio 11790
    // gives 11791.
    EXPECT_EQ(read.video_local_rtcp_port, 1);
    EXPECT_EQ(read.video_remote_rtcp_port, 1);
    EXPECT_EQ(read.audio_local_rtcp_port, 11791);
    EXPECT_EQ(read.audio_remote_rtcp_port, 40001);
    EXPECT_EQ(read.remote_video.height, 0);
    EXPECT_EQ(audio_only->video, 0);
    EXPECT_EQ(audio_only->audio_rtp_port, 11790);  // the call takes the negotiated port

    sipua_call_ext_t* with_video = negotiated_call(102);
    with_video->media.iVideoLocalPort = 11792;
    with_video->media.iVideoRemotePort = 40002;
    with_video->media.iVideoEncPayload = 99;
    sipua_media_set_text(with_video->media.szVideoEncCodecName, "H264");
    with_video->pesq = 1;
    sipua_misc_media_info_get(102);
    read = fields(with_video);
    // The test never sets this flag itself; completion raises it for the record with video ports
    // and leaves it 0 for the audio call above.
    EXPECT_EQ(with_video->video, 1);
    EXPECT_EQ(read.video_dec_codec_name, "H264");
    EXPECT_EQ(read.video_dec_payload, 99);
    EXPECT_EQ(read.video_local_rtcp_port, 11793);
    EXPECT_EQ(read.remote_video.height, INT32_MIN);
    EXPECT_EQ(with_video->video_rtp_port, 11792);
    EXPECT_STREQ(with_video->saved_video_codec, "H264");
}

TEST_F(MediaTest, StunKeepsTheCallsOwnPortsAndTheAnnouncedRtcpPort) {
    line_->nat.traversal = 1;
    sipua_call_ext_t* ext = negotiated_call(101);
    ext->audio_rtp_port = 11780;
    // The two ports differ on purpose: RTP must return to the call's own 11780, while RTCP stays
    // next to the announced port, 30000 + 1 = 30001.
    ext->media.iAudioLocalPort = 30000;  // the mapped port announced in SDP
    sipua_misc_media_info_get(101);
    const support::VoiceParamFields read = fields(ext);
    EXPECT_EQ(read.audio_local_port, 11780);
    EXPECT_EQ(read.audio_local_rtcp_port, 30001);
    EXPECT_EQ(read.video_local_port, 0);
    EXPECT_EQ(ext->audio_rtp_port, 11780);
    EXPECT_STREQ(ext->saved_audio_codec, "PCMU");
}

TEST_F(MediaTest, DtmfPayloadOnlyWhenDtmfTravelsInRtp) {
    // Modes 1 and 3 keep the negotiated 101, modes 0 and 2 clear it to 0.
    const struct {
        int mode;
        int payload;
    } cases[] = {{0, 0}, {1, 101}, {2, 0}, {3, 101}};
    int call_id = 101;
    for (const auto& c : cases) {
        line_->dtmf.inband_transfer = c.mode;
        sipua_call_ext_t* ext = negotiated_call(call_id);
        sipua_misc_media_info_get(call_id++);
        EXPECT_EQ(fields(ext).dtmf_payload, c.payload) << c.mode;
    }
}

TEST_F(MediaTest, WithoutAnAccountTheRecordStaysAsItIs) {
    // Call 55 was never added, so there is no record to return.
    EXPECT_EQ(sipua_misc_media_info_get(55), nullptr);
    sipua_call_ext_t* ext = negotiated_call(101);
    // Takes the account away for a single call and puts it back below, so that teardown finds the
    // context as it was set up.
    context_->line_context = nullptr;
    EXPECT_EQ(sipua_misc_media_info_get(101), ext);
    context_->line_context = line_;
    EXPECT_EQ(fields(ext).audio_local_rtcp_port, 0);
    EXPECT_EQ(fields(ext).audio_dec_codec_name, "");
}

TEST_F(MediaTest, TextsAreCutToTheirFields) {
    VOICE_PARAM media{};
    sipua_media_set_text(media.szAudioEncCodecName, std::string(20, 'n').c_str());
    sipua_media_set_text(media.szAudioEncCodecPara, std::string(150, 'p').c_str());
    sipua_media_set_text(media.szAudioSRTPEncodeOption, std::string(150, 's').c_str());
    sipua_media_set_text(media.szAudioRemoteIP, std::string(60, 'a').c_str());
    sipua_media_set_text(media.szVideoRemoteIP, nullptr);
    const support::VoiceParamFields read = support::decode_voice_param(&media, sizeof media);
    // One byte of each field is kept for the terminator: 20 characters become 15, 150 become 99
    // and 60 become 47. A null source gives an empty text.
    EXPECT_EQ(read.audio_enc_codec_name, std::string(15, 'n'));
    EXPECT_EQ(read.audio_enc_codec_para, std::string(99, 'p'));
    EXPECT_EQ(read.audio_srtp_encode_option, std::string(99, 's'));
    EXPECT_EQ(read.audio_remote_ip, std::string(47, 'a'));
    EXPECT_EQ(read.video_remote_ip, "");
}

TEST_F(MediaTest, LogShowsSrtpSuiteAndTagButNeverTheKey) {
    sipua_call_ext_t* ext = negotiated_call(101);
    sipua_media_set_text(ext->media.szAudioSRTPEncodeOption,
                         "1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVzcyAoc2VxdWV");
    sipua_media_set_text(ext->media.szAudioSRTPDecodeOption,
                         "1 AES_CM_128_HMAC_SHA1_80 inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj|2^20|1:32");
    // With no tag in front, nothing of this option may be logged, so it shows as []. The next one
    // has a tag but no suite and shows as [2].
    sipua_media_set_text(ext->media.szVideoSRTPEncodeOption, "inline:bGVha2VkIGtleQ==");  // malformed
    sipua_media_set_text(ext->media.szVideoSRTPDecodeOption, "2 inline:bGVha2VkIGtleQ==");
    support::clear_log();
    sipua_misc_log_media_info(&ext->media);
    EXPECT_TRUE(support::log_contains(
        "[001] audio srtp option decode [1 AES_CM_128_HMAC_SHA1_80], encode [1 AES_CM_128_HMAC_SHA1_80]"));
    EXPECT_TRUE(support::log_contains("[001] video srtp option decode [2], encode []"));
    EXPECT_TRUE(support::log_contains("[001] Audio [0-PCMU (), Port local 11790, remote: 40000, dtmf payload 101"));
    EXPECT_FALSE(support::log_contains("inline:"));
    // The first characters of the keys are searched for as well, so a key logged without its
    // inline: prefix would still fail the test.
    EXPECT_FALSE(support::log_contains("WVNf"));
    EXPECT_FALSE(support::log_contains("bGVh"));

    support::clear_log();
    // A null record must give exactly one line at level 3 and no access to the record.
    sipua_misc_log_media_info(nullptr);
    const std::vector<support::log_line> lines = support::logged_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "[001] Codec Info is NULL !\n");
    EXPECT_EQ(lines[0].level, 3);
}

}  // namespace
