// Offers of the account: session lines, origin, hold forms, codecs, telephone-event, SRTP keys,
// re-offers after an answer, preconditions, directions and the body of a request.
#include <gtest/gtest.h>

#include <netinet/in.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "msg/body.h"
#include "msg/media_type.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/sdp.h"
#include "msg/util.h"
#include "sdp_fixture.h"
#include "stack/api/ecore_sdp.h"
#include "stack/auth/ecore_auth.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_util.h"
#include "ua/sdp/sipua_sdp_api.h"

namespace {

using sdptest::lines_of;

// Builds offers and answers from the account's codec list and the account, phone and call
// settings, and compares the text line by line. Much of the outcome depends on what the call
// remembers: its session id and version, the saved offer and answer, the negotiated SRTP option
// and the precondition state. Building an offer changes some of that, so the order of the calls
// inside a test matters, and even an offer whose text is ignored raises the version. Where two
// streams have to be told apart, the text is parsed back instead of being searched by line.
class SdpOffer : public sdptest::SdpTest {};
// A suite of its own, which can be selected apart from SdpOffer. Its test expects absolute ids
// from 20000 on, while the origin test in SdpOffer compares ids only with each other.
class SdpOrigin : public sdptest::SdpTest {};

// Returns the values of the attributes with this field name, in order. The comparison includes the
// colon, so "crypto" finds "crypto:1 AES..." and returns "1 AES...", but matches neither a longer
// name nor an attribute without a value, such as "sendrecv".
std::vector<std::string> with_field(const std::vector<std::string>& attributes, const std::string& field) {
    std::vector<std::string> found;
    for (const std::string& a : attributes)
        if (a.compare(0, field.size() + 1, field + ":") == 0) found.push_back(a.substr(field.size() + 1));
    return found;
}

// The decoded length of the inline key of a crypto value.
int key_bytes(const std::string& crypto) {
    const size_t at = crypto.find("inline:");
    if (at == std::string::npos) return -1;
    // The key starts 7 characters after the match, the length of "inline:", and ends at the next
    // '|' or at the end of the text. "inline:KEY|2^31|1:1" gives "KEY".
    const std::string key = crypto.substr(at + 7, crypto.find('|', at) == std::string::npos ? std::string::npos
                                                                                            : crypto.find('|', at) - at - 7);
    // 40 base64 characters without padding are 30 bytes, the 16-byte key and 14-byte salt of these
    // suites.
    EXPECT_EQ(key.size(), 40u) << crypto;
    int length = 0;
    char* bytes = ecore_base64_decode(key.c_str(), static_cast<int>(key.size()), &length);
    core_util_free(bytes);
    return length - 1;  // without the added NUL
}

TEST_F(SdpOffer, ExampleAccountOffersOneAudioStream) {
    // The list order is the order of preference: G729 comes first, so the m= line starts with 18.
    set_codecs({{"G729", 18}, {"PCMU", 0}});
    phone().vad = 0;
    line_->ptime = 20;
    const std::string text = offer();
    EXPECT_EQ(lines_of(text, 's'), std::vector<std::string>{"SDP data"});
    EXPECT_EQ(lines_of(text, 't'), std::vector<std::string>{"0 0"});
    EXPECT_EQ(lines_of(text, 'v'), std::vector<std::string>{"0"});
    EXPECT_EQ(lines_of(text, 'c'), std::vector<std::string>{"IN IP4 192.0.2.10"});
    EXPECT_TRUE(lines_of(text, 'b').empty());
    EXPECT_EQ(lines_of(text, 'm'), std::vector<std::string>{"audio 11780 RTP/AVP 18 0 101"});
    // The whole sequence is compared, so the order counts too: fmtp comes before rtpmap for
    // telephone-event, and the direction closes the stream. annexb=no follows from vad 0 and
    // ptime:20 from the account.
    const std::vector<std::string> expected = {"rtpmap:18 G729/8000",     "fmtp:18 annexb=no",
                                               "rtpmap:0 PCMU/8000",      "fmtp:101 0-15",
                                               "rtpmap:101 telephone-event/8000", "ptime:20",
                                               "sendrecv"};
    EXPECT_EQ(lines_of(text, 'a'), expected);
}

TEST_F(SdpOffer, CodecLinesCarryParametersAndVadSwitches) {
    // The last value 1 marks H264 as video, which puts it into an m= line of its own with the
    // video port.
    set_codecs({{"G729", 18}, {"PCMA", 8}, {"iLBC", 97, "mode=30"}, {"H264", 99, "profile-level-id=42801F", 1}});
    phone().vad = 1;
    // This account switch adds the vad parameter to PCMA, whereas annexb of G729 follows the
    // phone-wide vad.
    line_->pcma_neg_vad = 1;
    const std::string text = offer();
    EXPECT_EQ(lines_of(text, 'm'),
              (std::vector<std::string>{"audio 11780 RTP/AVP 18 8 97 101", "video 11782 RTP/AVP 99"}));
    const std::vector<std::string> a = lines_of(text, 'a');
    for (const char* line : {"fmtp:18 annexb=yes", "fmtp:8 vad=yes", "rtpmap:97 iLBC/8000", "fmtp:97 mode=30",
                             "rtpmap:99 H264/90000", "fmtp:99 profile-level-id=42801F"})
        EXPECT_NE(std::find(a.begin(), a.end(), line), a.end()) << line;
}

TEST_F(SdpOffer, DisabledCodecsOfferTheFirstAudioCodecWhichStaysEnabled) {
    set_codecs({{"PCMA", 8}, {"PCMU", 0}});
    // With every codec off, the offer would have no voice payload at all.
    for (sipua_codec_entry_t* entry : entries_) entry->enabled = 0;
    EXPECT_EQ(lines_of(offer(), 'm')[0], "audio 11780 RTP/AVP 8 101");
    // Building the offer writes to the account's list: the first entry is switched back on and
    // stays on, the second is left alone.
    EXPECT_EQ(entries_[0]->enabled, 1);
    EXPECT_EQ(entries_[1]->enabled, 0);
}

TEST_F(SdpOrigin, FirstCallOfTheProcessStartsAt20000) {
    EXPECT_EQ(lines_of(offer(), 'o'), std::vector<std::string>{"- 20000 20000 IN IP4 192.0.2.10"});
    // A repeated offer of the same call raises only the version.
    EXPECT_EQ(lines_of(offer(), 'o'), std::vector<std::string>{"- 20000 20001 IN IP4 192.0.2.10"});
    new_call(102);
    // A new call takes the next id, 20001, and its version starts from that id, independent of the
    // version the first call has reached.
    EXPECT_EQ(lines_of(offer(0, 102), 'o'), std::vector<std::string>{"- 20001 20001 IN IP4 192.0.2.10"});
}

TEST_F(SdpOffer, OriginKeepsTheIdAndRaisesTheVersion) {
    offer();
    const uint32_t id = call()->sdp_session_id;
    EXPECT_EQ(call()->sdp_session_version, id);
    offer();
    EXPECT_EQ(call()->sdp_session_id, id);
    EXPECT_EQ(call()->sdp_session_version, id + 1);
    new_call(102);
    offer(0, 102);
    // The first call made two offers but used up one id: ids are given out per call, not per
    // offer.
    EXPECT_EQ(sipua_call_get_ext(102)->sdp_session_id, id + 1);
}

TEST_F(SdpOffer, HoldConnectionAddress) {
    const struct {
        int direction;
        int rfc2543;
        bool answer;
        const char* address;
    } cases[] = {
        {3, 0, false, "0.0.0.0"},     {3, 1, false, "192.0.2.10"}, {1, 1, false, "0.0.0.0"},
        {1, 0, false, "192.0.2.10"},  {3, 0, true, "0.0.0.0"},     {3, 1, true, "192.0.2.10"},
        {1, 1, true, "192.0.2.10"},   {0, 1, false, "192.0.2.10"},
    };
    const char* directions[] = {"sendrecv", "sendonly", "recvonly", "inactive"};
    for (const auto& c : cases) {
        phone().rfc2543_hold = c.rfc2543;
        std::string text;
        if (c.answer) {
            text = answer(sdptest::crlf({"v=0", "o=- 1 1 IN IP4 192.0.2.2", "s=-", "c=IN IP4 192.0.2.2", "t=0 0",
                                         "m=audio 4000 RTP/AVP 0", std::string("a=") + directions[c.direction]}));
        } else {
            text = offer(c.direction);
            EXPECT_EQ(lines_of(text, 'a').back(), directions[c.direction]);
        }
        EXPECT_EQ(lines_of(text, 'c'), std::vector<std::string>{std::string("IN IP4 ") + c.address})
            << c.direction << " rfc2543 " << c.rfc2543 << " answer " << c.answer;
    }
}

TEST_F(SdpOffer, Ipv6AccountWritesIp6Lines) {
    line_->address_family = AF_INET6;
    sipua_util_set_local_ip(AF_INET6, "2001:db8::10");
    const std::string text = offer();
    // Only the part from " IN " on is compared, because the id and version before it depend on the
    // offers made earlier.
    EXPECT_EQ(lines_of(text, 'o')[0].substr(lines_of(text, 'o')[0].find(" IN ")), " IN IP6 2001:db8::10");
    EXPECT_EQ(lines_of(text, 'c'), std::vector<std::string>{"IN IP6 2001:db8::10"});
    EXPECT_EQ(lines_of(offer(3), 'c'), std::vector<std::string>{"IN IP6 ::"});
    // The fixture is an offer by name but serves as the peer's answer here.
    save_pair(text, sdptest::fixture("linphone_offer.sdp"));
    ASSERT_EQ(sipua_call_negotiate_media(kCall, SIPUA_NEGOTIATE_AS_OFFERER), 0);
    EXPECT_STREQ(call()->media.szLocalIP, "::");
    EXPECT_STREQ(call()->media.szAudioRemoteIP, "fd00::2");
    sipua_util_set_local_ip(AF_INET6, nullptr);
}

TEST_F(SdpOffer, SrtpOptionalOffersSecureThenPlainStream) {
    line_->srtp_encryption = 2;
    line_->srtp_offer = 1;
    const std::string text = offer();
    // Both streams name the same port, since the peer is to take one of them: the secure one comes
    // first, the plain one is the fallback.
    EXPECT_EQ(lines_of(text, 'm'), (std::vector<std::string>{"audio 11780 RTP/SAVP 0 8 101", "audio 11780 RTP/AVP 0 8 101"}));
    // A search by line would mix the attributes of the two streams, so the text is parsed and the
    // crypto lines are gathered by stream position.
    sdp_message_t* sdp = parse(text);
    std::vector<std::string> crypto[2];
    for (int position = 0; position < 2; ++position)
        for (int i = 0; sdp_message_get_attribute(sdp, position, i) != nullptr; ++i)
            if (std::string(sdp_message_get_attribute_field(sdp, position, i)) == "crypto")
                crypto[position].push_back(sdp_message_get_attribute_value(sdp, position, i));
    sdp_message_free(sdp);
    ASSERT_EQ(crypto[0].size(), 3u);
    EXPECT_TRUE(crypto[1].empty());
    const char* suites[] = {"AES_CM_128_HMAC_SHA1_80", "AES_CM_128_HMAC_SHA1_32", "F8_128_HMAC_SHA1_80"};
    std::set<std::string> keys;
    for (int tag = 0; tag < 3; ++tag) {
        // Tags count from 1, so index 0 must read "1 AES_CM_128_HMAC_SHA1_80".
        EXPECT_EQ(crypto[0][tag].substr(0, crypto[0][tag].find(" inline:")), std::to_string(tag + 1) + " " + suites[tag]);
        EXPECT_EQ(key_bytes(crypto[0][tag]), 30);
        keys.insert(crypto[0][tag].substr(crypto[0][tag].find("inline:")));
    }
    // A set drops duplicates, so three entries prove that no two suites share a key.
    EXPECT_EQ(keys.size(), 3u);
    // Key material must not reach the log.
    EXPECT_FALSE(support::log_contains("inline:"));
}

TEST_F(SdpOffer, SrtpKeyForms) {
    line_->srtp_encryption = 1;
    phone().voice_encrypt_type = 1;
    line_->server_type = 1;
    std::vector<std::string> crypto = with_field(lines_of(offer(), 'a'), "crypto");
    ASSERT_EQ(crypto.size(), 1u);
    // 33 is the length of the expected start, up to and including "inline:"; the key after it is
    // random and checked only for its length.
    EXPECT_EQ(crypto[0].compare(0, 33, "1 AES_CM_128_HMAC_SHA1_80 inline:"), 0) << crypto[0];
    // With these settings a single line is offered instead of three, and its key is followed by a
    // lifetime and an identifier, 9 characters in all.
    EXPECT_EQ(crypto[0].substr(crypto[0].size() - 9), "|2^31|1:1");
    EXPECT_EQ(key_bytes(crypto[0]), 30);
    EXPECT_EQ(lines_of(offer(), 'm')[0], "audio 11780 RTP/SAVP 0 8 101");

    // A negotiated option is offered again under tag 1.
    sipua_media_set_text(call()->media.szAudioSRTPEncodeOption, "2 AES_CM_128_HMAC_SHA1_32 inline:KEYKEY|2^20");
    // Only the tag changes from 2 to 1. Suite, key and lifetime are taken over as they stand, so
    // no new key is made for the re-offer.
    crypto = with_field(lines_of(offer(), 'a'), "crypto");
    EXPECT_EQ(crypto, std::vector<std::string>{"1 AES_CM_128_HMAC_SHA1_32 inline:KEYKEY|2^20"});
}

TEST_F(SdpOffer, FailingRandomSourceLeavesTheCryptoLinesOut) {
    line_->srtp_encryption = 1;
    // Returning 0 reports that no random bytes were delivered.
    sipua_sdp_hooks()->random_bytes = [](unsigned char*, int) { return 0; };
    const std::string text = offer();
    // The offer is still built, but without keys rather than with predictable ones.
    EXPECT_TRUE(with_field(lines_of(text, 'a'), "crypto").empty());
    EXPECT_TRUE(support::log_contains("no strong random key"));
}

TEST_F(SdpOffer, SrtpOptionalWithoutSrtpOfferFollowsTheEarlierAnswer) {
    line_->srtp_encryption = 2;
    // With srtp_encryption 2 and no srtp_offer there is one plain stream, not the secure and plain
    // pair.
    EXPECT_EQ(lines_of(offer(), 'm')[0], "audio 11780 RTP/AVP 0 8 101");
    EXPECT_EQ(with_field(lines_of(offer(), 'a'), "crypto").size(), 3u);  // keys also on a plain stream
    save_pair(offer(), sdptest::crlf({"v=0", "o=- 1 1 IN IP4 192.0.2.2", "s=-", "c=IN IP4 192.0.2.2", "t=0 0",
                                      "m=audio 4000 RTP/SAVP 0",
                                      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz"}));
    // The saved answer used RTP/SAVP, so the next offer switches to it although no setting has
    // changed.
    EXPECT_EQ(lines_of(offer(), 'm')[0], "audio 11780 RTP/SAVP 0 8 101");
}

TEST_F(SdpOffer, ReofferKeepsRejectedVideoInPlace) {
    set_codecs({{"PCMU", 0}, {"H264", 99, "", 1}});
    save_pair(sdptest::fixture("rfc3264_offer.sdp"), sdptest::fixture("rfc3264_answer.sdp"));
    call()->video = 0;  // the answer rejected video, so the media record turned it off
    const std::string text = offer();
    // A re-offer may not drop an m= line, as later streams are matched by position. The refused
    // video therefore stays with port 0 and its earlier payload 32, not the account's 99.
    EXPECT_EQ(lines_of(text, 'm'), (std::vector<std::string>{"audio 11780 RTP/AVP 0 101", "video 0 RTP/AVP 32"}));
    EXPECT_EQ(lines_of(text, 'a').back(), "rtpmap:32 MPV/90000");
    // With video switched on again the stream is offered anew at its position.
    call()->video = 1;
    EXPECT_EQ(lines_of(offer(), 'm'), (std::vector<std::string>{"audio 11780 RTP/AVP 0 101", "video 11782 RTP/AVP 99"}));
}

TEST_F(SdpOffer, ReofferAppendsVideoWhenTheEarlierAnswerHadNone) {
    set_codecs({{"PCMU", 0}, {"H264", 99, "", 1}});
    // The first offer contained video, but the saved answer has no stream at that position.
    save_pair(offer(), sdptest::fixture("rfc3264_hold.sdp"));
    line_->srtp_encryption = 1;
    // Video is added after the audio. SRTP turns only the audio stream into RTP/SAVP; the video
    // stream stays RTP/AVP.
    EXPECT_EQ(lines_of(offer(), 'm'),
              (std::vector<std::string>{"audio 11780 RTP/SAVP 0 101", "video 11782 RTP/AVP 99"}));
}

TEST_F(SdpOffer, InbandAndInfoDtmfOfferNoTelephoneEvent) {
    for (int mode : {0, 2}) {
        line_->dtmf.inband_transfer = mode;
        // Both modes write the same log line, so without clearing it the second pass could be
        // satisfied by the first one's entry.
        support::clear_log();
        const std::string text = offer();
        EXPECT_EQ(lines_of(text, 'm')[0], "audio 11780 RTP/AVP 0 8");
        EXPECT_TRUE(support::log_contains("] use inband DTMF\n"));
    }
    line_->dtmf.inband_transfer = 1;
    call()->dtmf_payload = 96;
    // The payload number remembered by the call replaces the usual 101.
    EXPECT_EQ(lines_of(offer(), 'm')[0], "audio 11780 RTP/AVP 0 8 96");
}

TEST_F(SdpOffer, Preconditions) {
    line_->precondition = 1;
    const std::vector<std::string> first = {"curr:qos local none", "curr:qos remote none",
                                            "des:qos mandatory local sendrecv", "des:qos mandatory remote sendrecv"};
    const std::vector<std::string> later = {"curr:qos local sendrecv", "curr:qos remote sendrecv",
                                            "des:qos mandatory local sendrecv", "des:qos mandatory remote sendrecv"};
    // Takes the last n attributes, where the qos lines are expected. The minimum keeps the start
    // inside the list if there are fewer.
    const auto tail = [](const std::string& text, size_t n) {
        const std::vector<std::string> a = lines_of(text, 'a');
        return std::vector<std::string>(a.end() - static_cast<long>(std::min(n, a.size())), a.end());
    };
    EXPECT_EQ(tail(offer(), 4), first);
    // The first offer moves the state from 0 to 1, which is why the next one already reports
    // sendrecv.
    EXPECT_EQ(call()->precondition_state, 1);
    // From each of these states an offer writes the later form and ends in state 4.
    for (int state : {1, 2, 4}) {
        call()->precondition_state = state;
        EXPECT_EQ(tail(offer(), 4), later);
        EXPECT_EQ(call()->precondition_state, 4);
    }
    // An answer to an offer with current status lines confirms the remote side.
    call()->precondition_state = 0;
    call()->precondition_pending = 1;
    std::vector<std::string> confirmed = first;
    confirmed.push_back("conf:qos remote sendrecv");
    // Five lines are compared because the answer adds the conf line after the four of a first
    // offer.
    EXPECT_EQ(tail(answer(sdptest::crlf({"v=0", "o=- 1 1 IN IP4 192.0.2.2", "s=-", "c=IN IP4 192.0.2.2", "t=0 0",
                                         "m=audio 4000 RTP/AVP 0", "a=curr:qos local none", "a=curr:qos remote none",
                                         "a=des:qos mandatory local sendrecv"})),
                   5),
              confirmed);
    EXPECT_EQ(call()->precondition_state, 2);
    line_->precondition = 0;
    call()->precondition_state = 0;
    const std::string plain = offer();
    EXPECT_EQ(plain.find("qos"), std::string::npos);
    // With preconditions off, building an offer leaves the state alone.
    EXPECT_EQ(call()->precondition_state, 0);
}

TEST_F(SdpOffer, DirectionsAreReadAndReplacedInTheFirstStreamInUse) {
    sdp_message_t* sdp = parse(sdptest::crlf({"v=0", "o=- 1 1 IN IP4 192.0.2.2", "s=-", "c=IN IP4 192.0.2.2",
                                              "t=0 0", "a=recvonly", "m=audio 0 RTP/AVP 0", "a=inactive",
                                              "m=audio 4000 RTP/AVP 0", "a=fmtp:0 x", "a=sendonly", "a=recvonly",
                                              "a=sendonly"}));
    // The first audio stream has port 0 and is passed over. In the second the last direction line
    // counts, sendonly, hence 1.
    EXPECT_EQ(sipua_sdp_get_direction(sdp, 0), 1);
    // There is no video stream, and the session's recvonly isn't used in its place: the result is
    // 0, sendrecv.
    EXPECT_EQ(sipua_sdp_get_direction(sdp, 1), 0);
    EXPECT_EQ(sipua_sdp_find_media(sdp, 0), 1);
    EXPECT_EQ(sipua_sdp_find_media(sdp, 1), -1);
    sipua_sdp_set_direction(sdp, 0, 3);  // the last one named sendonly: both sendonly lines go
    char* text = nullptr;
    sdp_message_to_str(sdp, &text);
    const std::vector<std::string> a = lines_of(text, 'a');
    // The recvonly between the two removed lines stays, and the new direction goes to the end. The
    // session's line and the unused stream's inactive are untouched.
    EXPECT_EQ(a, (std::vector<std::string>{"recvonly", "inactive", "fmtp:0 x", "recvonly", "inactive"}));
    core_util_free(text);
    sipua_sdp_set_direction(sdp, 1, 1);  // no video: the session level
    EXPECT_STREQ(sdp_message_get_attribute_field(sdp, -1, 0), "sendonly");
    // The session's recvonly was replaced, not joined by a second direction.
    EXPECT_EQ(sdp_message_get_attribute(sdp, -1, 1), nullptr);
    sdp_message_free(sdp);
}

TEST_F(SdpOffer, AttachWritesTheBodyAndItsType) {
    // The request has neither body nor Content-Length yet, like one still being built.
    core_message_t* request = support::parse_sip(sdptest::invite_with("", "", false));
    EXPECT_EQ(sipua_sdp_msg_has_sdp(request), 0);
    // Direction 1 offers sendonly, which the answer further down has to mirror.
    sipua_sdp_attach(kCall, 1, request);
    EXPECT_EQ(sipua_sdp_msg_has_sdp(request), 1);
    EXPECT_EQ(sipua_sdp_usable_media(request), 1);
    char* type = nullptr;
    core_content_type_to_str(core_message_get_content_type(request), &type);
    EXPECT_STREQ(type, "application/sdp");
    core_util_free(type);
    // Answering the saved offer in a response.
    sipua_call_save_offer(kCall, request);
    // The helper writes an INVITE here too; only the body attached to it is looked at.
    core_message_t* response = support::parse_sip(sdptest::invite_with("", "", false));
    sipua_sdp_attach_answer(kCall, response);
    sdp_message_t* sdp = ecore_get_sdp_info(response);
    ASSERT_NE(sdp, nullptr);
    EXPECT_EQ(sipua_sdp_get_direction(sdp, 0), 2);  // sendonly answered recvonly
    sdp_message_free(sdp);
    core_message_free(response);
    core_message_free(request);
}

TEST_F(SdpOffer, BuildWithoutAccountFails) {
    // Without an account there are no codecs or settings to build from, so the result is null and
    // the log names the cause.
    EXPECT_EQ(sipua_sdp_build(kCall, nullptr, nullptr, 0), nullptr);
    EXPECT_TRUE(support::log_contains("] sc cfg null\n"));
}

}  // namespace
