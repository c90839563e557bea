// Negotiation of an offer and its answer into the media record, and the classification of the
// media an offer holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/sdp.h"
#include "sdp_fixture.h"
#include "support/sip_records.h"
#include "support/sipua_fakes.h"
#include "msg/util.h"
#include "ua/core/sipua_config.h"
#include "ua/dns/sipua_dns.h"
#include "ua/sdp/sipua_sdp_api.h"

namespace {

using sdptest::crlf;

// Runs pairs of SDP texts through the negotiation and checks the media record it fills, then
// checks how a message's media is classified and how single payloads are read. A pair is first
// saved on the fixture's call, the negotiation takes both texts from there, and the result is read
// back from the same call's media record. The role says which of the two texts is the phone's own
// and which is the peer's. Messages and SDP structures that a test parses itself are also freed by
// that test.
class SdpNegotiate : public sdptest::SdpTest {
protected:
    // Negotiates the pair with the phone as answerer (or offerer) into the call's record.
    int negotiate(const std::string& offered, const std::string& answered, int role) {
        // The offer goes first whichever side wrote it, so a test in which the peer offers passes
        // the peer's text as the first argument and the phone's as the second.
        save_pair(offered, answered);
        return sipua_call_negotiate_media(kCall, role);
    }
    const VOICE_PARAM& media() { return call()->media; }
};

// The address goes into both o= and the session's c=, and the media lines follow t=. With one m=
// line the text has six lines; whatever follows an m= line belongs to that stream, so a c= or b=
// given there is the stream's own.
std::string sdp(const std::string& address, const std::vector<std::string>& media) {
    std::vector<std::string> lines = {"v=0", "o=- 7 7 IN IP4 " + address, "s=-", "c=IN IP4 " + address, "t=0 0"};
    lines.insert(lines.end(), media.begin(), media.end());
    return crlf(lines);
}

TEST_F(SdpNegotiate, PhoneOfferedAndThePeerAnswered) {
    line_->ptime = 20;
    // Payloads 0 and 8 have no rtpmap here, so the match on 8 works from the static number alone.
    const std::string mine = sdp("192.0.2.10", {"m=audio 11780 RTP/AVP 0 8 101", "b=AS:80", "a=rtpmap:101 telephone-event/8000",
                                                "a=fmtp:101 0-15", "m=video 11782 RTP/AVP 99", "a=rtpmap:99 H264/90000",
                                                "a=fmtp:99 profile-level-id=42801F"});
    const std::string theirs =
        sdp("192.0.2.2", {"m=audio 4000 RTP/AVP 8 101", "c=IN IP4 192.0.2.30", "b=AS:64", "a=rtpmap:8 PCMA/8000",
                          "a=rtpmap:101 telephone-event/8000", "a=ptime:30", "a=recvonly", "m=video 5000 RTP/AVP 99",
                          "a=rtpmap:99 H264/90000", "a=fmtp:99 profile-level-id=42801F/x", "b=AS:384"});
    ASSERT_EQ(negotiate(mine, theirs, SIPUA_NEGOTIATE_AS_OFFERER), 0);
    // The record is decoded from its raw bytes and size, so the checks below cover its layout as
    // well as its values.
    const support::VoiceParamFields f = support::decode_voice_param(&media(), sizeof media());
    EXPECT_EQ(f.local_ip, "0.0.0.0");
    EXPECT_EQ(f.audio_enc_payload, 8);
    EXPECT_EQ(f.audio_enc_codec_name, "PCMA");
    EXPECT_EQ(f.audio_remote_ip, "192.0.2.30");  // the stream's own c=
    EXPECT_EQ(f.audio_remote_port, 4000);
    EXPECT_EQ(f.audio_local_port, 11780);
    // Each side's limit comes from its own text: 64 from the peer's b=AS:64, 80 from the phone's
    // b=AS:80.
    EXPECT_EQ(f.audio_remote_bandwidth, 64);
    EXPECT_EQ(f.audio_local_bandwidth, 80);
    // The answer's ptime:30 wins over the 20 set for the account.
    EXPECT_EQ(f.audio_codec_rate, 30);
    EXPECT_EQ(f.dtmf_payload, 101);
    EXPECT_EQ(f.audio_send_recv, 1);  // the answer's recvonly is this phone's sendonly
    // Neither video section has a direction line, yet the expected value is 1, the same as for
    // audio.
    EXPECT_EQ(f.video_send_recv, 1);
    EXPECT_EQ(f.video_enc_payload, 99);
    EXPECT_EQ(f.video_enc_codec_name, "H264");
    // The peer's parameters end in "/x", which must not reach the record.
    EXPECT_EQ(f.video_enc_codec_para, "profile-level-id=42801F");
    // The video section has no c= line, so the session's address applies, unlike for audio.
    EXPECT_EQ(f.video_remote_ip, "192.0.2.2");
    EXPECT_EQ(f.video_remote_bandwidth, 384);
    EXPECT_EQ(f.video_local_port, 11782);
}

TEST_F(SdpNegotiate, PhoneAnsweredTakesItsOwnDirections) {
    const std::string theirs = sdp("192.0.2.2", {"m=audio 4000 RTP/AVP 0", "c=IN IP4 0.0.0.0", "a=sendonly"});
    const std::string mine = sdp("192.0.2.10", {"m=audio 11780 RTP/AVP 0", "a=recvonly"});
    ASSERT_EQ(negotiate(theirs, mine, SIPUA_NEGOTIATE_AS_ANSWERER), 0);
    // 2 is recvonly, read from the phone's own answer without mirroring; as offerer it has to turn
    // the peer's direction round instead.
    EXPECT_EQ(media().iAudioSendRecv, 2);
    EXPECT_STREQ(media().szAudioRemoteIP, "192.0.2.2");  // 0.0.0.0 of the stream: the session's
    EXPECT_EQ(media().iAudioRemotePort, 4000);
    EXPECT_EQ(media().iAudioLocalPort, 11780);
    // Without a video stream the port stays 0.
    EXPECT_EQ(media().iVideoLocalPort, 0);
    EXPECT_EQ(media().iAudioCodecRate, 0);  // the account announces no ptime
}

TEST_F(SdpNegotiate, FailuresLeaveOnlyTheClearedRecord) {
    // The only common payload is telephone-event.
    const std::string mine = sdp("192.0.2.10", {"m=audio 11780 RTP/AVP 0 101", "a=rtpmap:101 telephone-event/8000"});
    // The phone lists 0 and 101, the peer 8 and 101. The shared 101 carries only key presses, so
    // there is no voice codec and the negotiation fails.
    const std::string theirs = sdp("192.0.2.2", {"m=audio 4000 RTP/AVP 8 101", "a=rtpmap:101 telephone-event/8000"});
    EXPECT_EQ(negotiate(mine, theirs, SIPUA_NEGOTIATE_AS_OFFERER), -1);
    // telephone-event listed first does not hide a common codec.
    EXPECT_EQ(negotiate(mine, sdp("192.0.2.2", {"m=audio 4000 RTP/AVP 101 0", "a=rtpmap:101 telephone-event/8000"}),
                        SIPUA_NEGOTIATE_AS_OFFERER),
              0);
    EXPECT_EQ(media().iAudioEncPayload, 0);
    // Without a saved answer, or with a message without SDP.
    call()->media.iAudioLocalPort = 1234;
    // The pointer is cleared right after the free, so neither the negotiation below nor later
    // cleanup meets a freed message.
    core_message_free(call()->answer);
    call()->answer = nullptr;
    EXPECT_EQ(sipua_call_negotiate_media(kCall, 0), -1);
    EXPECT_TRUE(support::log_contains("] Offer or answer is EMPTY! Call maybe not answered!\n"));
    core_message_t* bare = support::parse_sip(sdptest::invite_with(""));
    // This goes past the call lookup and hands over the messages directly, with the call's saved
    // offer and an answer that has no body.
    EXPECT_EQ(sipua_sdp_negotiate(call()->offer, bare, 0, &call()->media), -1);
    // The marker 1234 set above survives both failures: a missing answer or missing SDP is noticed
    // before this field is reset.
    EXPECT_EQ(media().iAudioLocalPort, 1234);
    core_message_free(bare);
}

TEST_F(SdpNegotiate, SrtpOptionsFollowTheAnswersFirstTag) {
    line_->srtp_encryption = 2;
    const std::string mine = sdp("192.0.2.10", {"m=audio 11780 RTP/SAVP 0", "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:MINE1",
                                                "a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:MINE2"});
    // The answer picks tag 2, the second of the phone's two lines, so taking simply the first
    // offered line would give the wrong key.
    const std::string theirs = sdp("192.0.2.2", {"m=audio 4000 RTP/SAVP 0", "a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:THEIRS2"});
    ASSERT_EQ(negotiate(mine, theirs, SIPUA_NEGOTIATE_AS_OFFERER), 0);
    // The phone encodes with the key from its own line of the chosen tag and decodes with the key
    // the peer sent.
    EXPECT_STREQ(media().szAudioSRTPEncodeOption, "2 AES_CM_128_HMAC_SHA1_32 inline:MINE2");
    EXPECT_STREQ(media().szAudioSRTPDecodeOption, "2 AES_CM_128_HMAC_SHA1_32 inline:THEIRS2");
    // SRTP off for the account: no options.
    line_->srtp_encryption = 0;
    // The same texts are negotiated again into the same record, so options left over from the
    // first run would show up here.
    ASSERT_EQ(negotiate(mine, theirs, SIPUA_NEGOTIATE_AS_OFFERER), 0);
    EXPECT_STREQ(media().szAudioSRTPEncodeOption, "");
    EXPECT_STREQ(media().szAudioSRTPDecodeOption, "");
}

// Host names the resolver hook was asked for. It lives outside the test because the hook is a
// plain function without access to the fixture, and so it has to be cleared before use.
std::vector<std::string> g_queried;

// Stands in for the address lookup: notes the host, fills the first address and reports success
// with 0. The copy length leaves room for the closing NUL.
int answer_a(const char* host, sipua_dns_entry_a_t* entry, int) {
    g_queried.push_back(host);
    core_util_strncpy(entry->addresses[0].address, "192.0.2.77", sizeof entry->addresses[0].address - 1);
    return 0;
}

TEST_F(SdpNegotiate, HostNameGoesOnlyThroughTheAccountResolver) {
    g_queried.clear();
    sipua_dns_set_hooks(nullptr, answer_a);
    const std::string mine = sdp("192.0.2.10", {"m=audio 11780 RTP/AVP 0"});
    // The host name stands in both o= and c=, yet exactly one query is expected.
    ASSERT_EQ(negotiate(mine, sdp("media.example.invalid", {"m=audio 4000 RTP/AVP 0"}), SIPUA_NEGOTIATE_AS_OFFERER), 0);
    EXPECT_STREQ(media().szAudioRemoteIP, "192.0.2.77");
    EXPECT_EQ(g_queried, std::vector<std::string>{"media.example.invalid"});
    // An address literal is taken as it stands.
    ASSERT_EQ(negotiate(mine, sdp("192.0.2.2", {"m=audio 4000 RTP/AVP 0"}), SIPUA_NEGOTIATE_AS_OFFERER), 0);
    EXPECT_STREQ(media().szAudioRemoteIP, "192.0.2.2");
    // The count is still 1 from the negotiation before, so the literal caused no query.
    EXPECT_EQ(g_queried.size(), 1u);
}

TEST_F(SdpNegotiate, UsableMedia) {
    set_codecs({{"PCMU", 0}, {"H264", 99, "", 1}});
    const std::string audio = "m=audio 4000 RTP/AVP 0";
    const std::string video = "m=video 5000 RTP/AVP 97\r\na=rtpmap:97 H264/90000";
    // The result is a set of flags: 1 for audio, 2 for video, 3 for both, and 0 when streams exist
    // but no codec matches, as with payload 9. Negative values mean no body (-1), SDP without any
    // stream (-2) and a body that isn't SDP (-3). A stream with port 0 doesn't count. Dynamic
    // payloads match by name, ignoring case: the peer's H264 at 97 fits the account's 99, and
    // "pcmu" at 96 fits PCMU.
    const struct {
        std::string body;
        const char* type;
        int expected;
    } cases[] = {
        {"", "application/sdp", -1},
        {"hello", "text/plain", -3},
        {"not sdp at all", "application/sdp", -3},
        {crlf({"v=0", "o=- 1 1 IN IP4 192.0.2.2", "s=-", "c=IN IP4 192.0.2.2", "t=0 0"}), "application/sdp", -2},
        {sdp("192.0.2.2", {"m=audio 4000 RTP/AVP 9"}), "application/sdp", 0},
        {sdp("192.0.2.2", {audio}), "application/sdp", 1},
        {sdp("192.0.2.2", {"m=audio 0 RTP/AVP 0", video}), "application/sdp", 2},
        {sdp("192.0.2.2", {audio, video}), "application/sdp", 3},
        {sdp("192.0.2.2", {"m=audio 4000 RTP/AVP 96", "a=rtpmap:96 pcmu/8000"}), "application/sdp", 1},
    };
    for (const auto& c : cases) {
        core_message_t* message = support::parse_sip(sdptest::invite_with(c.body, c.type));
        EXPECT_EQ(sipua_sdp_usable_media(message), c.expected) << c.body;
        core_message_free(message);
    }
    // Content-Length is 0 although SDP text follows the headers. The length decides, so the
    // message counts as having no body.
    core_message_t* empty = support::parse_sip(
        "INVITE sip:alice@192.0.2.10 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.2;branch=z9hG4bK-2\r\nFrom: <sip:b@h>;tag=1\r\n"
        "To: <sip:a@h>\r\nCall-ID: x\r\nCSeq: 1 INVITE\r\nContent-Type: application/sdp\r\nContent-Length: 0\r\n\r\n" +
        sdp("192.0.2.2", {"m=audio 4000 RTP/AVP 0"}));
    EXPECT_EQ(sipua_sdp_usable_media(empty), -1);
    core_message_free(empty);
    EXPECT_EQ(sipua_sdp_usable_media(nullptr), -1);
}

TEST_F(SdpNegotiate, UsableMediaUnderVoiceEncryptType1) {
    phone().voice_encrypt_type = 1;
    const std::string plain = sdp("192.0.2.2", {"m=audio 4000 RTP/AVP 0"});
    const std::string plain_crypto = sdp("192.0.2.2", {"m=audio 4000 RTP/AVP 0", "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:K"});
    const std::string secure = sdp("192.0.2.2", {"m=audio 4000 RTP/SAVP 0"});
    const std::string both = sdp("192.0.2.2", {"m=audio 4000 RTP/SAVP 0", "m=audio 4002 RTP/AVP 0"});
    // With srtp 1, plain RTP/AVP is usable only if it carries a crypto line, and no longer once
    // srtp_offer is 1 too. RTP/SAVP needs srtp 1 or 2. With both streams present the result is 1,
    // not 2, since it is a flag for audio and not a count.
    const struct {
        const std::string* body;
        int srtp;
        int srtp_offer;
        int expected;
    } cases[] = {
        {&plain, 1, 0, 0},        {&plain, 0, 0, 1}, {&plain_crypto, 1, 0, 1}, {&secure, 0, 0, 0},
        {&secure, 1, 0, 1},       {&secure, 2, 0, 1}, {&both, 0, 1, 1},        {&both, 1, 1, 1},
        {&plain_crypto, 1, 1, 0},
    };
    for (const auto& c : cases) {
        line_->srtp_encryption = c.srtp;
        line_->srtp_offer = c.srtp_offer;
        core_message_t* message = support::parse_sip(sdptest::invite_with(*c.body));
        EXPECT_EQ(sipua_sdp_usable_media(message), c.expected) << *c.body << " srtp " << c.srtp << " offer " << c.srtp_offer;
        core_message_free(message);
    }
}

TEST_F(SdpNegotiate, PayloadReaders) {
    sdp_message_t* s = parse(sdp("192.0.2.2", {"m=audio 4000 RTP/AVP 0 97 99 100 111", "a=rtpmap:97 iLBC/8000",
                                               "a=fmtp:97 mode=30", "a=rtpmap:99 telephone-event/48000",
                                               "a=rtpmap:100 telephone-event/8000", "a=fmtp:100 0-15/x",
                                               "a=rtpmap:111 averyveryverylongname/8000"}));
    // G7221 at 112 is known only to the account and missing from the text, which separates the two
    // sources of a name below.
    set_codecs({{"PCMU", 0}, {"G7221", 112}});
    char name[SIPUA_SDP_NAME_SIZE];
    char params[SIPUA_SDP_PARAMS_SIZE];
    EXPECT_EQ(sipua_sdp_rtpmap_name(s, 0, 97, name), 0);
    EXPECT_STREQ(name, "iLBC");
    EXPECT_EQ(sipua_sdp_rtpmap_name(s, 0, 0, name), 0);
    EXPECT_STREQ(name, "PCMU");
    EXPECT_EQ(sipua_sdp_rtpmap_name(s, 0, 111, name), 0);
    EXPECT_STREQ(name, "averyveryverylo");  // 15 characters
    // The payload isn't in the stream, hence -1, but the name is still filled from the account's
    // list. A caller must look at the return value, not at whether the name is empty.
    EXPECT_EQ(sipua_sdp_rtpmap_name(s, 0, 112, name), -1);
    EXPECT_STREQ(name, "G7221");
    // Known to neither side: the name is emptied, so the result of the previous read can't linger
    // in the buffer.
    EXPECT_EQ(sipua_sdp_rtpmap_name(s, 0, 120, name), -1);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(sipua_sdp_fmtp_params(s, 0, 97, params), 0);
    EXPECT_STREQ(params, "mode=30");
    // As in the negotiation, the text is cut at the slash: "0-15/x" gives "0-15".
    EXPECT_EQ(sipua_sdp_fmtp_params(s, 0, 100, params), 0);
    EXPECT_STREQ(params, "0-15");
    EXPECT_EQ(sipua_sdp_fmtp_params(s, 0, 0, params), -1);
    // Of several telephone-event payloads the 8 kHz one serves narrowband audio.
    EXPECT_EQ(sipua_sdp_telephone_event_pt(s), 100);
    sdp_message_free(s);
    EXPECT_EQ(sipua_sdp_telephone_event_pt(nullptr), 0);
}

}  // namespace
