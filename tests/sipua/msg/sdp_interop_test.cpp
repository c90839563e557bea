// Descriptions as the RFCs and common SIP phones write them: they parse into the expected fields
// and are written back unchanged.
#include <gtest/gtest.h>

#include <string>

#include "msg/sdp.h"
#include "sdp_test_helpers.h"

namespace {

using sdptest::crlf;

// Adds nothing to the base fixture and only gives these tests a suite name of their own. Unlike a
// fixture with a ready record, it leaves each test to parse the description it needs.
class SdpInteropTest : public sdptest::SdpTest {};

// RFC 4566, section 5.
const std::string kRfc4566 = crlf({"v=0", "o=jdoe 2890844526 2890842807 IN IP4 10.47.16.5", "s=SDP Seminar",
                                   "i=A Seminar on the session description protocol",
                                   "u=http://www.example.com/seminars/sdp.pdf", "e=j.doe@example.com (Jane Doe)",
                                   "c=IN IP4 224.2.17.12/127", "t=2873397496 2873404696", "a=recvonly",
                                   "m=audio 49170 RTP/AVP 0", "m=video 51372 RTP/AVP 99",
                                   "a=rtpmap:99 h263-1998/90000"});

// RFC 3264, section 10.1, offer and answer. The RFC writes an empty "s=" line, which the SDP
// grammar does not allow (a session name has at least one character); "s=-" stands in for it.
const std::string kRfc3264Offer = crlf(
    {"v=0", "o=alice 2890844526 2890844526 IN IP4 host.atlanta.example.com", "s=-",
     "c=IN IP4 host.atlanta.example.com", "t=0 0", "m=audio 49170 RTP/AVP 0 8 97", "a=rtpmap:0 PCMU/8000",
     "a=rtpmap:8 PCMA/8000", "a=rtpmap:97 iLBC/8000", "m=video 51372 RTP/AVP 31 32", "a=rtpmap:31 H261/90000",
     "a=rtpmap:32 MPV/90000"});
// Answers the offer above media by media, in the same order: audio keeps only format 0 of 0, 8 and
// 97, and video only 32 of 31 and 32. Each media therefore has a single rtpmap line.
const std::string kRfc3264Answer =
    crlf({"v=0", "o=bob 2808844564 2808844564 IN IP4 host.biloxi.example.com", "s=-",
          "c=IN IP4 host.biloxi.example.com", "t=0 0", "m=audio 49174 RTP/AVP 0", "a=rtpmap:0 PCMU/8000",
          "m=video 49170 RTP/AVP 32", "a=rtpmap:32 MPV/90000"});
// RFC 3264, section 10.2: a second offer that puts the video on hold and drops a stream.
const std::string kRfc3264Update =
    crlf({"v=0", "o=bob 2808844564 2808844565 IN IP4 host.biloxi.example.com", "s=-",
          "c=IN IP4 host.biloxi.example.com", "t=0 0", "m=audio 49178 RTP/AVP 0", "a=rtpmap:0 PCMU/8000",
          "m=video 0 RTP/AVP 32", "a=rtpmap:32 MPV/90000", "m=audio 0 RTP/AVP 0"});

// SRTP (RFC 4568), preconditions (RFC 3312) and telephone events (RFC 4733) in one media.
const std::string kSecureWithPreconditions =
    crlf({"v=0", "o=- 25678 753849 IN IP4 192.0.2.1", "s=-", "c=IN IP4 192.0.2.1", "t=0 0",
          "m=audio 49170 RTP/SAVP 0 101",
          "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR|2^20|1:4",
          "a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj|2^20|1:32 "
          "FEC_ORDER=FEC_SRTP",
          "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-15", "a=curr:qos local none", "a=curr:qos remote none",
          "a=des:qos mandatory local sendrecv", "a=des:qos mandatory remote sendrecv"});

// Offers captured on the loopback from baresip 1.0.0 and linphonec 5.1.65, plain and with SRTP
// (the media addresses are those of the capturing host).
const std::string kBaresipOffer = crlf({"v=0",
     "o=- 1868982870 64552093 IN IP4 192.0.2.2",
     "s=-",
     "c=IN IP4 192.0.2.2",
     "t=0 0",
     "a=tool:baresip 1.0.0",
     "m=audio 17750 RTP/AVP 0 8 9 96 101",
     "a=rtpmap:0 PCMU/8000",
     "a=rtpmap:8 PCMA/8000",
     "a=rtpmap:9 G722/8000",
     "a=rtpmap:96 opus/48000/2",
     "a=fmtp:96 stereo=1;sprop-stereo=1",
     "a=rtpmap:101 telephone-event/8000",
     "a=fmtp:101 0-15",
     "a=sendrecv",
     "a=label:1",
     "a=rtcp-rsize",
     "a=ssrc:3085245684 cname:sip:alice@127.0.0.1",
     "a=minptime:20",
     "a=ptime:20"});
// Differs from the plain offer in the RTP/SAVP profile and in the crypto line between ssrc and
// minptime, besides the port and the identifiers. That line moves minptime from attribute position
// 11 to 12.
const std::string kBaresipSrtpOffer = crlf({"v=0",
     "o=- 3566814958 760493663 IN IP4 192.0.2.2",
     "s=-",
     "c=IN IP4 192.0.2.2",
     "t=0 0",
     "a=tool:baresip 1.0.0",
     "m=audio 20634 RTP/SAVP 0 8 9 96 101",
     "a=rtpmap:0 PCMU/8000",
     "a=rtpmap:8 PCMA/8000",
     "a=rtpmap:9 G722/8000",
     "a=rtpmap:96 opus/48000/2",
     "a=fmtp:96 stereo=1;sprop-stereo=1",
     "a=rtpmap:101 telephone-event/8000",
     "a=fmtp:101 0-15",
     "a=sendrecv",
     "a=label:1",
     "a=rtcp-rsize",
     "a=ssrc:4264210459 cname:sip:alice@127.0.0.1",
     "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:SVptKouLXuck/WdYhkw5Za0hAnfwpQhcbCqIEcF1",
     "a=minptime:20",
     "a=ptime:20"});
// Covers forms that the RFC examples here lack: IPv6 addresses, whose colons must not be taken for
// separators, and attribute values starting with '*'. Formats 0 and 8 have no rtpmap line and 18
// has only an fmtp line; the writer must not fill these in.
const std::string kLinphoneOffer = crlf({"v=0",
     "o=linphone 216 1182 IN IP6 fd00::2",
     "s=Talk",
     "c=IN IP6 fd00::2",
     "t=0 0",
     "a=rtcp-xr:rcvr-rtt=all:10000 stat-summary=loss,dup,jitt,TTL voip-metrics",
     "m=audio 7078 RTP/AVP 96 97 98 0 8 18 99 100 101",
     "a=rtpmap:96 opus/48000/2",
     "a=fmtp:96 useinbandfec=1",
     "a=rtpmap:97 speex/16000",
     "a=fmtp:97 vbr=on",
     "a=rtpmap:98 speex/8000",
     "a=fmtp:98 vbr=on",
     "a=fmtp:18 annexb=yes",
     "a=rtpmap:99 telephone-event/48000",
     "a=rtpmap:100 telephone-event/16000",
     "a=rtpmap:101 telephone-event/8000",
     "a=rtcp-fb:* trr-int 5000",
     "a=rtcp-fb:* ccm tmmbr"});
// Offers four crypto lines, at attribute positions 10 to 13 of the media. The two longer keys end
// in "==", which has to survive as part of the value.
const std::string kLinphoneSrtpOffer = crlf({"v=0",
     "o=linphone 2654 3785 IN IP6 fd00::2",
     "s=Talk",
     "c=IN IP6 fd00::2",
     "t=0 0",
     "a=rtcp-xr:rcvr-rtt=all:10000 stat-summary=loss,dup,jitt,TTL voip-metrics",
     "m=audio 7078 RTP/SAVP 96 97 98 0 8 18 99 100 101",
     "a=rtpmap:96 opus/48000/2",
     "a=fmtp:96 useinbandfec=1",
     "a=rtpmap:97 speex/16000",
     "a=fmtp:97 vbr=on",
     "a=rtpmap:98 speex/8000",
     "a=fmtp:98 vbr=on",
     "a=fmtp:18 annexb=yes",
     "a=rtpmap:99 telephone-event/48000",
     "a=rtpmap:100 telephone-event/16000",
     "a=rtpmap:101 telephone-event/8000",
     "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:GXL4K1X+VNvF3Fjft9Ba9WCdXjDmZzpAN1SPgEa9",
     "a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:yP4kTSmWtk/GnOOdHI7urnORAeNlyha7vlG6x/qJ",
     "a=crypto:3 AES_256_CM_HMAC_SHA1_80 inline:8oT+JB5j9Y47uyYAAYtqw/JmpQ8wJG8UCYsP8/TLj6/BpWPm9WBTXWUc/Tj2fQ==",
     "a=crypto:4 AES_256_CM_HMAC_SHA1_32 inline:CnsLz6wuhTGeYgEQjQYt+zRTYE4SKdO2MlB0mC5rrEhPrvod79KQqFgcBohQ4w==",
     "a=rtcp-fb:* trr-int 5000",
     "a=rtcp-fb:* ccm tmmbr"});

// The parameter is a pointer, so the long descriptions are not copied into the test registry. The
// strings have static storage and are read only in the test body, after they have been
// initialised.
class SdpRoundTripTest : public sdptest::SdpTest, public ::testing::WithParamInterface<const std::string*> {};

// Equality is byte for byte, so line order, CRLF endings and attributes the parser gives no
// special meaning must all be kept.
TEST_P(SdpRoundTripTest, ParsesAndIsWrittenBackUnchanged) {
    ASSERT_EQ(0, parse(*GetParam()));
    EXPECT_EQ(*GetParam(), text());
    // A valid description must also pass silently: a logged complaint fails the test even when the
    // result is right.
    EXPECT_TRUE(support::logged_lines().empty());
}

// A new description has to be listed here to be checked. Without a name generator GoogleTest
// numbers the instances by position, 0 to 8, so appending at the end keeps the existing test names
// stable.
INSTANTIATE_TEST_SUITE_P(Descriptions, SdpRoundTripTest,
                         ::testing::Values(&kRfc4566, &kRfc3264Offer, &kRfc3264Answer, &kRfc3264Update,
                                           &kSecureWithPreconditions, &kBaresipOffer, &kBaresipSrtpOffer,
                                           &kLinphoneOffer, &kLinphoneSrtpOffer));

// A round trip alone would pass if a line were kept whole but split wrongly, so this test looks at
// the separate fields. Index -1 reads the session part, 0 the audio and 1 the video.
TEST_F(SdpInteropTest, Rfc4566ExampleFields) {
    ASSERT_EQ(0, parse(kRfc4566));
    EXPECT_EQ("jdoe", str(sdp_message_get_origin_username(sdp)));
    EXPECT_EQ("2890842807", str(sdp_message_get_origin_session_version(sdp)));
    EXPECT_EQ("10.47.16.5", str(sdp_message_get_origin_address(sdp)));
    EXPECT_EQ("A Seminar on the session description protocol", str(sdp_message_get_info(sdp, -1)));
    EXPECT_EQ("j.doe@example.com (Jane Doe)", str(sdp_message_get_email(sdp, 0)));
    EXPECT_EQ("224.2.17.12", str(sdp_message_get_connection_address(sdp, -1, 0)));
    EXPECT_EQ("127", str(sdp_message_get_connection_ttl(sdp, -1, 0)));
    EXPECT_EQ("recvonly", str(sdp_message_get_attribute_field(sdp, -1, 0)));
    // The line "a=recvonly" stands before the first m= line and so belongs to the session. It is
    // not copied down to the audio media, which has no attribute of its own.
    EXPECT_EQ(nullptr, sdp_message_get_attribute(sdp, 0, 0));
    EXPECT_EQ("99", str(sdp_message_get_media_payload(sdp, 1, 0)));
    EXPECT_EQ("99 h263-1998/90000", str(sdp_message_get_attribute_value(sdp, 1, 0)));
}

// Positions restart at 0 in each media: format 97 is third in the audio list, and its rtpmap is
// the audio's third attribute, so both are read at position 2.
TEST_F(SdpInteropTest, Rfc3264ExampleFields) {
    ASSERT_EQ(0, parse(kRfc3264Offer));
    EXPECT_EQ("host.atlanta.example.com", str(sdp_message_get_connection_address(sdp, -1, 0)));
    EXPECT_EQ("97", str(sdp_message_get_media_payload(sdp, 0, 2)));
    EXPECT_EQ("97 iLBC/8000", str(sdp_message_get_attribute_value(sdp, 0, 2)));
    EXPECT_EQ("32", str(sdp_message_get_media_payload(sdp, 1, 1)));
    // Parsing again in the same test must start afresh. Were the update appended to the offer,
    // media 1 would still be the offer's video with port 51372 instead of 0.
    ASSERT_EQ(0, parse(kRfc3264Update));
    EXPECT_EQ("0", str(sdp_message_get_media_port(sdp, 1)));
    EXPECT_EQ("0", str(sdp_message_get_media_port(sdp, 2)));
    // The third stream is a bare m= line, so it must not pick up the rtpmap of the video before
    // it.
    EXPECT_EQ(nullptr, sdp_message_get_attribute(sdp, 2, 0));
}

// Works on a copy, since the constant is shared with the round-trip tests. Replacing the three
// characters "s=-" with "s=" leaves the line with nothing after the equals sign, and the parser
// must refuse the whole description with -1.
TEST_F(SdpInteropTest, Rfc3264VerbatimEmptySessionNameIsRefused) {
    std::string verbatim = kRfc3264Offer;
    verbatim.replace(verbatim.find("s=-"), 3, "s=");
    EXPECT_EQ(-1, parse(verbatim));
}

// Attribute positions follow the text: the crypto lines are 0 and 1, rtpmap 2, fmtp 3, curr 4 and
// 5, des 6 and 7. Format 0 has no rtpmap, which is why position 2 already describes 101.
TEST_F(SdpInteropTest, CryptoPreconditionAndTelephoneEventFields) {
    ASSERT_EQ(0, parse(kSecureWithPreconditions));
    EXPECT_EQ("RTP/SAVP", str(sdp_message_get_media_proto(sdp, 0)));
    // The crypto value keeps its further ':' and '|'.
    EXPECT_EQ("crypto", str(sdp_message_get_attribute_field(sdp, 0, 0)));
    EXPECT_EQ("1 AES_CM_128_HMAC_SHA1_80 inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR|2^20|1:4",
              str(sdp_message_get_attribute_value(sdp, 0, 0)));
    // The session parameter after the space belongs to the value as well, so the parser must not
    // stop at the blank.
    EXPECT_EQ("2 AES_CM_128_HMAC_SHA1_32 inline:NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj|2^20|1:32 FEC_ORDER=FEC_SRTP",
              str(sdp_message_get_attribute_value(sdp, 0, 1)));
    EXPECT_EQ("101 telephone-event/8000", str(sdp_message_get_attribute_value(sdp, 0, 2)));
    EXPECT_EQ("fmtp", str(sdp_message_get_attribute_field(sdp, 0, 3)));
    EXPECT_EQ("101 0-15", str(sdp_message_get_attribute_value(sdp, 0, 3)));
    EXPECT_EQ("curr", str(sdp_message_get_attribute_field(sdp, 0, 4)));
    // Name and position go together here: 4 is the local curr line and 5 the remote one, so
    // swapped lines would be noticed.
    EXPECT_EQ("qos remote none", str(sdp_message_get_attribute_value(sdp, 0, 5)));
    EXPECT_EQ("des", str(sdp_message_get_attribute_field(sdp, 0, 7)));
    EXPECT_EQ("qos mandatory remote sendrecv", str(sdp_message_get_attribute_value(sdp, 0, 7)));
}

// Picks the fields of the captured offers that are most easily split wrongly, at positions counted
// from the descriptions above.
TEST_F(SdpInteropTest, CapturedOfferFields) {
    ASSERT_EQ(0, parse(kLinphoneSrtpOffer));
    EXPECT_EQ("IP6", str(sdp_message_get_connection_addrtype(sdp, -1, 0)));
    EXPECT_EQ("fd00::2", str(sdp_message_get_connection_address(sdp, -1, 0)));
    // The address has no "/" suffix, so the TTL is null and not an empty text.
    EXPECT_EQ(nullptr, sdp_message_get_connection_ttl(sdp, -1, 0));
    EXPECT_EQ("rcvr-rtt=all:10000 stat-summary=loss,dup,jitt,TTL voip-metrics",
              str(sdp_message_get_attribute_value(sdp, -1, 0)));
    // The m= line lists nine formats, so position 8 is the last.
    EXPECT_EQ("101", str(sdp_message_get_media_payload(sdp, 0, 8)));
    // Ten rtpmap and fmtp lines take positions 0 to 9, which puts the third crypto line at 12. The
    // '/', '+' and '=' of the key must come back untouched.
    EXPECT_EQ("3 AES_256_CM_HMAC_SHA1_80 inline:8oT+JB5j9Y47uyYAAYtqw/JmpQ8wJG8UCYsP8/TLj6/BpWPm9WBTXWUc/Tj2fQ==",
              str(sdp_message_get_attribute_value(sdp, 0, 12)));
    EXPECT_EQ("* ccm tmmbr", str(sdp_message_get_attribute_value(sdp, 0, 15)));
    ASSERT_EQ(0, parse(kBaresipOffer));
    EXPECT_EQ("tool", str(sdp_message_get_attribute_field(sdp, -1, 0)));
    // Only the first colon separates name and value, so the three further colons of this ssrc line
    // stay in the value.
    EXPECT_EQ("3085245684 cname:sip:alice@127.0.0.1", str(sdp_message_get_attribute_value(sdp, 0, 10)));
}

}  // namespace
