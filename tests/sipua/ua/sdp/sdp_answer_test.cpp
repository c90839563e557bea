// Answers of the account to remote offers: codec choice under both priorities, iLBC modes,
// SRTP streams, directions, rejected streams, and offers of other user agents.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "msg/sdp.h"
#include "sdp_fixture.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_config.h"
#include "ua/sdp/sipua_sdp_api.h"

namespace {

using sdptest::crlf;
using sdptest::lines_of;

// Feeds offers of a remote side to the account and compares the m= and a= lines of the SDP it
// answers with. A test sets the codecs, the line and the phone settings first, then calls
// answer(), which builds the text from these and from the state of one call. That call lives
// through the whole test, so its hold state, stored keys and media record carry over from one
// answer to the next unless the test resets them.
class SdpAnswer : public sdptest::SdpTest {};

// The session part, with its connection address, is fixed. The media lines follow in the given
// order, and an a= line belongs to the m= line before it, so order matters to the caller.
std::string remote_offer(const std::vector<std::string>& media) {
    std::vector<std::string> lines = {"v=0", "o=- 7 7 IN IP4 192.0.2.2", "s=-", "c=IN IP4 192.0.2.2", "t=0 0"};
    lines.insert(lines.end(), media.begin(), media.end());
    return crlf(lines);
}

// Collects the values from the whole text without telling streams apart, so a count of 1 means one
// crypto line in the entire answer.
std::vector<std::string> crypto_of(const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& a : lines_of(text, 'a'))
        if (a.compare(0, 7, "crypto:") == 0) found.push_back(a.substr(7));
    return found;
}

// Compares whole lines: "fmtp:98 mode=30" is not found in a line that goes on after it.
bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(SdpAnswer, CodecChoiceUnderBothPriorities) {
    set_codecs({{"PCMU", 0}, {"PCMA", 8}});
    // The offer lists 8 before 0 and the account 0 before 8, so the first payload of the answer
    // shows whose order was followed.
    const std::string offered = remote_offer({"m=audio 4000 RTP/AVP 8 0", "a=rtpmap:8 PCMA/8000", "a=rtpmap:0 PCMU/8000"});
    const struct {
        int local_priority;
        int full;
        const char* m;
    } cases[] = {
        {0, 0, "audio 11780 RTP/AVP 8"},
        {1, 0, "audio 11780 RTP/AVP 0"},
        {0, 1, "audio 11780 RTP/AVP 8 0"},
        {1, 1, "audio 11780 RTP/AVP 0 8"},
    };
    for (const auto& c : cases) {
        line_->local_codec_priority = c.local_priority;
        line_->full_sdp_answer = c.full;
        // Comparing the whole vector also proves that the answer has a single m= line.
        EXPECT_EQ(lines_of(answer(offered), 'm'), std::vector<std::string>{c.m})
            << "local " << c.local_priority << " full " << c.full;
    }
}

TEST_F(SdpAnswer, IlbcModesAndPayloadNumbers) {
    // Number and mode both differ from the offer's 97 and mode=30, so each answer shows which side
    // a value came from. The number follows the priority, 97 for the remote and 98 for the local
    // one, while the mode is 30 in both cases because one side asks for it.
    set_codecs({{"iLBC", 98, "mode=20"}, {"PCMU", 0}});
    const std::string offered = remote_offer({"m=audio 4000 RTP/AVP 97", "a=rtpmap:97 iLBC/8000", "a=fmtp:97 mode=30"});
    line_->local_codec_priority = 0;
    std::string text = answer(offered);
    EXPECT_EQ(lines_of(text, 'm')[0], "audio 11780 RTP/AVP 97");
    EXPECT_TRUE(has(lines_of(text, 'a'), "fmtp:97 mode=30")) << text;
    line_->local_codec_priority = 1;
    text = answer(offered);
    EXPECT_EQ(lines_of(text, 'm')[0], "audio 11780 RTP/AVP 98");
    EXPECT_TRUE(has(lines_of(text, 'a'), "rtpmap:98 iLBC/8000")) << text;
    EXPECT_TRUE(has(lines_of(text, 'a'), "fmtp:98 mode=30")) << text;
    // 20 ms on both sides stays 20 ms.
    text = answer(remote_offer({"m=audio 4000 RTP/AVP 97", "a=rtpmap:97 iLBC/8000", "a=fmtp:97 mode=20"}));
    EXPECT_TRUE(has(lines_of(text, 'a'), "fmtp:98 mode=20")) << text;
}

TEST_F(SdpAnswer, NamelessAndAnnexNamesMatch) {
    set_codecs({{"G729", 18}, {"G723", 4}});
    // The full answer lists every match, so one m= line shows both lookups: payload 4 found by its
    // static number alone, and 96 by the name G729a against the account's G729.
    line_->full_sdp_answer = 1;
    // A static payload without rtpmap, and an annex name of G729.
    const std::string text = answer(remote_offer({"m=audio 4000 RTP/AVP 4 96", "a=rtpmap:96 G729a/8000",
                                                  "a=fmtp:96 annexb=no"}));
    // The dynamic 96 of the offer is answered, not the account's own 18.
    EXPECT_EQ(lines_of(text, 'm')[0], "audio 11780 RTP/AVP 4 96");
    EXPECT_TRUE(has(lines_of(text, 'a'), "rtpmap:96 G729a/8000")) << text;
    // Nothing in common: the stream is rejected with the offered payloads.
    EXPECT_EQ(lines_of(answer(remote_offer({"m=audio 4000 RTP/AVP 9", "a=rtpmap:9 G722/8000"})), 'm')[0],
              "audio 0 RTP/AVP 9");
}

TEST_F(SdpAnswer, G729OfferWithAnnexbGetsNoContradictingLine) {
    set_codecs({{"G729", 18}});
    // Voice activity detection is on while the offer says annexb=no. The answer has to repeat the
    // no and must not add a yes for the same payload 18.
    phone().vad = 1;
    line_->local_codec_priority = 1;
    const std::vector<std::string> a = lines_of(
        answer(remote_offer({"m=audio 4000 RTP/AVP 18", "a=rtpmap:18 G729/8000", "a=fmtp:18 annexb=no"})), 'a');
    EXPECT_TRUE(has(a, "fmtp:18 annexb=no"));
    EXPECT_FALSE(has(a, "fmtp:18 annexb=yes"));
}

TEST_F(SdpAnswer, SecureStreamFirstIsAnsweredWithANewKey) {
    line_->srtp_encryption = 2;
    const std::string text = answer(remote_offer(
        {"m=audio 4000 RTP/SAVP 0", "a=crypto:5 AES_CM_128_HMAC_SHA1_32 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^20|1:4",
         "m=audio 4000 RTP/AVP 0"}));
    // The plain stream is refused with port 0 but keeps its line, because streams of an answer are
    // matched to the offer by position.
    EXPECT_EQ(lines_of(text, 'm'), (std::vector<std::string>{"audio 11780 RTP/SAVP 0", "audio 0 RTP/AVP 0"}));
    const std::vector<std::string> crypto = crypto_of(text);
    ASSERT_EQ(crypto.size(), 1u);
    // Tag 5 and the suite are repeated from the offer. The text compared is 33 characters long: 2
    // for the tag and blank, 23 for the suite, 1 blank and 7 for inline:.
    EXPECT_EQ(crypto[0].compare(0, 33, "5 AES_CM_128_HMAC_SHA1_32 inline:"), 0) << crypto[0];
    // AES_CM_128 takes a 16-byte key and a 14-byte salt, and these 30 bytes make 40 base64
    // characters. The exact size also shows that no lifetime or MKI follows.
    EXPECT_EQ(crypto[0].size(), 33u + 40u);
    // Each side announces the key for what it sends itself, so the offered key must not come back.
    EXPECT_EQ(crypto[0].find("WVNfX19"), std::string::npos);
}

TEST_F(SdpAnswer, NegPriorityMovesToTheSecureStream) {
    line_->srtp_encryption = 2;
    // The plain stream stands first in this offer, so position alone would choose it; the setting
    // has to move the call to the second stream.
    phone().neg_priority = 1;
    phone().voice_encrypt_type = 0;
    const std::string text = answer(remote_offer(
        {"m=audio 4000 RTP/AVP 0", "m=audio 4002 RTP/SAVP 0",
         "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz"}));
    EXPECT_EQ(lines_of(text, 'm'), (std::vector<std::string>{"audio 0 RTP/AVP 0", "audio 11780 RTP/SAVP 0"}));
    EXPECT_EQ(crypto_of(text).size(), 1u);
    // Without NegPriority the plain stream keeps the call.
    phone().neg_priority = 0;
    EXPECT_EQ(lines_of(answer(remote_offer({"m=audio 4000 RTP/AVP 0", "m=audio 4002 RTP/SAVP 0",
                                            "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz"})),
                       'm'),
              (std::vector<std::string>{"audio 11780 RTP/AVP 0", "audio 0 RTP/SAVP 0"}));
}

TEST_F(SdpAnswer, SrtpAnswerForms) {
    line_->srtp_encryption = 1;
    // A crypto value without a blank: logged without any key text, no crypto line.
    std::string text = answer(remote_offer({"m=audio 4000 RTP/SAVP 0", "a=crypto:1AES_CM_128_HMAC_SHA1_80:secret"}));
    EXPECT_TRUE(crypto_of(text).empty());
    // The logged text ends before the colon, which keeps whatever follows it out of the log.
    EXPECT_TRUE(support::log_contains("] Error Crypto Attribute 1AES_CM_128_HMAC_SHA1_80\n"));
    EXPECT_FALSE(support::log_contains("secret"));
    // An unknown suite is passed over for the next one; lifetime and MKI for VoiceEncryptType 1.
    phone().voice_encrypt_type = 1;
    line_->server_type = 1;
    text = answer(remote_offer({"m=audio 4000 RTP/SAVP 0", "a=crypto:1 AES_256_CM_HMAC_SHA1_80 inline:AAAA",
                                "a=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:BBBB"}));
    ASSERT_EQ(crypto_of(text).size(), 1u);
    // The tag tells which offered line was accepted: the AES_256 line has tag 1, so 2 proves that
    // it was passed over.
    EXPECT_EQ(crypto_of(text)[0].substr(0, 2), "2 ");
    // The last 9 characters are the lifetime and MKI, as in "|2^31|1:1".
    EXPECT_EQ(crypto_of(text)[0].substr(crypto_of(text)[0].size() - 9), "|2^31|1:1");
    // A stored option of the same suite gives its key again.
    sipua_media_set_text(call()->media.szAudioSRTPEncodeOption, "1 AES_CM_128_HMAC_SHA1_80 inline:STORED|2^31|1:1");
    text = answer(remote_offer({"m=audio 4000 RTP/SAVP 0", "a=crypto:3 AES_CM_128_HMAC_SHA1_80 inline:CCCC"}));
    // The tag changes from the stored 1 to the offered 3, while key, lifetime and MKI come from
    // the stored option.
    EXPECT_EQ(crypto_of(text), std::vector<std::string>{"3 AES_CM_128_HMAC_SHA1_80 inline:STORED|2^31|1:1"});
    // SRTP off: a single secure stream is answered plain, one of several is rejected.
    line_->srtp_encryption = 0;
    phone().voice_encrypt_type = 0;
    EXPECT_EQ(lines_of(answer(remote_offer({"m=audio 4000 RTP/SAVP 0", "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA"})), 'm')[0],
              "audio 11780 RTP/AVP 0");
    EXPECT_EQ(lines_of(answer(remote_offer({"m=audio 4000 RTP/SAVP 0", "m=audio 4002 RTP/SAVP 0"})), 'm'),
              (std::vector<std::string>{"audio 0 RTP/SAVP 0", "audio 0 RTP/SAVP 0"}));
}

TEST_F(SdpAnswer, Directions) {
    const struct {
        const char* offered;
        bool held;
        const char* answered;
    } cases[] = {
        {"sendrecv", false, "sendrecv"}, {"sendonly", false, "recvonly"}, {"recvonly", false, "sendrecv"},
        {"inactive", false, "inactive"}, {"sendrecv", true, "sendonly"},  {"sendonly", true, "recvonly"},
        {"recvonly", true, "sendonly"},  {"inactive", true, "inactive"},
    };
    for (const auto& c : cases) {
        // One call serves all rows, so status and local_hold are both set for every row, also back
        // to the state without hold.
        call()->status = c.held ? SIPUA_CALL_HELD : SIPUA_CALL_ESTABLISHED;
        call()->local_hold = c.held ? 1 : 0;
        const std::vector<std::string> a =
            lines_of(answer(remote_offer({"m=audio 4000 RTP/AVP 0", std::string("a=") + c.offered})), 'a');
        EXPECT_TRUE(has(a, c.answered)) << c.offered << (c.held ? " held" : "");
    }
    // No direction offered, none answered.
    const std::vector<std::string> a = lines_of(answer(remote_offer({"m=audio 4000 RTP/AVP 0"})), 'a');
    // The call is still held here, as the last row of the table left it.
    for (const char* direction : {"sendrecv", "sendonly", "recvonly", "inactive"}) EXPECT_FALSE(has(a, direction));
}

TEST_F(SdpAnswer, StreamsKeepTheirPositions) {
    // The fourth value makes H264 an entry of kind 1, which set_codecs gives the 90000 clock that
    // the offer names.
    set_codecs({{"PCMU", 0}, {"H264", 99, "", 1}});
    // RFC 3264 section 8.2: a stream with port 0 stays rejected; a second audio stream and an
    // unknown media kind are rejected too.
    const std::string text = answer(remote_offer({"m=audio 0 RTP/AVP 0", "m=audio 4000 RTP/AVP 0", "m=audio 4002 RTP/AVP 0",
                                                  "m=application 5000 udp wb", "m=video 5002 RTP/AVP 99",
                                                  "a=rtpmap:99 H264/90000", "b=AS:512"}));
    // The first audio line has port 0 and does not count as the chosen stream, so the second one
    // gets 11780 and the third is refused. Five offered lines give five answered lines in the same
    // order.
    EXPECT_EQ(lines_of(text, 'm'),
              (std::vector<std::string>{"audio 0 RTP/AVP 0", "audio 11780 RTP/AVP 0", "audio 0 RTP/AVP 0",
                                        "application 0 udp wb", "video 11782 RTP/AVP 99"}));
    // Answering with audio alone rejects the video wherever it stands.
    call()->answer_audio_only = 1;
    EXPECT_EQ(lines_of(answer(remote_offer({"m=audio 4000 RTP/AVP 0", "m=video 5002 RTP/AVP 99", "a=rtpmap:99 H264/90000"})), 'm'),
              (std::vector<std::string>{"audio 11780 RTP/AVP 0", "video 0 RTP/AVP 99"}));
}

TEST_F(SdpAnswer, TelephoneEventAndPtimeFollowTheOffer) {
    // A value other than 20, so that the ptime:20 expected below cannot come from the account.
    line_->ptime = 30;
    std::string text = answer(sdptest::fixture("baresip_offer.sdp"));
    EXPECT_EQ(lines_of(text, 'm')[0], "audio 11780 RTP/AVP 0 101");
    EXPECT_TRUE(has(lines_of(text, 'a'), "ptime:20"));
    EXPECT_TRUE(has(lines_of(text, 'a'), "rtpmap:101 telephone-event/8000"));
    line_->ptime = 0;
    text = answer(sdptest::fixture("baresip_offer.sdp"));
    // With ptime 0 on the line the same offer must be answered with no ptime line at all.
    for (const std::string& a : lines_of(text, 'a')) EXPECT_NE(a.compare(0, 6, "ptime:"), 0);
}

// Offers of RFC 3264 and RFC 4568 and offers in the form other user agents send get an answer
// that parses, and the pair gives a media record.
TEST_F(SdpAnswer, FixtureOffersGetValidAnswersAndMedia) {
    set_codecs({{"PCMU", 0}, {"PCMA", 8}, {"G722", 9}, {"H264", 99, "", 1}});
    line_->srtp_encryption = 2;
    const struct {
        const char* file;
        const char* audio_m;
        const char* remote_ip;
        const char* codec;
    } cases[] = {
        {"rfc3264_offer.sdp", "audio 11780 RTP/AVP 0", "host.atlanta.example.com", "PCMU"},
        {"rfc4568_offer.sdp", "audio 11780 RTP/SAVP 0", "192.0.2.5", "PCMU"},
        {"baresip_offer.sdp", "audio 11780 RTP/AVP 0 101", "192.0.2.2", "PCMU"},
        {"baresip_srtp_offer.sdp", "audio 11780 RTP/SAVP 0 101", "192.0.2.2", "PCMU"},
        {"baresip_ice_offer.sdp", "audio 11780 RTP/AVP 9 101", "192.0.2.2", "G722"},
        {"linphone_offer.sdp", "audio 11780 RTP/AVP 0 101", "fd00::2", "PCMU"},
        {"linphone_srtp_video_offer.sdp", "audio 11780 RTP/SAVP 0 101", "192.0.2.3", "PCMU"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string offered = sdptest::fixture(c.file);
        const std::string answered = answer(offered);
        EXPECT_EQ(lines_of(answered, 'm')[0], c.audio_m);
        // Negotiation is given just the call and its role, so both texts have to be stored on the
        // call beforehand.
        save_pair(offered, answered);
        EXPECT_EQ(sipua_call_negotiate_media(kCall, SIPUA_NEGOTIATE_AS_ANSWERER), 0);
        const VOICE_PARAM& media = call()->media;
        // The host name in the first row stays a name, because the fixture's DNS hook gives no
        // address.
        EXPECT_STREQ(media.szAudioRemoteIP, c.remote_ip);
        EXPECT_STREQ(media.szAudioEncCodecName, c.codec);
        EXPECT_EQ(media.iAudioLocalPort, kAudioPort);
        // "RTP/SAVP" contains SAVP and "RTP/AVP" does not. Both SRTP options must be filled for a
        // secure stream and empty for a plain one.
        const bool secure = std::string(c.audio_m).find("SAVP") != std::string::npos;
        EXPECT_EQ(media.szAudioSRTPEncodeOption[0] != '\0', secure);
        EXPECT_EQ(media.szAudioSRTPDecodeOption[0] != '\0', secure);
        // Clears the record for the next file, since a stored SRTP option would be used again and
        // would also break the check for empty options.
        call()->media = VOICE_PARAM{};
    }
}

}  // namespace
