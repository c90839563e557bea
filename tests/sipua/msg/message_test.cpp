/*
 * Checks the message record itself: the state after init, the property that tells whether the
 * message must be written again, a failed init, and the lookups of reason phrases and error texts.
 * The property moves from 3 on a new message to 2 on a forced update, while plain setters leave it
 * alone. The two lookups are tested at their gaps and edges as well as at known codes.
 */
#include "msg/message.h"

#include <gtest/gtest.h>

#include <cstring>

#include "msg/message_copy.h"
#include "msg/util.h"
#include "test_helpers.h"

namespace {

TEST(MessageRecord, InitGivesNewEmptyMessage) {
    core_message_t* message = nullptr;
    ASSERT_EQ(0, core_message_init(&message));
    EXPECT_EQ(3, core_message_get_property(message));
    EXPECT_EQ(0, message->status_code);
    EXPECT_EQ(0, message->via_list.count);
    EXPECT_EQ(nullptr, message->header_list.first);
    EXPECT_EQ(0, message->app_flag);
    EXPECT_EQ(0, message->app_type);
    EXPECT_EQ(0, message->app_value);
    EXPECT_EQ(nullptr, message->cached_text);

    // The property is set by hand to a third value, so that the check below shows that setting the
    // method and status code does not touch it; only core_message_force_update moves it, to 2.
    message->message_property = 1;
    // The method is passed as an allocated string and not freed here, because the message takes it
    // over.
    core_message_set_method(message, core_util_strdup("INVITE"));
    core_message_set_status_code(message, 0);
    EXPECT_EQ(1, core_message_get_property(message));
    EXPECT_STREQ("INVITE", core_message_get_method(message));
    EXPECT_EQ(0, core_message_force_update(message));
    EXPECT_EQ(2, core_message_get_property(message));
    core_message_free(message);

    // Null is answered with -2 by both calls, not by a crash.
    EXPECT_EQ(-2, core_message_get_property(nullptr));
    EXPECT_EQ(-2, core_message_force_update(nullptr));
}

TEST(MessageRecord, InitFailsCleanly) {
    // The allocators are shared by the whole process, so they are put back before the test ends,
    // and the planned failure is cleared for the tests that follow.
    core_util_set_allocators(support::hook_malloc, support::hook_realloc, support::hook_free);
    support::alloc_reset(1);
    core_message_t* message = nullptr;
    EXPECT_EQ(-4, core_message_init(&message));
    // A caller that sees -4 has nothing to free, since the pointer stays null.
    EXPECT_EQ(nullptr, message);
    core_util_set_allocators(nullptr, nullptr, nullptr);
    support::alloc_reset();
}

TEST(MessageRecord, DefaultReasonCoversTheTable) {
    struct row {
        int code;
        const char* phrase;
    };
    const row rows[] = {
        {100, "Trying"}, {180, "Ringing"}, {181, "Call Is Being Forwarded"}, {182, "Queued"},
        {183, "Session Progress"}, {200, "OK"}, {202, "Accepted"}, {300, "Multiple Choices"},
        {301, "Moved Permanently"}, {302, "Moved Temporarily"}, {305, "Use Proxy"},
        {380, "Alternative Service"}, {400, "Bad Request"}, {401, "Unauthorized"},
        {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
        {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
        {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Conditional Request Failed"},
        {413, "Request Entity Too Large"}, {414, "Request-URI Too Large"}, {415, "Unsupported Media Type"},
        {416, "Unsupported Uri Scheme"}, {420, "Bad Extension"}, {421, "Extension Required"},
        {422, "Session Interval Too Small"}, {423, "Interval Too Short"}, {433, "Anonymity Disallowed"},
        {480, "Temporarily not available"}, {481, "Call Leg/Transaction Does Not Exist"},
        {482, "Loop Detected"}, {483, "Too Many Hops"}, {484, "Address Incomplete"}, {485, "Ambiguous"},
        {486, "Busy Here"}, {487, "Request Terminated"}, {488, "Not Acceptable Here"}, {489, "Bad Event"},
        {491, "Request Pending"}, {493, "Undecipherable"}, {500, "Internal Server Error"},
        {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
        {504, "Gateway Time-out"}, {505, "SIP Version not supported"}, {600, "Busy Everywhere"},
        {603, "Decline"}, {604, "Does not exist anywhere"}, {606, "Not Acceptable"},
    };
    ASSERT_EQ(56u, sizeof rows / sizeof rows[0]);
    int found = 0;
    // The count closes the gap that the rows leave open: if 56 codes in this range have a phrase
    // and each of the 56 rows matches, no other code in the range has one. A new phrase therefore
    // needs a new row and both counts raised.
    for (int code = -1000; code < 1000; ++code) {
        const char* phrase = core_message_default_reason(code);
        if (phrase != nullptr) ++found;
    }
    EXPECT_EQ(56, found);
    for (const row& r : rows) EXPECT_STREQ(r.phrase, core_message_default_reason(r.code)) << r.code;
    // Codes next to known ones, such as 101 or 199, give null and do not fall back to the phrase
    // of their class, so callers must handle null.
    for (int code : {99, 101, 199, 299, 699, 700, 0, -100})
        EXPECT_EQ(nullptr, core_message_default_reason(code)) << code;
}

TEST(MessageRecord, ErrorTexts) {
    EXPECT_STREQ("success", core_strerror(0));
    // Positive values count as success like 0, which suits calls that return a position or a
    // count.
    EXPECT_STREQ("success", core_strerror(5));
    EXPECT_STREQ("allocation failure", core_strerror(-4));
    EXPECT_STREQ("no common codec", core_strerror(-53));
    // Numbers without a text give "undefined", whether they lie between known codes, as -8 does,
    // or beyond them, as -59 and -60 do.
    EXPECT_STREQ("undefined", core_strerror(-8));
    EXPECT_STREQ("undefined", core_strerror(-60));
    EXPECT_STREQ("undefined", core_strerror(-59));
    EXPECT_STREQ("unknown host", core_strerror(-12));
    EXPECT_STREQ("time out", core_strerror(-50));
}

}  // namespace
