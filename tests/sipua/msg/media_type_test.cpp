/*
 * Checks how the values of content type, accept, coding and info headers are parsed, stored in a
 * message, written back and cloned. The fixture supplies an empty message; a setter parses text
 * into it, a getter hands out a record that the message keeps, and a to_str call makes new text to
 * compare. List getters return the position they found, so 0 is success for the first entry and 1
 * for the second. The last test builds all of this in one run and checks it under failing
 * allocations.
 */
#include "msg/media_type.h"

#include <gtest/gtest.h>

#include <string>

#include "msg/uri.h"
#include "test_helpers.h"

namespace {

using msgtest::take;

class MediaTypeTest : public msgtest::MessageTest {};

TEST_F(MediaTypeTest, ContentType) {
    ASSERT_EQ(0, core_message_set_content_type(message, "multipart/mixed;boundary=x"));
    core_content_type_t* type = core_message_get_content_type(message);
    EXPECT_STREQ("multipart", type->type);
    EXPECT_STREQ("mixed", type->subtype);
    char* text = nullptr;
    ASSERT_EQ(0, core_content_type_to_str(type, &text));
    EXPECT_EQ("multipart/mixed; boundary=x", take(text));
    // The value is well formed, so -2 comes from the content type already being set: a message
    // takes one, and a second call does not replace it.
    EXPECT_EQ(-2, core_message_set_content_type(message, "text/plain"));
    EXPECT_EQ(-2, core_message_set_content_type(message, ""));

    struct row {
        const char* text;
        int rc;
    };
    // The slash must come before the first semicolon with text on both sides, so "a;b/c" fails
    // although it has a slash. An empty parameter, as in "a/b;;c", fails too. The record is freed
    // after a failed parse as well, since the caller owns it from init on.
    for (const row& r : {row{"text", -5}, row{"a;b/c", -5}, row{"/x", -5}, row{"x/", -5}, row{"x/ ;a=1", -5},
                         row{"application/sdp", 0}, row{"a/b;;c", -5}}) {
        core_content_type_t* record = nullptr;
        core_content_type_init(&record);
        EXPECT_EQ(r.rc, core_content_type_parse(record, r.text)) << r.text;
        core_content_type_free(record);
    }
    core_content_type_t* flag = nullptr;
    core_content_type_init(&flag);
    // A parameter without a value can be parsed and cloned but not written: to_str gives -5 and
    // leaves text null, while the clone below still counts one parameter.
    ASSERT_EQ(0, core_content_type_parse(flag, "text/plain;flag"));
    EXPECT_EQ(-5, core_content_type_to_str(flag, &text));
    EXPECT_EQ(nullptr, text);
    core_content_type_t* copy = nullptr;
    ASSERT_EQ(0, core_content_type_clone(flag, &copy));
    EXPECT_EQ(1, copy->params.count);
    core_content_type_free(copy);
    core_content_type_free(flag);
}

TEST_F(MediaTypeTest, AcceptAndCodings) {
    // An empty Accept is kept as an entry of its own at position 0 and written as a single space,
    // so the next header lands at position 1.
    ASSERT_EQ(0, core_message_set_accept(message, ""));
    ASSERT_EQ(0, core_message_set_accept(message, "application/sdp;level=1"));
    core_accept_t* accept = nullptr;
    ASSERT_EQ(0, core_message_get_accept(message, 0, &accept));
    char* text = nullptr;
    ASSERT_EQ(0, core_accept_to_str(accept, &text));
    EXPECT_EQ(" ", take(text));
    ASSERT_EQ(1, core_message_get_accept(message, 1, &accept));
    ASSERT_EQ(0, core_accept_to_str(accept, &text));
    EXPECT_EQ("application/sdp; level=1", take(text));
    // A rejected value must leave the list as it was, with the two entries set above.
    EXPECT_EQ(-5, core_message_set_accept(message, "bad"));
    EXPECT_EQ(2, message->accept_list.count);

    ASSERT_EQ(0, core_message_set_accept_language(message, "en;q=0.5"));
    ASSERT_EQ(0, core_message_set_accept_encoding(message, "gzip"));
    core_accept_language_t* language = nullptr;
    ASSERT_EQ(0, core_message_get_accept_language(message, 0, &language));
    EXPECT_STREQ("en", language->element);
    // The language record goes to the encoding functions unchanged, which compiles because both
    // names stand for compatible record types. A change to one of them therefore touches the
    // other.
    ASSERT_EQ(0, core_accept_encoding_to_str(language, &text));
    EXPECT_EQ("en;q=0.5", take(text));
    // Parameters alone are no coding: the part before the semicolon must not be empty.
    EXPECT_EQ(-5, core_message_set_accept_encoding(message, ";q=1"));
    core_accept_encoding_t* copy = nullptr;
    ASSERT_EQ(0, core_accept_encoding_clone(language, &copy));
    core_accept_encoding_free(copy);
}

TEST_F(MediaTypeTest, InfoHeaders) {
    ASSERT_EQ(0, core_message_set_call_info(message, "<http://x/i.png>;purpose=icon"));
    core_call_info_t* info = nullptr;
    ASSERT_EQ(0, core_message_get_call_info(message, 0, &info));
    // The element keeps its angle brackets, and parameters are written after a bare semicolon,
    // unlike the "; " of the content type.
    EXPECT_STREQ("<http://x/i.png>", info->element);
    char* text = nullptr;
    ASSERT_EQ(0, core_call_info_to_str(info, &text));
    EXPECT_EQ("<http://x/i.png>;purpose=icon", take(text));
    EXPECT_EQ(-5, core_message_set_call_info(message, "http://x/i.png;purpose=icon"));
    EXPECT_EQ(-5, core_message_set_error_info(message, "<sip:x"));
    ASSERT_EQ(0, core_message_set_error_info(message, "<sip:not-in-service@example.com>"));

    // Alert-Info is looser than the two headers above: a plain word or an address without brackets
    // is accepted.
    ASSERT_EQ(0, core_message_set_alert_info(message, "Bellcore-dr2"));
    // The empty parameter does not fail this header, but only one parameter is kept, as the count
    // below shows.
    ASSERT_EQ(0, core_message_set_alert_info(message, "<http://x/ring.wav>;info=a;;b=2"));
    ASSERT_EQ(0, core_message_set_alert_info(message, "http://x/r.wav;info=alert-internal"));
    // Bad values give -1 here, where the other info headers give -5, and they add nothing, so the
    // list ends with three entries.
    EXPECT_EQ(-1, core_message_set_alert_info(message, "<http://x/ring.wav"));
    EXPECT_EQ(-1, core_message_set_alert_info(message, " ;x"));
    core_alert_info_t* alert = nullptr;
    ASSERT_EQ(0, core_message_get_alert_info(message, 0, &alert));
    EXPECT_STREQ("Bellcore-dr2", alert->element);
    ASSERT_EQ(1, core_message_get_alert_info(message, 1, &alert));
    EXPECT_STREQ("<http://x/ring.wav>", alert->element);
    EXPECT_EQ(1, alert->params.count);
    ASSERT_EQ(2, core_message_get_alert_info(message, 2, &alert));
    EXPECT_STREQ("http://x/r.wav", alert->element);
    EXPECT_EQ(3, message->alert_info_list.count);
}

TEST_F(MediaTypeTest, AllocationFailures) {
    msgtest::expect_clean_failures(
        [] {
            core_message_t* made = nullptr;
            int rc = core_message_init(&made);
            // Each step runs only while rc is 0, so the first failure is what the function
            // returns. Both frees run on every path, with null when a step was never reached.
            if (rc == 0) rc = core_message_set_content_type(made, "multipart/mixed; boundary=\"b\"; x=1");
            if (rc == 0) rc = core_message_set_accept(made, "application/sdp;level=1");
            if (rc == 0) rc = core_message_set_accept_language(made, "en;q=0.5");
            if (rc == 0) rc = core_message_set_call_info(made, "<http://x/i.png>;purpose=icon");
            // This setter reports failure as -1, so it is turned into -4, the one failure code the
            // check accepts.
            if (rc == 0) rc = core_message_set_alert_info(made, "<http://x/r>;a=1") == 0 ? 0 : -4;
            core_message_t* copy = nullptr;
            if (rc == 0) rc = core_message_clone(made, &copy);
            core_message_free(copy);
            core_message_free(made);
            return rc;
        },
        {-4});
}

}  // namespace
