/*
 * Pins how message bodies are stored and read back. Raw bytes, or a MIME part with its own
 * headers, go into the message, come out by position, and are then serialised or cloned. The
 * text_of helper turns a body back into a string so that tests can compare bytes. Bodies fetched
 * from the message are not freed here, while clones and serialised text are released by the
 * caller.
 */
#include "msg/body.h"

#include <gtest/gtest.h>

#include <string>

#include "msg/media_type.h"
#include "test_helpers.h"

namespace {

using msgtest::take;

class BodyTest : public msgtest::MessageTest {
protected:
    // Builds the string from the reported length, so zero bytes inside the body survive. When
    // serialising yields no text the result is empty, and only rc tells why.
    static std::string text_of(const core_body_t* body, int* rc = nullptr) {
        char* text = nullptr;
        int length = 0;
        int result = core_body_to_str(body, &text, &length);
        if (rc != nullptr) *rc = result;
        std::string out = text == nullptr ? "" : std::string(text, static_cast<size_t>(length));
        core_util_free(text);
        return out;
    }
};

TEST_F(BodyTest, EmptyAndSinglePart) {
    ASSERT_EQ(0, core_message_set_body(message, "", 0));
    EXPECT_EQ(2, message->message_property);
    core_body_t* body = nullptr;
    ASSERT_EQ(0, core_message_get_body(message, 0, &body));
    EXPECT_EQ(0, body->length);
    EXPECT_EQ('\0', body->body[0]);
    int rc = 0;
    // An empty body can be stored and fetched, but serialising or cloning it returns -2.
    text_of(body, &rc);
    EXPECT_EQ(-2, rc);
    core_body_t* copy = nullptr;
    EXPECT_EQ(-2, core_body_clone(body, &copy));

    ASSERT_EQ(0, core_message_set_body(message, "v=0\r\n", 5));
    // The return value is the position found, so success for the second body is 1, not 0.
    ASSERT_EQ(1, core_message_get_body(message, 1, &body));
    EXPECT_EQ("v=0\r\n", text_of(body));
    EXPECT_EQ(-2, core_message_set_body(message, nullptr, 3));
    EXPECT_EQ(-2, core_message_set_body(nullptr, "x", 1));
}

TEST_F(BodyTest, MimePart) {
    const std::string part = "CoNtEnT-TyPe: application/sdp\r\nContent-ID: <abc@h>\r\nx-other: 1\r\n\r\nv=0\r\n";
    ASSERT_EQ(0, core_message_set_body_mime(message, part.data(), static_cast<int>(part.size())));
    core_body_t* body = nullptr;
    ASSERT_EQ(0, core_message_get_body(message, 0, &body));
    ASSERT_NE(nullptr, body->content_type);
    EXPECT_STREQ("sdp", body->content_type->subtype);
    // Three headers came in, but the content type is parsed into its own field, which leaves two
    // here. Serialising writes it first, in lower case, and raises the first letter of x-other.
    EXPECT_EQ(2, body->headers->count);
    EXPECT_EQ(5, body->length);
    EXPECT_EQ("content-type: application/sdp\r\nContent-ID: <abc@h>\r\nX-other: 1\r\n\r\nv=0\r\n", text_of(body));

    // In order: no headers, no colon, an empty value without and with a body, a blank line with no
    // body after it, no blank line, and an empty name.
    for (const std::string& bad : {std::string("\r\nv=0"), std::string("NoColon\r\n\r\nx"),
                                  std::string("X: \r\n\r\n"), std::string("X:\r\n\r\nx"),
                                  std::string("X: 1\r\n\r\n"), std::string("X: 1\r\n"), std::string(": v\r\n\r\nx")}) {
        EXPECT_EQ(-5, core_message_set_body_mime(message, bad.data(), static_cast<int>(bad.size()))) << bad;
    }
    EXPECT_EQ(1, message->body_list.count);
    const std::string lf_only = "Content-Type: text/plain\n\nhello";
    ASSERT_EQ(0, core_message_set_body_mime(message, lf_only.data(), static_cast<int>(lf_only.size())));
    ASSERT_EQ(1, core_message_get_body(message, 1, &body));
    EXPECT_EQ(5, body->length);
}

TEST_F(BodyTest, Rfc2046BodyPartHeaders) {
    const std::string part =
        "Content-type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
        "This is explicitly typed plain US-ASCII text.\r\n";
    ASSERT_EQ(0, core_message_set_body_mime(message, part.data(), static_cast<int>(part.size())));
    core_body_t* body = nullptr;
    ASSERT_EQ(0, core_message_get_body(message, 0, &body));
    EXPECT_STREQ("text", body->content_type->type);
    EXPECT_EQ(1, body->content_type->params.count);
    EXPECT_STREQ("Content-Transfer-Encoding", core_list_get_as<core_header_t>(body->headers, 0)->name);
}

TEST_F(BodyTest, ZeroBytesKeepTheirLength) {
    // A copy that relied on a terminator would stop after one byte instead of five.
    const char bytes[] = {'a', '\0', 'b', '\0', 'c'};
    ASSERT_EQ(0, core_message_set_body(message, bytes, 5));
    core_body_t* body = nullptr;
    core_message_get_body(message, 0, &body);
    core_body_t* copy = nullptr;
    ASSERT_EQ(0, core_body_clone(body, &copy));
    EXPECT_EQ(5, copy->length);
    EXPECT_EQ(std::string(bytes, 5), text_of(copy));
    core_body_free(copy);
}

TEST_F(BodyTest, AllocationFailures) {
    const std::string part = "Content-Type: application/sdp\r\nX-A: 1\r\n\r\nv=0\r\n";
    msgtest::expect_clean_failures(
        [&] {
            // Each step runs only if the ones before it succeeded, while the frees run on every
            // path, so they are also reached with pointers that are still null.
            core_message_t* made = nullptr;
            int rc = core_message_init(&made);
            if (rc == 0) rc = core_message_set_body_mime(made, part.data(), static_cast<int>(part.size()));
            if (rc == 0) rc = core_message_set_body(made, "abc", 3);
            core_message_t* copy = nullptr;
            if (rc == 0) rc = core_message_clone(made, &copy);
            char* text = nullptr;
            int length = 0;
            if (rc == 0) rc = core_body_to_str(core_list_get_as<core_body_t>(&copy->body_list, 0), &text, &length);
            core_util_free(text);
            core_message_free(copy);
            core_message_free(made);
            return rc;
        },
        {-4});
}

}  // namespace
