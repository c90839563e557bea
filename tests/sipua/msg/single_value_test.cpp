/*
 * Checks how Call-ID, CSeq, Content-Length, Allow and Content-Encoding values are parsed,
 * compared, written back and stored in a message. Standalone records come from the two parsing
 * helpers and are freed by the test that asked for them. Values set on the fixture's message
 * belong to that message and go away with it after the test. Result codes are compared as exact
 * numbers, so a changed code breaks these tests even when the call still fails.
 */
#include "msg/single_value.h"

#include <gtest/gtest.h>

#include <string>

#include "test_helpers.h"

namespace {

using msgtest::take;

class SingleValueTest : public msgtest::MessageTest {};

// A failed parse is reported but the record is still returned, so the caller has to free it in
// either case.
core_call_id_t* call_id(const char* text) {
    core_call_id_t* record = nullptr;
    core_call_id_init(&record);
    EXPECT_EQ(0, core_call_id_parse(record, text)) << text;
    return record;
}

core_cseq_t* cseq(const char* text) {
    core_cseq_t* record = nullptr;
    core_cseq_init(&record);
    EXPECT_EQ(0, core_cseq_parse(record, text)) << text;
    return record;
}

TEST_F(SingleValueTest, CallId) {
    core_call_id_t* plain = call_id("a84b4c76e66710");
    EXPECT_EQ(nullptr, plain->host);
    char* text = nullptr;
    ASSERT_EQ(0, core_call_id_to_str(plain, &text));
    EXPECT_EQ("a84b4c76e66710", take(text));
    // Blanks around the value are dropped by the parser, so this record matches the plain one.
    core_call_id_t* same = call_id(" a84b4c76e66710 ");
    EXPECT_EQ(0, core_call_id_match(plain, same));
    core_call_id_t* hosted = call_id("a84b4c76e66710@pc33.atlanta.com");
    EXPECT_STREQ("pc33.atlanta.com", hosted->host);
    EXPECT_EQ(-1, core_call_id_match(plain, hosted));
    // An empty host is kept as "" and not as NULL. That difference is what lets "x@" be written
    // back with its "@", while the plain value above has none.
    core_call_id_t* empty_host = call_id("x@");
    EXPECT_STREQ("", empty_host->host);
    ASSERT_EQ(0, core_call_id_to_str(empty_host, &text));
    EXPECT_EQ("x@", take(text));
    for (core_call_id_t* record : {plain, same, hosted, empty_host}) core_call_id_free(record);

    core_call_id_t* record = nullptr;
    core_call_id_init(&record);
    EXPECT_EQ(-5, core_call_id_parse(record, "@x"));
    EXPECT_EQ(-5, core_call_id_parse(record, ""));
    core_call_id_free(record);

    ASSERT_EQ(0, core_message_set_call_id(message, "1@h"));
    // A second Call-ID is refused and the first one, number "1", stays in place.
    EXPECT_EQ(-5, core_message_set_call_id(message, "2@h"));
    EXPECT_STREQ("1", core_message_get_call_id(message)->number);
}

TEST_F(SingleValueTest, CSeq) {
    core_cseq_t* invite = cseq("1  INVITE");
    EXPECT_STREQ("INVITE", invite->method);
    EXPECT_STREQ("1", invite->number);
    core_cseq_t* ack = cseq("1 ACK");
    core_cseq_t* bye = cseq("1 BYE");
    core_cseq_t* lower = cseq("1 invite");
    core_cseq_t* zero = cseq("01 INVITE");
    core_cseq_t* bye2 = cseq("1 BYE");
    // ACK and INVITE with the same number match in either order, since an ACK carries the method
    // ACK but belongs to the INVITE.
    EXPECT_EQ(0, core_cseq_match(ack, invite));
    EXPECT_EQ(0, core_cseq_match(invite, ack));
    EXPECT_EQ(-1, core_cseq_match(invite, bye));
    // Methods are compared with case, and numbers as text: "01" and "1" differ although their
    // values are equal.
    EXPECT_EQ(-1, core_cseq_match(lower, invite));
    EXPECT_EQ(-1, core_cseq_match(ack, lower));
    EXPECT_EQ(-1, core_cseq_match(zero, invite));
    EXPECT_EQ(0, core_cseq_match(bye, bye2));
    EXPECT_EQ(-2, core_cseq_match(nullptr, bye));
    char* text = nullptr;
    ASSERT_EQ(0, core_cseq_to_str(invite, &text));
    EXPECT_EQ("1 INVITE", take(text));
    for (core_cseq_t* record : {invite, ack, bye, lower, zero, bye2}) core_cseq_free(record);

    core_cseq_t* record = nullptr;
    core_cseq_init(&record);
    EXPECT_EQ(-5, core_cseq_parse(record, "1INVITE"));
    EXPECT_EQ(-5, core_cseq_parse(record, " INVITE"));
    core_cseq_free(record);

    ASSERT_EQ(0, core_message_set_cseq(message, "2 REGISTER"));
    // A repeated CSeq gives -2, where a repeated Call-ID gives -5.
    EXPECT_EQ(-2, core_message_set_cseq(message, "3 REGISTER"));
    EXPECT_STREQ("2", core_message_get_cseq(message)->number);
}

TEST_F(SingleValueTest, SingleValues) {
    ASSERT_EQ(0, core_message_set_content_length(message, " 12ab "));
    // The value is stored as it came, with blanks and letters; nothing is trimmed or converted to
    // a number.
    EXPECT_STREQ(" 12ab ", core_message_get_content_length(message)->value);
    EXPECT_EQ(-5, core_message_set_content_length(message, "3"));
    core_content_length_t* record = nullptr;
    core_content_length_init(&record);
    EXPECT_EQ(-5, core_content_length_parse(record, ""));
    EXPECT_EQ(-2, core_content_length_parse(record, nullptr));
    char* text = nullptr;
    // Both parses above failed, so the record holds no value and there is no text to write.
    EXPECT_EQ(-4, core_content_length_to_str(record, &text));
    core_content_length_free(record);

    ASSERT_EQ(0, core_message_set_allow(message, "INVITE"));
    ASSERT_EQ(0, core_message_set_allow(message, "ACK"));
    ASSERT_EQ(0, core_message_set_content_encoding(message, "gzip"));
    core_allow_t* allow = nullptr;
    // On success the getter returns the position it was asked for, here 1, so success has to be
    // tested as not negative rather than as 0.
    EXPECT_EQ(1, core_message_get_allow(message, 1, &allow));
    EXPECT_STREQ("ACK", allow->value);
    core_content_encoding_t* encoding = nullptr;
    EXPECT_EQ(0, core_message_get_content_encoding(message, 0, &encoding));
    EXPECT_EQ(-1, core_message_get_content_encoding(message, 1, &encoding));
}

TEST_F(SingleValueTest, AllocationFailures) {
    msgtest::expect_clean_failures(
        [] {
            core_message_t* made = nullptr;
            int rc = core_message_init(&made);
            if (rc == 0) rc = core_message_set_call_id(made, "abc@host");
            if (rc == 0) rc = core_message_set_cseq(made, "1 INVITE");
            if (rc == 0) rc = core_message_set_allow(made, "INVITE");
            core_message_t* copy = nullptr;
            if (rc == 0) rc = core_message_clone(made, &copy);
            char* text = nullptr;
            // The copy is only read while rc is 0. After an earlier failure the pointers still
            // hold NULL and the frees below run all the same.
            if (rc == 0) rc = core_call_id_to_str(copy->call_id, &text);
            core_util_free(text);
            core_message_free(copy);
            core_message_free(made);
            return rc;
        },
        {-4});
}

}  // namespace
