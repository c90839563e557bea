// The registration token: divisor from the Call-ID, the answer and its Contact parameters.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "msg/list.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/uri.h"
#include "stack/api/ecore_register.h"

namespace {

// Letters are skipped, so "a1b2c3d4e5" gives 1234, and digits after the fourth are ignored. Fewer
// than four are filled up with zeros on the right: "x7" becomes 7000 and "12" becomes 1200.
// Leading zeros keep their place, so "0012" is 12. No digits give 0.
TEST(ZolvTest, DivisorTakesTheFirstFourDigitsInOrder) {
    struct Case {
        const char* call_id;
        int divisor;
    } cases[] = {
        {"a1b2c3d4e5", 1234}, {"98765", 9876}, {"x7", 7000}, {"12", 1200}, {"abc", 0}, {"0012", 12}, {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ecore_reg_zolv_divisor(c.call_id), c.divisor) << c.call_id;
}

// Half is added and the fraction is cut off. 1851 / 1234 is just over 1.5 and gives 2, while 1850
// / 1234 falls just short and gives 1. Cutting goes towards zero, so -3000 / 1000 becomes -2.5 and
// then -2, not -3. A divisor of 0 or a value that is not a number gives -1, and quotients beyond
// the int range stop at its limits.
TEST(ZolvTest, AnswerRoundsTheQuotient) {
    struct Case {
        const char* call_id;
        const char* value;
        int answer;
    } cases[] = {
        {"1234abc", "12340", 10},   {"1234", "1851", 2},     {"1234", "1850", 1},    {"5000", "2499", 0},
        {"1000", "-3000", -2},      {"12", "3600", 3},       {"abc", "5", -1},       {"0000", "5", -1},
        {"1", "1e30", INT_MAX},     {"1", "-1e30", INT_MIN}, {"1", "nan", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call_id) + " " + c.value);
        EXPECT_EQ(ecore_reg_zolv_answer(c.call_id, c.value), c.answer);
    }
    EXPECT_EQ(ecore_reg_zolv_answer(nullptr, "5"), -1);
    EXPECT_EQ(ecore_reg_zolv_answer("1234", nullptr), -1);
    // The rule the server applies: (int)(atof(V) / D + 0.5).
    EXPECT_EQ(ecore_reg_zolv_answer("4821zz", "987654"),
              static_cast<int>(static_cast<float>(std::atof("987654")) / 4821.0f + 0.5f));
}

// All 256 byte values are tried, because those above 127 become negative where char is signed and
// must still not count as digits.
TEST(ZolvTest, IsDigit) {
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(ecore_is_digit(static_cast<char>(c)), c >= '0' && c <= '9' ? 1 : 0) << c;
}

// The fixed Call-ID starts with 4821, which is the divisor for the token test below. An empty
// contact leaves the header out altogether. The caller owns the message and frees it.
core_message_t* parse(const std::string& start, const std::string& contact) {
    const std::string text = start +
                             "\r\nVia: SIP/2.0/UDP 192.0.2.10;branch=z9hG4bK1\r\n"
                             "From: <sip:alice@example.com>;tag=1\r\nTo: <sip:alice@example.com>\r\n"
                             "Call-ID: 4821abc@192.0.2.10\r\nCSeq: 1 REGISTER\r\n" +
                             (contact.empty() ? "" : "Contact: " + contact + "\r\n") + "Content-Length: 0\r\n\r\n";
    core_message_t* message = nullptr;
    core_message_init(&message);
    EXPECT_EQ(core_message_parse(message, text.c_str(), text.size()), 0) << text;
    return message;
}

std::string param(const core_message_t* message, const char* name) {
    const auto* contact = core_list_get_as<core_contact_t>(&message->contact_list, 0);
    core_uri_param_t* found = nullptr;
    if (contact == nullptr || core_uri_param_get_by_name(&contact->params, name, &found) != 0) return "<none>";
    return found->value != nullptr ? found->value : "";
}

// The token 9642 divided by 4821 is 2, which replaces the 0 in sip.zolv1. The request stays as it
// was if the challenge has no token in its Contact header parameters, or if the REGISTER lacks one
// of the two parameters, so both are needed before either is written.
TEST(ZolvTest, ContactParametersAnswerTheChallengeToken) {
    struct Case {
        const char* name;
        std::string answer_contact;
        std::string register_contact;
        std::string zolv1;
        bool zolv2_changes;
    } cases[] = {
        {"answered", "<sip:alice@192.0.2.10>;sip.zolv1=9642", "<sip:alice@192.0.2.10>;sip.zolv1=0;sip.zolv2=0", "2",
         true},
        {"challenge without token", "<sip:alice@192.0.2.10>", "<sip:alice@192.0.2.10>;sip.zolv1=0;sip.zolv2=0", "0",
         false},
        {"challenge without Contact", "", "<sip:alice@192.0.2.10>;sip.zolv1=0;sip.zolv2=0", "0", false},
        {"token parameter of the URI only", "<sip:alice@192.0.2.10;sip.zolv1=9642>",
         "<sip:alice@192.0.2.10>;sip.zolv1=0;sip.zolv2=0", "0", false},
        {"REGISTER without zolv2", "<sip:alice@192.0.2.10>;sip.zolv1=9642", "<sip:alice@192.0.2.10>;sip.zolv1=0",
         "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core_message_t* answer = parse("SIP/2.0 401 Unauthorized", c.answer_contact);
        core_message_t* request = parse("REGISTER sip:example.com SIP/2.0", c.register_contact);
        const std::string zolv2 = param(request, "sip.zolv2");
        ecore_reg_add_zolv_params(request, answer);
        EXPECT_EQ(param(request, "sip.zolv1"), c.zolv1);
        EXPECT_EQ(param(request, "sip.zolv2") != zolv2, c.zolv2_changes);
        core_message_free(answer);
        core_message_free(request);
    }
}

}  // namespace
