/*
 * Checks the text that sdp_message_to_str makes of a record, and the copies made by
 * sdp_message_clone. Most tests parse one full description, kFull, and then write it as it is,
 * clear one field first, or make allocations fail. A failed call must leave the output pointer
 * null and no blocks behind. The fixture compares allocations with frees in TearDown, so each test
 * has to release its texts and copies itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "msg/sdp.h"
#include "sdp_test_helpers.h"

namespace {

using sdptest::crlf;

class SdpWriteTest : public sdptest::SdpTest {};

// Every line kind at the session and a media level.
const std::string kFull =
    crlf({"v=0", "o=alice 2890844526 2890844527 IN IP4 10.0.0.1", "s=Call", "i=info", "u=http://example.com/",
          "e=alice@example.com", "p=+1 555 0100", "c=IN IP4 224.2.1.1/127/3", "b=CT:256", "t=0 0", "r=7d 1h 0 25h",
          "t=3034423619 3042462419", "z=2882844526 -1h", "k=prompt", "a=recvonly", "m=audio 49170/2 RTP/AVP 0 8",
          "i=voice", "c=IN IP4 10.0.0.2", "c=IN IP6 ::1", "b=AS:64", "k=base64:a2V5", "a=rtpmap:0 PCMU/8000",
          "a=sendrecv", "m=video 0 RTP/AVP 31"});

// Takes the pointer by reference so that the record's own field becomes null. Freeing alone would
// leave a stale pointer, which the writer would read and the final free of the record would
// release again.
void clear(char*& field) {
    core_util_free(field);
    field = nullptr;
}

// The pointer still belongs to the record. Positions used here are 0 for audio and 1 for video,
// the two media in kFull.
sdp_media_t* media(sdp_message_t* sdp, int position) { return core_list_get_as<sdp_media_t>(&sdp->media, position); }

// This works as an exact comparison because the lines of kFull already stand in the order the
// writer uses.
TEST_F(SdpWriteTest, FullDescriptionRoundTrips) {
    ASSERT_EQ(0, parse(kFull));
    EXPECT_EQ(kFull, text());
}

// The clearing step works on the record's fields directly and runs after the parse, since the
// parser would reject a text that lacks such a part.
struct MissingField {
    const char* name;
    std::function<void(sdp_message_t*)> clear_field;
};

class SdpWriteMissingFieldTest : public sdptest::SdpTest, public ::testing::WithParamInterface<MissingField> {};

// One missing part makes the whole write fail; the line is not just left out. text() also checks
// that no partial text is handed out.
TEST_P(SdpWriteMissingFieldTest, FailsWithoutText) {
    ASSERT_EQ(0, parse(kFull));
    GetParam().clear_field(sdp);
    EXPECT_EQ("rc -1", text());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, SdpWriteMissingFieldTest,
    ::testing::Values(
        MissingField{"Version", [](sdp_message_t* s) { clear(s->version); }},
        MissingField{"OriginUsername", [](sdp_message_t* s) { clear(s->origin_username); }},
        MissingField{"OriginSessionId", [](sdp_message_t* s) { clear(s->origin_session_id); }},
        MissingField{"OriginSessionVersion", [](sdp_message_t* s) { clear(s->origin_session_version); }},
        MissingField{"OriginNetType", [](sdp_message_t* s) { clear(s->origin_net_type); }},
        MissingField{"OriginAddrType", [](sdp_message_t* s) { clear(s->origin_addr_type); }},
        MissingField{"OriginAddress", [](sdp_message_t* s) { clear(s->origin_address); }},
        MissingField{"SessionConnectionAddress", [](sdp_message_t* s) { clear(s->connection->address); }},
        MissingField{"MediaConnectionAddrType",
                     [](sdp_message_t* s) {
                         // Position 1 is the second c= line of the audio media, IN IP6 ::1, so the
                         // check must cover the whole list and not just its first entry.
                         clear(core_list_get_as<sdp_connection_t>(&media(s, 0)->connections, 1)->addr_type);
                     }},
        MissingField{"BandwidthValue",
                     [](sdp_message_t* s) { clear(core_list_get_as<sdp_bandwidth_t>(&s->bandwidths, 0)->value); }},
        MissingField{"MediaBandwidthType",
                     [](sdp_message_t* s) {
                         clear(core_list_get_as<sdp_bandwidth_t>(&media(s, 0)->bandwidths, 0)->type);
                     }},
        MissingField{"TimeStop",
                     [](sdp_message_t* s) { clear(core_list_get_as<sdp_time_descr_t>(&s->time_descrs, 1)->stop); }},
        MissingField{"KeyMethod", [](sdp_message_t* s) { clear(s->key->method); }},
        MissingField{"MediaKeyMethod", [](sdp_message_t* s) { clear(media(s, 0)->key->method); }},
        MissingField{"AttributeField",
                     [](sdp_message_t* s) { clear(core_list_get_as<sdp_attribute_t>(&s->attributes, 0)->field); }},
        MissingField{"MediaAttributeField",
                     [](sdp_message_t* s) {
                         // Position 1 is a=sendrecv, which follows the complete a=rtpmap line.
                         clear(core_list_get_as<sdp_attribute_t>(&media(s, 0)->attributes, 1)->field);
                     }},
        MissingField{"MediaType", [](sdp_message_t* s) { clear(media(s, 1)->type); }},
        MissingField{"MediaPort", [](sdp_message_t* s) { clear(media(s, 1)->port); }},
        MissingField{"MediaProto", [](sdp_message_t* s) { clear(media(s, 0)->proto); }}),
    sdptest::case_name<MissingField>);

TEST_F(SdpWriteTest, NullArguments) {
    // Starts from a pointer that is not null, so the test can tell that the call itself sets it to
    // null when it fails.
    char* out = reinterpret_cast<char*>(1);
    EXPECT_EQ(-1, sdp_message_to_str(nullptr, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(-1, sdp_message_to_str(sdp, nullptr));
    EXPECT_EQ("rc -1", text());  // an empty record has no version
}

TEST_F(SdpWriteTest, LongDescriptionIsWrittenWhole) {
    // Attribute lines are added until the text is longer than 3 * 10240 = 30720 bytes. A line with
    // a one-digit number takes 83 bytes: 19 for the start, 1 digit, the colon, 60 letters and CR
    // LF. The changing number makes a lost or repeated piece visible.
    std::string source = crlf({"v=0", "o=- 1 1 IN IP4 10.0.0.1", "s=-", "t=0 0", "m=audio 1 RTP/AVP 0"});
    for (int i = 0; source.size() <= 3 * 10240; ++i)
        source += "a=x-long-attribute-" + std::to_string(i) + ":" + std::string(60, 'v') + "\r\n";
    ASSERT_EQ(0, parse(source));
    EXPECT_EQ(source, text());
}

TEST_F(SdpWriteTest, WritingWithFailingAllocationsLeavesNoLeak) {
    ASSERT_EQ(0, parse(kFull));
    // Each round restarts the allocation count and lets a later allocation fail. The record was
    // parsed before the restart, so the balance covers only blocks made by the write.
    for (long k = 1; k < 10; ++k) {
        support::alloc_reset(k);
        char* out = nullptr;
        int rc = sdp_message_to_str(sdp, &out);
        // No failure was hit, so the write had all the blocks it needed: it must succeed, and
        // further rounds would show nothing new.
        if (!support::alloc_failed()) {
            EXPECT_EQ(0, rc);
            core_util_free(out);
            EXPECT_EQ(0, support::alloc_balance());
            break;
        }
        EXPECT_EQ(-4, rc);
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(0, support::alloc_balance());
    }
    // The order matters. These blocks were allocated before the last restart, so freeing them
    // upsets the balance; restarting afterwards brings it back to 0 for the check in TearDown.
    sdp_message_free(sdp);
    sdp = nullptr;
    support::alloc_reset();  // the record's blocks were counted before the failure runs
}

TEST_F(SdpWriteTest, CloneEqualsItsSource) {
    ASSERT_EQ(0, parse(kFull));
    sdp_message_t* copy = nullptr;
    ASSERT_EQ(0, sdp_message_clone(sdp, &copy));
    ASSERT_NE(nullptr, copy);
    ASSERT_NE(sdp, copy);
    char* copy_text = nullptr;
    ASSERT_EQ(0, sdp_message_to_str(copy, &copy_text));
    EXPECT_EQ(kFull, msgtest::take(copy_text));
    EXPECT_EQ("a2V5", str(sdp_message_get_key_data(copy, 0)));
    // The copy shares nothing that the record's own free would release, so it has to be freed
    // here.
    sdp_message_free(copy);
}

// A source without an origin address can be neither written nor cloned, and the output pointer is
// set to null in place of the marker value 1.
TEST_F(SdpWriteTest, CloneOfAnUnwritableSourceFails) {
    ASSERT_EQ(0, parse(kFull));
    clear(sdp->origin_address);
    sdp_message_t* copy = reinterpret_cast<sdp_message_t*>(1);
    EXPECT_EQ(-1, sdp_message_clone(sdp, &copy));
    EXPECT_EQ(nullptr, copy);
    EXPECT_EQ(-1, sdp_message_clone(nullptr, &copy));
    EXPECT_EQ(nullptr, copy);
    EXPECT_EQ(-1, sdp_message_clone(sdp, nullptr));
}

TEST_F(SdpWriteTest, CloneWithFailingAllocationsLeavesNoLeak) {
    sdp_message_free(sdp);  // the failure runs count their own blocks only
    sdp = nullptr;
    msgtest::expect_clean_failures(
        [] {
            sdp_message_t* source = nullptr;
            int rc = sdp_message_init(&source);
            if (rc == 0) rc = sdp_message_parse(source, kFull.c_str());
            sdp_message_t* copy = nullptr;
            if (rc == 0) rc = sdp_message_clone(source, &copy);
            // Whichever of the three steps failed, no half-made copy may come out. The two frees
            // below then run on null for whatever was not created.
            if (rc != 0) {
                EXPECT_EQ(nullptr, copy);
            }
            sdp_message_free(copy);
            sdp_message_free(source);
            return rc;
        },
        {-1, -4});
}

}  // namespace
