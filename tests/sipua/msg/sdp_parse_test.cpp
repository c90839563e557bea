/*
 * Feeds session descriptions to sdp_message_parse and checks the result code, the values stored in
 * the record and, in many tests, the text the record is written back as. The fixture's parse()
 * swaps in a fresh record before each run, so a test may parse several texts in a row without
 * values carrying over. The getters then read the record, with position -1 for the session level
 * and 0 upwards for the media in order of their m= lines. A result of 0 does not mean that the
 * whole text was read: several tests show the parser stopping early and still reporting success.
 */
#include <gtest/gtest.h>

#include <string>

#include "msg/sdp.h"
#include "sdp_test_helpers.h"

namespace {

using sdptest::crlf;

class SdpParseTest : public sdptest::SdpTest {};

// The bracketed prefix is the line index padded with zeros to three characters: -1 comes out as
// -01 when a test sets no index, and 2 comes out as 002.
const char* const kMissingNameLog =
    "[-01] The \"s\" parameter is mandatory, but this packet does not contain any! - anyway, we don't mind about "
    "it.\n";

TEST_F(SdpParseTest, MissingSessionNameIsLoggedAndTolerated) {
    std::string source = crlf({"v=0", "o=- 1 1 IN IP4 10.0.0.1", "t=0 0"});
    ASSERT_EQ(0, parse(source));
    auto lines = support::logged_lines();
    // Exactly one entry is expected, so a parser that logged the missing name twice would fail
    // here too.
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(4, lines[0].module);
    EXPECT_EQ(3, lines[0].level);
    EXPECT_EQ(kMissingNameLog, lines[0].text);
    EXPECT_EQ(nullptr, sdp_message_get_session_name(sdp));
    // The writer leaves the s= line out when there is no name, which is why the text equals the
    // source instead of gaining a made-up s= line.
    EXPECT_EQ(source, text());
}

TEST_F(SdpParseTest, MissingSessionNameLogCarriesTheAccountIndex) {
    support::set_line_index(2);
    ASSERT_EQ(0, parse(crlf({"v=0", "o=- 1 1 IN IP4 10.0.0.1", "t=0 0"})));
    EXPECT_TRUE(support::log_contains("[002] The \"s\" parameter is mandatory"));
}

// The parser takes s= on either side of o=, while the writer has one fixed order. The order of the
// source is therefore lost: v, s, o, t goes in and v, o, s, t comes out. No message is logged,
// since a name was found.
TEST_F(SdpParseTest, SessionNameBeforeOriginIsWrittenAfterIt) {
    ASSERT_EQ(0, parse(crlf({"v=0", "s=early", "o=- 1 1 IN IP4 10.0.0.1", "t=0 0"})));
    EXPECT_TRUE(support::logged_lines().empty());
    EXPECT_EQ(crlf({"v=0", "o=- 1 1 IN IP4 10.0.0.1", "s=early", "t=0 0"}), text());
    // With s= on both sides of o= the later one is kept.
    ASSERT_EQ(0, parse(crlf({"v=0", "s=early", "o=- 1 1 IN IP4 10.0.0.1", "s=late", "t=0 0"})));
    EXPECT_EQ("late", str(sdp_message_get_session_name(sdp)));
}

// One row of the result table. The name becomes part of the test's name through case_name, so it
// must be unique in the table and hold only letters, digits and underscores, as GoogleTest
// requires.
struct ParseCase {
    const char* name;
    std::string text;
    int expected;
};

// Adds the parameter to the shared fixture, so each row runs with its own record and its own check
// for leaked blocks.
class SdpParseResultTest : public sdptest::SdpTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(SdpParseResultTest, GivesTheResult) { EXPECT_EQ(GetParam().expected, parse(GetParam().text)); }

// The lines up to the name, without t=. Cases append their own t= line and whatever is to stand
// before or after it; kHead by itself is the NoTime case, which fails.
const std::string kHead = crlf({"v=0", "o=- 1 1 IN IP4 10.0.0.1", "s=-"});

// Several rows work as pairs that mark a border. An unknown kind y=1 fails before t= but gives 0
// after it. The line "junk" is skipped before t=, yet the same text after t=, there without a line
// end, fails. CR LF, a lone LF and a lone CR all end a line, but a last line with no line end at
// all is an error. Blanks are counted strictly: two in a row inside o=, c= or between the formats
// of m= fail.
INSTANTIATE_TEST_SUITE_P(
    Lines, SdpParseResultTest,
    ::testing::Values(
        ParseCase{"Minimal", kHead + "t=0 0\r\n", 0},
        ParseCase{"LfOnlyLineEnds", "v=0\no=- 1 1 IN IP4 10.0.0.1\ns=-\nt=0 0\nm=audio 1 RTP/AVP 0\na=x\n", 0},
        ParseCase{"LoneCrLineEnds", "v=0\ro=- 1 1 IN IP4 10.0.0.1\rs=-\rt=0 0\r", 0},
        ParseCase{"LastLineWithoutLineEnd", kHead + "t=0 0", -1},
        ParseCase{"LastMediaLineWithoutLineEnd", kHead + "t=0 0\r\nm=audio 1 RTP/AVP 0", -1},
        ParseCase{"NoVersion", crlf({"o=- 1 1 IN IP4 10.0.0.1", "s=-", "t=0 0"}), -1},
        ParseCase{"EqualSignFirst", "=0\r\n" + kHead + "t=0 0\r\n", -1},
        ParseCase{"NoOrigin", crlf({"v=0", "s=-", "t=0 0"}), -1},
        ParseCase{"NoTime", kHead, -1},
        ParseCase{"EmptyText", "", -1},
        ParseCase{"EmptyValue", crlf({"v=0", "o=- 1 1 IN IP4 10.0.0.1", "s=", "t=0 0"}), -1},
        ParseCase{"TwoBlanksInOrigin", crlf({"v=0", "o=-  1 1 IN IP4 10.0.0.1", "t=0 0"}), -1},
        ParseCase{"TwoBlanksBeforeOriginAddrType", crlf({"v=0", "o=- 1 1 IN  IP4 10.0.0.1", "t=0 0"}), -1},
        ParseCase{"OriginWithoutAddress", crlf({"v=0", "o=- 1 1 IN IP4", "t=0 0"}), -1},
        ParseCase{"TwoBlanksInConnection", kHead + crlf({"c=IN  IP4 10.0.0.1", "t=0 0"}), -1},
        ParseCase{"AttributeBeforeTime", kHead + crlf({"a=sendrecv", "t=0 0"}), -1},
        ParseCase{"OtherKindBeforeTime", kHead + crlf({"y=1", "t=0 0"}), -1},
        ParseCase{"OtherKindAfterTime", kHead + crlf({"t=0 0", "y=1"}), 0},
        ParseCase{"BandwidthWithoutColon", kHead + crlf({"b=AS64", "t=0 0"}), -1},
        ParseCase{"TimeWithoutStop", kHead + crlf({"t=0", "m=audio 1 RTP/AVP 0"}), -1},
        ParseCase{"EmptyAttributeValue", kHead + crlf({"t=0 0", "a=rtpmap:"}), -1},
        ParseCase{"EmptyAttributeField", kHead + crlf({"t=0 0", "a=:x"}), -1},
        ParseCase{"MediaWithoutProto", kHead + crlf({"t=0 0", "m=audio 1"}), -1},
        ParseCase{"MediaWithTwoBlanksBetweenFormats", kHead + crlf({"t=0 0", "m=audio 1 RTP/AVP 0  8"}), -1},
        ParseCase{"MediaWithEmptyPortCount", kHead + crlf({"t=0 0", "m=audio 1/ RTP/AVP 0"}), -1},
        ParseCase{"ConnectionWithEmptyTtl", kHead + crlf({"t=0 0", "m=audio 1 RTP/AVP 0", "c=IN IP4 1.2.3.4/"}), -1},
        ParseCase{"StrayLineWithoutEqualIsSkipped", kHead + crlf({"junk", "t=0 0"}), 0},
        ParseCase{"TextWithoutEqualAfterTime", kHead + crlf({"t=0 0"}) + "junk", -1}),
    sdptest::case_name<ParseCase>);

TEST_F(SdpParseTest, NullArgumentsFail) {
    EXPECT_EQ(-1, sdp_message_parse(nullptr, "v=0\r\n"));
    EXPECT_EQ(-1, sdp_message_parse(sdp, nullptr));
}

// A failure does not roll the record back. The attribute a=x: has a colon but no value, so the
// parse gives -1 after the name and the audio media were stored; the broken attribute itself is
// not added. Callers still have to free such a record.
TEST_F(SdpParseTest, FailedParseKeepsWhatWasRead) {
    ASSERT_EQ(-1, parse(kHead + crlf({"t=0 0", "m=audio 1 RTP/AVP 0", "a=x:"})));
    EXPECT_EQ("-", str(sdp_message_get_session_name(sdp)));
    EXPECT_EQ("audio", str(sdp_message_get_media_type(sdp, 0)));
    EXPECT_EQ(nullptr, sdp_message_get_attribute(sdp, 0, 0));
}

TEST_F(SdpParseTest, EmptyLineEndsTheDescriptionAfterTime) {
    ASSERT_EQ(0, parse(kHead + crlf({"t=0 0", "", "m=audio 1 RTP/AVP 0"})));
    // sdp_message_end_of_media gives 0 when there is a media at the position and -1 when there is
    // none, so -1 here shows that the m= line after the empty line was not read.
    EXPECT_EQ(-1, sdp_message_end_of_media(sdp, 0));
    ASSERT_EQ(0, parse(kHead + crlf({"t=0 0", "m=audio 1 RTP/AVP 0", "", "m=video 2 RTP/AVP 31"})));
    EXPECT_EQ(0, sdp_message_end_of_media(sdp, 0));
    // The empty line also ends the text inside a media section: audio at position 0 is kept and
    // video never becomes position 1.
    EXPECT_EQ(-1, sdp_message_end_of_media(sdp, 1));
}

// The counterpart of the test above: until t= has been read, empty lines are skipped. The c= line
// between two of them is still stored, and reading goes on to the m= line.
TEST_F(SdpParseTest, EmptyLineBeforeTimeIsPassedOver) {
    ASSERT_EQ(0, parse(kHead + crlf({"", "c=IN IP4 10.0.0.2", "", "t=0 0", "m=audio 1 RTP/AVP 0"})));
    EXPECT_EQ("10.0.0.2", str(sdp_message_get_connection_address(sdp, -1, 0)));
    EXPECT_EQ("audio", str(sdp_message_get_media_type(sdp, 0)));
}

// The unknown line stops the reading without an error. What came before it stays, while the m=
// line behind it is lost, so the result 0 alone does not tell a caller that all media were read.
TEST_F(SdpParseTest, OtherKindAfterTimeKeepsWhatWasRead) {
    ASSERT_EQ(0, parse(kHead + crlf({"t=0 0", "a=sendrecv", "y=1", "m=audio 1 RTP/AVP 0"})));
    EXPECT_EQ("sendrecv", str(sdp_message_get_attribute_field(sdp, -1, 0)));
    EXPECT_EQ(-1, sdp_message_end_of_media(sdp, 0));
}

TEST_F(SdpParseTest, AttributesWithAndWithoutValue) {
    std::string source = kHead + crlf({"t=0 0", "m=audio 49170 RTP/AVP 0", "a=rtpmap:0 PCMU/8000", "a=sendrecv"});
    ASSERT_EQ(0, parse(source));
    EXPECT_EQ("rtpmap", str(sdp_message_get_attribute_field(sdp, 0, 0)));
    EXPECT_EQ("0 PCMU/8000", str(sdp_message_get_attribute_value(sdp, 0, 0)));
    EXPECT_EQ("sendrecv", str(sdp_message_get_attribute_field(sdp, 0, 1)));
    // An attribute without a colon has a null value. That differs from a colon with nothing behind
    // it, which the result table lists as a failure.
    EXPECT_EQ(nullptr, sdp_message_get_attribute_value(sdp, 0, 1));
    EXPECT_EQ(source, text());
}

// Expected parts of one c= line. A part that must be missing is given as "<null>", the text that
// str() returns for a null pointer.
struct ConnectionCase {
    const char* line;
    const char* address;
    const char* ttl;
    const char* count;
};

class SdpConnectionTest : public sdptest::SdpTest, public ::testing::WithParamInterface<ConnectionCase> {};

TEST_P(SdpConnectionTest, SplitsAddressTtlAndCount) {
    const ConnectionCase& c = GetParam();
    std::string source = kHead + crlf({c.line, "t=0 0"});
    ASSERT_EQ(0, parse(source));
    EXPECT_EQ("IN", str(sdp_message_get_connection_nettype(sdp, -1, 0)));
    EXPECT_EQ(c.address, str(sdp_message_get_connection_address(sdp, -1, 0)));
    EXPECT_EQ(c.ttl, str(sdp_message_get_connection_ttl(sdp, -1, 0)));
    EXPECT_EQ(c.count, str(sdp_message_get_connection_count(sdp, -1, 0)));
    EXPECT_EQ(source, text());
}

// With one '/' the rest is read as the TTL whatever the address type.
INSTANTIATE_TEST_SUITE_P(Multicast, SdpConnectionTest,
                         ::testing::Values(ConnectionCase{"c=IN IP4 224.2.1.1/127/3", "224.2.1.1", "127", "3"},
                                           ConnectionCase{"c=IN IP4 224.2.1.1/127", "224.2.1.1", "127", "<null>"},
                                           ConnectionCase{"c=IN IP6 FF15::101/3", "FF15::101", "3", "<null>"},
                                           ConnectionCase{"c=IN IP4 10.0.0.1", "10.0.0.1", "<null>", "<null>"}));

TEST_F(SdpParseTest, MediaLines) {
    // The first m= line ends after the protocol and is accepted with no formats. The second has a
    // port count behind a slash, and the third ends in a blank.
    ASSERT_EQ(0, parse(kHead + crlf({"t=0 0", "m=audio 0 RTP/AVP", "m=video 8000/2 RTP/AVP 31",
                                     "m=audio 5004 RTP/AVP 0 8 101 "})));
    EXPECT_EQ("0", str(sdp_message_get_media_port(sdp, 0)));
    EXPECT_EQ("RTP/AVP", str(sdp_message_get_media_proto(sdp, 0)));
    EXPECT_EQ(nullptr, sdp_message_get_media_payload(sdp, 0, 0));
    EXPECT_EQ(nullptr, sdp_message_get_media_port_count(sdp, 0));
    EXPECT_EQ("video", str(sdp_message_get_media_type(sdp, 1)));
    EXPECT_EQ("8000", str(sdp_message_get_media_port(sdp, 1)));
    EXPECT_EQ("2", str(sdp_message_get_media_port_count(sdp, 1)));
    EXPECT_EQ("31", str(sdp_message_get_media_payload(sdp, 1, 0)));
    EXPECT_EQ("101", str(sdp_message_get_media_payload(sdp, 2, 2)));
    // The third media has formats at 0, 1 and 2 only. A null at 3 shows that the trailing blank
    // did not add an empty format.
    EXPECT_EQ(nullptr, sdp_message_get_media_payload(sdp, 2, 3));
    // The trailing blank is not written back.
    EXPECT_EQ(kHead + crlf({"t=0 0", "m=audio 0 RTP/AVP", "m=video 8000/2 RTP/AVP 31", "m=audio 5004 RTP/AVP 0 8 101"}),
              text());
}

TEST_F(SdpParseTest, SessionAndMediaLevels) {
    // The same kinds of line appear on both sides of m=. Those before it belong to the session and
    // those after it to media 0, so a value filed at the wrong level shows up in the checks below.
    ASSERT_EQ(0, parse(crlf({"v=0", "o=- 1 1 IN IP4 10.0.0.1", "s=-", "i=session info", "c=IN IP4 10.0.0.1",
                             "b=CT:128", "t=0 0", "k=prompt", "a=tool:x", "m=audio 1 RTP/AVP 0", "i=media info",
                             "c=IN IP4 10.0.0.2", "c=IN IP4 10.0.0.3", "b=AS:64", "k=base64:a2V5",
                             "a=ptime:20"})));
    EXPECT_EQ("session info", str(sdp_message_get_info(sdp, -1)));
    EXPECT_EQ("media info", str(sdp_message_get_info(sdp, 0)));
    // The session holds a single connection, so the position is ignored at level -1 and even 5
    // returns it. A media has a list, where 0 and 1 pick different lines.
    EXPECT_EQ("10.0.0.1", str(sdp_message_get_connection_address(sdp, -1, 5)));
    EXPECT_EQ("10.0.0.2", str(sdp_message_get_connection_address(sdp, 0, 0)));
    EXPECT_EQ("10.0.0.3", str(sdp_message_get_connection_address(sdp, 0, 1)));
    EXPECT_EQ("CT", str(sdp_message_get_bandwidth_type(sdp, -1, 0)));
    EXPECT_EQ("64", str(sdp_message_get_bandwidth_value(sdp, 0, 0)));
    EXPECT_EQ("prompt", str(sdp_message_get_key_method(sdp, -1)));
    // The method prompt has no colon and so no data, unlike base64:a2V5 below, which is split at
    // the colon.
    EXPECT_EQ(nullptr, sdp_message_get_key_data(sdp, -1));
    EXPECT_EQ("base64", str(sdp_message_get_key_method(sdp, 0)));
    EXPECT_EQ("a2V5", str(sdp_message_get_key_data(sdp, 0)));
    EXPECT_EQ("tool", str(sdp_message_get_attribute_field(sdp, -1, 0)));
    EXPECT_EQ("ptime", str(sdp_message_get_attribute_field(sdp, 0, 0)));
}

// A c= line that follows the a= lines of a media is still stored for that media, but it is the
// last line read. The parse gives 0 and the video media behind it is not added.
TEST_F(SdpParseTest, ConnectionAfterMediaAttributesEndsTheParse) {
    ASSERT_EQ(0, parse(kHead + crlf({"t=0 0", "m=audio 1 RTP/AVP 0", "a=sendrecv", "c=IN IP4 10.0.0.9",
                                     "m=video 2 RTP/AVP 31"})));
    EXPECT_EQ("10.0.0.9", str(sdp_message_get_connection_address(sdp, 0, 0)));
    EXPECT_EQ(-1, sdp_message_end_of_media(sdp, 1));
}

// Each r= line belongs to the t= line before it, so both repeats hang on time 0 and time 1 has
// none. Repeats and the z= line are kept as whole strings, with units such as 7d or -1h left
// unconverted, which lets the text come back unchanged.
TEST_F(SdpParseTest, TimesAndRepeats) {
    std::string source = kHead + crlf({"t=3034423619 3042462419", "r=604800 3600 0 90000", "r=7d 1h 0 25h",
                                       "t=0 0", "z=2882844526 -1h 2898848070 0", "m=audio 1 RTP/AVP 0"});
    ASSERT_EQ(0, parse(source));
    EXPECT_EQ("3034423619", str(sdp_message_get_time_start(sdp, 0)));
    EXPECT_EQ("3042462419", str(sdp_message_get_time_stop(sdp, 0)));
    EXPECT_EQ("7d 1h 0 25h", str(sdp_message_get_repeat(sdp, 0, 1)));
    EXPECT_EQ(nullptr, sdp_message_get_repeat(sdp, 0, 2));
    EXPECT_EQ("0", str(sdp_message_get_time_start(sdp, 1)));
    EXPECT_EQ(nullptr, sdp_message_get_repeat(sdp, 1, 0));
    EXPECT_EQ("2882844526 -1h 2898848070 0", str(sdp_message_get_zone(sdp)));
    EXPECT_EQ(source, text());
}

// Repeated e= lines are kept in order, and the blank inside the phone number does not split it.
TEST_F(SdpParseTest, EmailsPhonesAndUri) {
    std::string source = kHead + crlf({"u=http://example.com/s", "e=a@example.com", "e=b@example.com",
                                       "p=+1 617 555-6011", "t=0 0"});
    ASSERT_EQ(0, parse(source));
    EXPECT_EQ("http://example.com/s", str(sdp_message_get_uri(sdp)));
    EXPECT_EQ("b@example.com", str(sdp_message_get_email(sdp, 1)));
    EXPECT_EQ("+1 617 555-6011", str(sdp_message_get_phone(sdp, 0)));
    EXPECT_EQ(nullptr, sdp_message_get_phone(sdp, 1));
    EXPECT_EQ(source, text());
}

// The kind of line end is not remembered: the writer puts CR LF after each line whatever the
// source used.
TEST_F(SdpParseTest, LfOnlyDescriptionIsWrittenWithCrLf) {
    ASSERT_EQ(0, parse("v=0\no=- 1 1 IN IP4 10.0.0.1\ns=-\nt=0 0\nm=audio 1 RTP/AVP 0\na=sendrecv\n"));
    EXPECT_EQ(kHead + crlf({"t=0 0", "m=audio 1 RTP/AVP 0", "a=sendrecv"}), text());
}

TEST_F(SdpParseTest, FailingAllocationsLeaveNoLeak) {
    sdp_message_free(sdp);  // the failure runs count their own blocks only
    sdp = nullptr;
    // Uses each optional part that needs a block of its own, such as TTL, count, port count, key
    // data and attribute value, at both levels where possible, so that a failure can strike at
    // many different points of the parse.
    std::string source = crlf({"v=0", "o=- 1 1 IN IP4 10.0.0.1", "i=x", "u=y", "e=e", "p=p", "c=IN IP4 1.1.1.1/2/3",
                               "b=AS:1", "t=0 0", "r=1 2", "z=z", "k=a:b", "a=c:d", "m=audio 1/2 RTP/AVP 0 8",
                               "i=m", "c=IN IP4 1.1.1.2", "b=AS:2", "k=e", "a=f"});
    msgtest::expect_clean_failures(
        [&] {
            sdp_message_t* record = nullptr;
            int rc = sdp_message_init(&record);
            // Nothing is freed on this path, so init has to release its own blocks when it fails.
            // After a failed parse the record is still freed below.
            if (rc != 0) return rc;
            rc = sdp_message_parse(record, source.c_str());
            sdp_message_free(record);
            return rc;
        },
        {-1, -4});
}

}  // namespace
