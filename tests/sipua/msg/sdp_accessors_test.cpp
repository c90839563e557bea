/*
 * Checks the calls that build, change, read and delete the fields of an SDP record, without a
 * network or a call. Most tests start from a small parsed record and compare return codes, single
 * fields or the whole written text; one builds an offer from nothing and one repeats a build while
 * allocations fail. Positions count from 0, and a media index of -1 means the session part of the
 * record. Texts handed to the setters and adders are heap copies made with dup, because the callee
 * takes them over even when it refuses the call.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "msg/sdp.h"
#include "sdp_test_helpers.h"

namespace {

using sdptest::crlf;
using sdptest::dup;

// Shared starting point for the tests below, which rely on exactly what the parsed text holds: one
// time description, one media at index 0 and two formats at positions 0 and 1. There is no
// attribute, connection, bandwidth, info, key or e-mail at either level. Adding a line to this
// text changes which indexes count as past the end in many tests.
class SdpAccessorTest : public sdptest::SdpTest {
protected:
    // A record with one media: "m=audio 1 RTP/AVP 0 8".
    void SetUp() override {
        // Overriding SetUp hides the base version, so it has to be called by hand, and before
        // parse, which relies on the base fixture.
        SdpTest::SetUp();
        // A fatal failure inside SetUp makes GoogleTest skip the test body, so no test runs on a
        // half-filled record.
        ASSERT_EQ(0, parse(crlf({"v=0", "o=- 1 1 IN IP4 10.0.0.1", "s=-", "t=0 0", "m=audio 1 RTP/AVP 0 8"})));
    }
};

// The offer the call layer builds, field by field.
const std::string kOffer = crlf({"v=0",
                                 "o=- 20518 0 IN IP4 10.0.0.5",
                                 "s=SDP data",
                                 "c=IN IP4 10.0.0.5",
                                 "t=0 0",
                                 "m=audio 11780 RTP/SAVP 0 8 18 101",
                                 "b=AS:84",
                                 "a=rtpmap:0 PCMU/8000",
                                 "a=rtpmap:8 PCMA/8000",
                                 "a=rtpmap:18 G729/8000",
                                 "a=fmtp:18 annexb=no",
                                 "a=rtpmap:101 telephone-event/8000",
                                 "a=fmtp:101 0-15",
                                 "a=ptime:20",
                                 "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^31",
                                 "a=sendrecv",
                                 "a=curr:qos local none",
                                 "a=curr:qos remote none",
                                 "a=des:qos mandatory local sendrecv",
                                 "a=des:qos mandatory remote sendrecv",
                                 "a=conf:qos remote sendrecv"});

// Builds the offer only through the setters, then checks both directions against the same
// constant: the built record must write kOffer, and a second record that parses kOffer must write
// it again. The media has to be added before its formats, bandwidth and attributes, since those
// calls address it by index 0.
TEST(SdpOfferTest, CallLayerOfferBuiltFieldByFieldRoundTrips) {
    sdp_message_t* sdp = nullptr;
    ASSERT_EQ(0, sdp_message_init(&sdp));
    EXPECT_EQ(0, sdp_message_set_version(sdp, dup("0")));
    EXPECT_EQ(0, sdp_message_set_origin(sdp, dup("-"), dup("20518"), dup("0"), dup("IN"), dup("IP4"), dup("10.0.0.5")));
    EXPECT_EQ(0, sdp_message_set_session_name(sdp, dup("SDP data")));
    // Index -1 puts the address in the session part, so the c= line comes before t= and m=. The
    // two null texts leave the address without a suffix.
    EXPECT_EQ(0, sdp_message_add_connection(sdp, -1, dup("IN"), dup("IP4"), dup("10.0.0.5"), nullptr, nullptr));
    EXPECT_EQ(0, sdp_message_add_time_descr(sdp, dup("0"), dup("0")));
    // This first media gets index 0, which the calls below use. The null text leaves the port as
    // plain 11780.
    EXPECT_EQ(0, sdp_message_add_media(sdp, dup("audio"), dup("11780"), nullptr, dup("RTP/SAVP")));
    for (const char* format : {"0", "8", "18", "101"}) EXPECT_EQ(0, sdp_message_add_media_payload(sdp, 0, dup(format)));
    EXPECT_EQ(0, sdp_message_add_bandwidth(sdp, 0, dup("AS"), dup("84")));
    // Attributes are written in the order they were added, so this table must follow the a= lines
    // of kOffer. Counting from 0, the crypto entry is number 7, the position read back at the end.
    const char* attributes[][2] = {
        {"rtpmap", "0 PCMU/8000"},
        {"rtpmap", "8 PCMA/8000"},
        {"rtpmap", "18 G729/8000"},
        {"fmtp", "18 annexb=no"},
        {"rtpmap", "101 telephone-event/8000"},
        {"fmtp", "101 0-15"},
        {"ptime", "20"},
        {"crypto", "1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^31"},
        {"sendrecv", nullptr},
        {"curr", "qos local none"},
        {"curr", "qos remote none"},
        {"des", "qos mandatory local sendrecv"},
        {"des", "qos mandatory remote sendrecv"},
        {"conf", "qos remote sendrecv"},
    };
    // A null value has to reach the record as null, not as a copy: it makes "a=sendrecv" come out
    // without a colon.
    for (const auto& a : attributes)
        EXPECT_EQ(0, sdp_message_add_attribute(sdp, 0, dup(a[0]), a[1] ? dup(a[1]) : nullptr));
    char* text = nullptr;
    ASSERT_EQ(0, sdp_message_to_str(sdp, &text));
    EXPECT_EQ(kOffer, msgtest::take(text));

    // Parsing the constant rather than the text just built keeps this half independent of the
    // setters.
    sdp_message_t* parsed = nullptr;
    ASSERT_EQ(0, sdp_message_init(&parsed));
    ASSERT_EQ(0, sdp_message_parse(parsed, kOffer.c_str()));
    ASSERT_EQ(0, sdp_message_to_str(parsed, &text));
    EXPECT_EQ(kOffer, msgtest::take(text));
    // The value runs from the first colon of the line to its end, so the later colon after
    // "inline" and the '|' stay in it.
    EXPECT_STREQ("1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^31",
                 sdp_message_get_attribute_value(parsed, 0, 7));
    sdp_message_free(parsed);
    sdp_message_free(sdp);
}

// One row of the result table: a call and the code it must return. The suite's name generator is
// handed each row, and GoogleTest needs the resulting names to be unique and made of letters,
// digits or underscores.
struct ResultCase {
    const char* name;
    // Receives the fixture's record. Rows that test a null record ignore it and pass nullptr
    // themselves, hence their unnamed parameter. The dup calls sit inside the lambda, so the texts
    // are allocated when the test runs, not when the table is built.
    std::function<int(sdp_message_t*)> call;
    // The codes follow no single pattern and are pinned one by one. A null record gives -2 for the
    // version but -1 for the session name; a missing media gives -1 for an attribute but -2 for a
    // format.
    int expected;
};

// WithParamInterface adds the parameter to a fixture that already derives from a test class. Each
// row gets a fresh fixture and record, so a call that changes the record cannot affect another
// row.
class SdpResultTest : public SdpAccessorTest, public ::testing::WithParamInterface<ResultCase> {};

// The result is only half of the check: the base fixture looks for leaked texts afterwards, which
// is how a refused call that forgot to release its arguments would show up.
TEST_P(SdpResultTest, GivesTheResultAndKeepsNoText) { EXPECT_EQ(GetParam().expected, GetParam().call(sdp)); }

// The texts handed in are the callee's whatever the result: the fixture checks that none leaks.
INSTANTIATE_TEST_SUITE_P(
    Codes, SdpResultTest,
    ::testing::Values(
        ResultCase{"SetVersionNullRecord", [](sdp_message_t*) { return sdp_message_set_version(nullptr, dup("0")); },
                   -2},
        ResultCase{"SetSessionNameNullRecord",
                   [](sdp_message_t*) { return sdp_message_set_session_name(nullptr, dup("s")); }, -1},
        ResultCase{"SetOriginNullRecord",
                   [](sdp_message_t*) {
                       // A refusal has to release all six texts, not just the first.
                       return sdp_message_set_origin(nullptr, dup("-"), dup("1"), dup("1"), dup("IN"), dup("IP4"),
                                                     dup("a"));
                   },
                   -2},
        ResultCase{"SetInfoMissingMedia", [](sdp_message_t* s) { return sdp_message_set_info(s, 1, dup("i")); }, -1},
        ResultCase{"AddEmailNullText", [](sdp_message_t* s) { return sdp_message_add_email(s, nullptr); }, -2},
        ResultCase{"AddConnectionMissingMedia",
                   [](sdp_message_t* s) {
                       // The fixture's only media is index 0, so 1 is the first missing one. Here
                       // that gives -1, while a null record in the next row gives -2.
                       return sdp_message_add_connection(s, 1, dup("IN"), dup("IP4"), dup("a"), dup("1"), nullptr);
                   },
                   -1},
        ResultCase{"AddConnectionNullRecord",
                   [](sdp_message_t*) {
                       return sdp_message_add_connection(nullptr, -1, dup("IN"), dup("IP4"), dup("a"), nullptr,
                                                         nullptr);
                   },
                   -2},
        ResultCase{"AddBandwidthMissingMedia",
                   [](sdp_message_t* s) { return sdp_message_add_bandwidth(s, 3, dup("AS"), dup("1")); }, -1},
        ResultCase{"AddTimeNullRecord",
                   [](sdp_message_t*) { return sdp_message_add_time_descr(nullptr, dup("0"), dup("0")); }, -2},
        ResultCase{"AddRepeatMissingTime", [](sdp_message_t* s) { return sdp_message_add_repeat(s, 1, dup("r")); },
                   -1},
        ResultCase{"SetKeyMissingMedia",
                   [](sdp_message_t* s) { return sdp_message_set_key(s, 1, dup("clear"), dup("k")); }, -1},
        ResultCase{"AddAttributeMissingMedia",
                   [](sdp_message_t* s) { return sdp_message_add_attribute(s, 1, dup("a"), nullptr); }, -1},
        ResultCase{"AddAttributeNullRecord",
                   [](sdp_message_t*) { return sdp_message_add_attribute(nullptr, -1, dup("a"), dup("b")); }, -2},
        ResultCase{"DeleteAttributeMissingMedia",
                   [](sdp_message_t* s) { return sdp_message_delete_attribute(s, 1, "a"); }, -1},
        ResultCase{"DeleteAttributeNullRecord",
                   [](sdp_message_t*) { return sdp_message_delete_attribute(nullptr, -1, "a"); }, -2},
        ResultCase{"DeleteAttributeAtPastTheEnd",
                   [](sdp_message_t* s) { return sdp_message_delete_attribute_at(s, 0, nullptr, 4); }, 0},
        ResultCase{"AddMediaNullRecord",
                   [](sdp_message_t*) {
                       // The deletions differ on a missing target: removing attribute position 4
                       // from a media without attributes gives 0, whereas removing format position
                       // 2 of two gives -1. For the end-of-media question, 0 means that the index
                       // exists or is the session, and -1 that it lies past the last media.
                       return sdp_message_add_media(nullptr, dup("audio"), dup("1"), nullptr, dup("RTP/AVP"));
                   },
                   -2},
        ResultCase{"SetMediaPortMissingMedia",
                   [](sdp_message_t* s) { return sdp_message_set_media_port(s, 1, dup("2")); }, -2},
        ResultCase{"SetMediaPortSession",
                   [](sdp_message_t* s) { return sdp_message_set_media_port(s, -1, dup("2")); }, -2},
        ResultCase{"AddPayloadMissingMedia",
                   [](sdp_message_t* s) { return sdp_message_add_media_payload(s, 1, dup("9")); }, -2},
        ResultCase{"DeletePayloadMissingMedia",
                   [](sdp_message_t* s) { return sdp_message_delete_media_payload(s, 1, 0); }, -2},
        ResultCase{"DeletePayloadMissingFormat",
                   [](sdp_message_t* s) { return sdp_message_delete_media_payload(s, 0, 2); }, -1},
        ResultCase{"EndOfMediaNullRecord", [](sdp_message_t*) { return sdp_message_end_of_media(nullptr, 0); }, -2},
        ResultCase{"EndOfMediaSession", [](sdp_message_t* s) { return sdp_message_end_of_media(s, -1); }, 0},
        ResultCase{"EndOfMediaExisting", [](sdp_message_t* s) { return sdp_message_end_of_media(s, 0); }, 0},
        ResultCase{"EndOfMediaPastTheLast", [](sdp_message_t* s) { return sdp_message_end_of_media(s, 1); }, -1}),
    sdptest::case_name<ResultCase>);

// Reading something absent gives null rather than an error code, whether the media index, the
// position within it or the record itself is missing.
TEST_F(SdpAccessorTest, GettersPastTheEndGiveNull) {
    EXPECT_EQ(nullptr, sdp_message_get_media_type(sdp, 1));
    // The session is no media, so -1 has no media type, although other getters accept it.
    EXPECT_EQ(nullptr, sdp_message_get_media_type(sdp, -1));
    // The formats "0" and "8" occupy positions 0 and 1, which makes 2 the first free one.
    EXPECT_EQ(nullptr, sdp_message_get_media_payload(sdp, 0, 2));
    EXPECT_EQ(nullptr, sdp_message_get_attribute(sdp, 0, 0));
    EXPECT_EQ(nullptr, sdp_message_get_attribute(sdp, 1, 0));
    EXPECT_EQ(nullptr, sdp_message_get_bandwidth(sdp, -1, 0));
    EXPECT_EQ(nullptr, sdp_message_get_connection(sdp, 0, 0));
    EXPECT_EQ(nullptr, sdp_message_get_connection(sdp, -1, 0));
    EXPECT_EQ(nullptr, sdp_message_get_info(sdp, 2));
    EXPECT_EQ(nullptr, sdp_message_get_key_method(sdp, 1));
    EXPECT_EQ(nullptr, sdp_message_get_time_start(sdp, 1));
    // Time description 0 exists here but has no repeat line, unlike the call above, where the time
    // description itself is missing.
    EXPECT_EQ(nullptr, sdp_message_get_repeat(sdp, 0, 0));
    EXPECT_EQ(nullptr, sdp_message_get_email(sdp, 0));
    EXPECT_EQ(nullptr, sdp_message_get_version(nullptr));
    EXPECT_EQ(nullptr, sdp_message_get_attribute_field(nullptr, -1, 0));
}

// Sets several fields twice and compares the whole text, so a leftover old value would appear as
// an extra or wrong line. The expected lines also show that the output order is fixed by the
// writer: the key is set before the media connection, yet k= comes after c=.
TEST_F(SdpAccessorTest, SettersReplaceAndReleaseTheOldValue) {
    EXPECT_EQ(0, sdp_message_set_session_name(sdp, dup("new")));
    EXPECT_EQ(0, sdp_message_set_info(sdp, 0, dup("first")));
    EXPECT_EQ(0, sdp_message_set_info(sdp, 0, dup("second")));
    EXPECT_EQ(0, sdp_message_set_media_port(sdp, 0, dup("5004")));
    EXPECT_EQ(0, sdp_message_set_key(sdp, 0, dup("clear"), dup("one")));
    // Replacing the key with a method alone must also drop the old value "one", giving "k=prompt"
    // and not "k=prompt:one".
    EXPECT_EQ(0, sdp_message_set_key(sdp, 0, dup("prompt"), nullptr));
    EXPECT_EQ(0, sdp_message_add_connection(sdp, -1, dup("IN"), dup("IP4"), dup("10.0.0.7"), nullptr, nullptr));
    EXPECT_EQ(0, sdp_message_add_connection(sdp, -1, dup("IN"), dup("IP4"), dup("10.0.0.8"), nullptr, nullptr));
    EXPECT_EQ(0, sdp_message_add_connection(sdp, 0, dup("IN"), dup("IP6"), dup("::1"), nullptr, nullptr));
    EXPECT_EQ(crlf({"v=0", "o=- 1 1 IN IP4 10.0.0.1", "s=new", "c=IN IP4 10.0.0.8", "t=0 0",
                    "m=audio 5004 RTP/AVP 0 8", "i=second", "c=IN IP6 ::1", "k=prompt"}),
              text());
}

TEST_F(SdpAccessorTest, DeleteAttributeAtPosition) {
    for (const char* field : {"a", "b", "c"}) ASSERT_EQ(0, sdp_message_add_attribute(sdp, 0, dup(field), nullptr));
    // With a position of 0 or more the name plays no part: "ignored" matches nothing, yet "b" at
    // position 1 goes and "c" moves up into its place.
    EXPECT_EQ(0, sdp_message_delete_attribute_at(sdp, 0, "ignored", 1));
    EXPECT_EQ("a", str(sdp_message_get_attribute_field(sdp, 0, 0)));
    EXPECT_EQ("c", str(sdp_message_get_attribute_field(sdp, 0, 1)));
    EXPECT_EQ(nullptr, sdp_message_get_attribute(sdp, 0, 2));
}

// The matches stand at positions 0, 2 and 4, so the deletion must cope with the first, a middle
// and the last entry while the list shrinks. Names are compared with case, which is why "RTPMAP"
// survives.
TEST_F(SdpAccessorTest, DeleteAttributeRemovesEveryExactMatch) {
    for (const char* field : {"rtpmap", "ptime", "rtpmap", "RTPMAP", "rtpmap"})
        ASSERT_EQ(0, sdp_message_add_attribute(sdp, -1, dup(field), dup("v")));
    EXPECT_EQ(0, sdp_message_delete_attribute(sdp, -1, "rtpmap"));
    EXPECT_EQ("ptime", str(sdp_message_get_attribute_field(sdp, -1, 0)));
    EXPECT_EQ("RTPMAP", str(sdp_message_get_attribute_field(sdp, -1, 1)));
    EXPECT_EQ(nullptr, sdp_message_get_attribute(sdp, -1, 2));
    // Position -1 does the same.
    EXPECT_EQ(0, sdp_message_delete_attribute_at(sdp, -1, "ptime", -1));
    EXPECT_EQ("RTPMAP", str(sdp_message_get_attribute_field(sdp, -1, 0)));
    EXPECT_EQ(nullptr, sdp_message_get_attribute(sdp, -1, 1));
}

// The remaining format "8" moves from position 1 to 0, so positions read before a deletion are
// stale after it.
TEST_F(SdpAccessorTest, DeleteMediaPayload) {
    EXPECT_EQ(0, sdp_message_delete_media_payload(sdp, 0, 0));
    EXPECT_EQ("8", str(sdp_message_get_media_payload(sdp, 0, 0)));
    EXPECT_EQ(nullptr, sdp_message_get_media_payload(sdp, 0, 1));
}

// The parsed "t=0 0" is time description 0 and the added one is 1. The repeat must belong to the
// second alone.
TEST_F(SdpAccessorTest, RepeatsJoinTheirTimeDescription) {
    ASSERT_EQ(0, sdp_message_add_time_descr(sdp, dup("1"), dup("2")));
    ASSERT_EQ(0, sdp_message_add_repeat(sdp, 1, dup("7d 1h 0")));
    EXPECT_EQ("7d 1h 0", str(sdp_message_get_repeat(sdp, 1, 0)));
    EXPECT_EQ(nullptr, sdp_message_get_repeat(sdp, 0, 0));
}

// Runs a whole build under allocators that can fail, to check that each text handed over is
// released on the failure paths too. The hooks go in before the first allocation and are taken out
// at the end, so that later tests do not run with them.
TEST(SdpBuildTest, FailingAllocationsReleaseEveryTextHandedIn) {
    core_util_set_allocators(support::hook_malloc, support::hook_realloc, support::hook_free);
    msgtest::expect_clean_failures(
        [] {
            sdp_message_t* sdp = nullptr;
            int rc = sdp_message_init(&sdp);
            // Without a record there is nothing to fill or free.
            if (rc != 0) return rc;
            int worst = 0;
            // Keeps the latest non-zero result and goes on instead of stopping, so the following
            // calls still receive their texts. If adding the media fails, for example, the format
            // call gives -2 and the key and attribute calls then give -1, so -1 is returned.
            auto note = [&](int result) { worst = result != 0 ? result : worst; };
            note(sdp_message_set_version(sdp, dup("0")));
            note(sdp_message_add_email(sdp, dup("e@example.com")));
            note(sdp_message_add_connection(sdp, -1, dup("IN"), dup("IP4"), dup("10.0.0.1"), nullptr, nullptr));
            note(sdp_message_add_bandwidth(sdp, -1, dup("AS"), dup("64")));
            note(sdp_message_add_time_descr(sdp, dup("0"), dup("0")));
            note(sdp_message_add_media(sdp, dup("audio"), dup("1"), nullptr, dup("RTP/AVP")));
            note(sdp_message_add_media_payload(sdp, 0, dup("0")));
            note(sdp_message_set_key(sdp, 0, dup("clear"), dup("k")));
            note(sdp_message_add_attribute(sdp, 0, dup("sendrecv"), nullptr));
            sdp_message_free(sdp);
            return worst;
        },
        {0, -4, -2, -1});  // 0 where a failed copy gave a NULL text that a setter accepts
    core_util_set_allocators(nullptr, nullptr, nullptr);
}

}  // namespace
