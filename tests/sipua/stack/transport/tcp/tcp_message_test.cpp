// Text of a message sent over TCP: the first Route of an out-of-dialog request is left out.
#include <gtest/gtest.h>

#include <string>

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/serializer.h"
#include "msg/util.h"
#include "stack/transport/ecore_tcp.h"
#include "support/sipua_fakes.h"

namespace {

std::string request(const std::string& to) {
    return "INVITE sip:bob@192.0.2.9 SIP/2.0\r\n"
           "Via: SIP/2.0/TCP 192.0.2.4:5060;branch=z9hG4bK77\r\n"
           "Route: <sip:proxy1.example.com;lr>\r\n"
           "Route: <sip:proxy2.example.com;lr>\r\n"
           "From: <sip:alice@example.com>;tag=f1\r\n"
           "To: " + to + "\r\n"
           "Call-ID: c1@192.0.2.4\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n";
}

std::string text_of(core_message_t* message, int (*to_str)(core_message_t*, char**, size_t*)) {
    char* text = nullptr;
    size_t length = 0;
    EXPECT_EQ(to_str(message, &text, &length), 0);
    std::string result(text ? text : "", length);
    core_util_free(text);
    return result;
}

class TcpMessageTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        support::reset_sipua_fakes();
        core_parser_init();
    }
};

TEST_P(TcpMessageTest, FirstRouteLeftOutOfDialogOnly) {
    const bool in_dialog = GetParam();
    const std::string text = request(in_dialog ? "<sip:bob@example.com>;tag=t9" : "<sip:bob@example.com>");
    core_message_t* message = nullptr;
    ASSERT_EQ(core_message_init(&message), 0);
    ASSERT_EQ(core_message_parse(message, text.data(), text.size()), 0);
    // A text cached before must not stand in for the text without the Route.
    const std::string full = text_of(message, core_message_to_str);
    ASSERT_NE(full.find("proxy1"), std::string::npos);

    const std::string sent = text_of(message, tcp_message_to_str);
    EXPECT_EQ(sent.find("proxy1") == std::string::npos, !in_dialog);
    EXPECT_NE(sent.find("proxy2"), std::string::npos);
    // The message keeps its route set, in order, and its next text has it again.
    EXPECT_EQ(message->route_list.count, 2);
    EXPECT_EQ(text_of(message, core_message_to_str), full);
    core_message_free(message);
}

INSTANTIATE_TEST_SUITE_P(Dialog, TcpMessageTest, ::testing::Bool());

}  // namespace
