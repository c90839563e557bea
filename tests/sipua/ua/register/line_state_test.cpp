// Line-state reports, the failure text and the line-state query.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "markupkit.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "reg_texts.h"
#include "support/ua_fixture.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/register/sipua_register_api.h"

namespace {

using support::UaTest;

// The extra text without its NUL; the NUL must be the last byte.
std::string text_of(const support::QueueMessage& message) {
    // EXPECT is used because gtest's fatal assertions only compile in functions that return void.
    EXPECT_FALSE(message.extra.empty());
    EXPECT_EQ(message.extra.back(), '\0');
    return message.extra.substr(0, message.extra.size() - 1);
}

// The failreason attribute as an XML reader sees it; fails the test for a text that is not
// well-formed.
std::string read_reason(const std::string& text) {
    xml_doc_t doc = xml_load_buffer(text.c_str(), text.size());
    xml_node_t info = xml_doc_child_by_name(doc, "info");
    EXPECT_FALSE(xml_node_empty(info)) << text;
    const char* reason = xml_node_attribute(info, "failreason");
    std::string value = reason != nullptr ? reason : "<none>";
    xml_doc_close(doc);
    return value;
}

using LineStateTest = UaTest;

// The second report differs in code and reason but not in state, and the comparison looks at the
// state alone. So one message goes out and it keeps the first report's 403.
TEST_F(LineStateTest, AStateEqualToTheStoredOneIsNotSentAgain) {
    sipua_reg_report_line_state(LS_REGISTER_FAIL, 403, "Forbidden");
    sipua_reg_report_line_state(LS_REGISTER_FAIL, 404, "Not Found");
    auto states = line_states();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].wparam, 1);
    EXPECT_EQ(states[0].lparam, LS_REGISTER_FAIL);
    EXPECT_EQ(text_of(states[0]), "<info failid=\"403\" failreason=\"Forbidden\"/>");
    EXPECT_TRUE(support::log_contains("[001] reg status changed to  [(LS_REGISTER_FAIL) -- (3)], reason=[Forbidden]"));
}

// LS_REGISTERED is accepted only while a registration is in state 2, and from then on failures and
// retries of another server are dropped. LS_UNREGISTERING still passes, which makes two messages
// from five reports.
TEST_F(LineStateTest, RegisteredNeedsARegisteredServerAndFailureNeedsNone) {
    ecore_reg_t* reg = add_registration(0, 0);
    sipua_reg_report_line_state(LS_REGISTERED, 0, nullptr);
    EXPECT_EQ(line_->line_state, -1);
    // State 2 is what makes the same call count now; with state 0 above it left line_state at -1.
    reg->state = 2;
    sipua_reg_report_line_state(LS_REGISTERED, 0, nullptr);
    EXPECT_EQ(line_->line_state, LS_REGISTERED);
    // A second server fails while the first stays registered: nothing at all.
    add_registration(1, 3);
    sipua_reg_report_line_state(LS_REGISTER_FAIL, 408, "request timout!");
    sipua_reg_report_line_state(LS_REGISTERING, 0, nullptr);
    EXPECT_EQ(line_->line_state, LS_REGISTERED);
    sipua_reg_report_line_state(LS_UNREGISTERING, 0, nullptr);
    auto states = line_states();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].lparam, LS_REGISTERED);
    EXPECT_EQ(states[0].extra, "");
    EXPECT_EQ(states[1].lparam, LS_UNREGISTERING);
}

// A null reason is what selects the short forms: with -1 both attributes are empty, with a real
// code such as 408 the text is just its NUL. With an empty but non-null reason even -1 is printed
// as a number.
TEST_F(LineStateTest, FailureTexts) {
    const struct {
        int failid;
        const char* reason;
        std::string extra;  // with its NUL
    } cases[] = {
        {-1, nullptr, std::string("<info failid=\"\" failreason=\"\"/>") + '\0'},
        {408, nullptr, std::string(1, '\0')},
        {503, "Service Unavailable", std::string("<info failid=\"503\" failreason=\"Service Unavailable\"/>") + '\0'},
        {-1, "", std::string("<info failid=\"-1\" failreason=\"\"/>") + '\0'},
    };
    for (const auto& c : cases) {
        // Each round starts from another state; otherwise every failure after the first would
        // equal the stored state and be dropped, leaving one message instead of four.
        line_->line_state = LS_REGISTERING;
        sipua_reg_report_line_state(LS_REGISTER_FAIL, c.failid, c.reason);
    }
    auto states = line_states();
    ASSERT_EQ(states.size(), 4u);
    for (std::size_t n = 0; n < states.size(); ++n) EXPECT_EQ(states[n].extra, cases[n].extra) << n;
}

TEST_F(LineStateTest, ReasonsAreEscapedAndCutWithoutBreakingTheText) {
    const std::string reason = "Busy <here> & \"there\" 'now'";
    line_->line_state = LS_REGISTERING;
    sipua_reg_report_line_state(LS_REGISTER_FAIL, 486, reason.c_str());
    auto states = line_states();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(text_of(states[0]),
              "<info failid=\"486\" failreason=\"Busy &lt;here&gt; &amp; &quot;there&quot; &apos;now&apos;\"/>");
    // Reading the text back must give the original reason, so each of the five escapes is undone
    // by an ordinary XML reader.
    EXPECT_EQ(read_reason(text_of(states[0])), reason);

    // Long reasons: at most 299 characters, cut before an escape or a UTF-8 character.
    for (const std::string& filler : {std::string(400, '&'), std::string(400, 'x'), std::string(200, '\xc3') + "",
                                      std::string(10, 'y') + std::string(300, '"')}) {
        // The buffer has 300 bytes including the NUL, hence the limit of 299 characters.
        std::string text(300, '\0');
        std::string input = filler;
        // A filler of lone lead bytes only marks this case: the real input is 200 complete
        // two-byte characters, 400 bytes in all.
        if (filler[0] == '\xc3') {
            input.clear();
            for (int n = 0; n < 200; ++n) input += "\xc3\xa9";
        }
        // The returned length must match the text written, since the string is cut to it. The
        // markup around a code of 500 takes 34 characters, which leaves 265 for the reason: 53
        // escaped ampersands, or 132 two-byte characters with one byte unused.
        const int length = sipua_reg_format_fail_text(500, input.c_str(), &text[0], text.size());
        text.resize(static_cast<std::size_t>(length));
        EXPECT_LE(text.size(), 299u);
        // The longest escape here has six characters, so a cut in front of it need leave no more
        // than five unused; the lower bound catches a cut that drops far more.
        EXPECT_GE(text.size(), 290u);
        EXPECT_EQ(text.substr(text.size() - 3), "\"/>");
        const std::string read = read_reason(text);
        // What the reader sees must be a prefix of the input. Half an escape or half a character
        // would spoil the parse or this comparison.
        EXPECT_EQ(input.compare(0, read.size(), read), 0) << text;
    }
}

TEST_F(LineStateTest, DirectIpStoresButNeverBroadcasts) {
    line_->direct_ip = 1;
    sipua_reg_report_line_state(LS_REGISTERING, 0, nullptr);
    // This state differs from the one just stored, so the silence below cannot come from the rule
    // about equal states.
    sipua_reg_report_line_state(LS_REGISTER_FAIL, -1, nullptr);
    EXPECT_EQ(line_->line_state, LS_REGISTER_FAIL);
    EXPECT_TRUE(line_states().empty());
}

// With the mark at 1 one report yields two messages, LS_REGISTERED_ON_BOOT and then LS_REGISTERED;
// with 0 it yields only the second. That gives three in total.
TEST_F(LineStateTest, RegisterOnBootAnnouncesItselfFirst) {
    for (int mark : {1, 0}) {
        line_->line_state = LS_REGISTERING;
        line_->power_on_registration = static_cast<uint16_t>(mark);
        ecore_reg_t* reg = add_registration(0, 2);
        sipua_reg_report_line_state(LS_REGISTERED, 0, nullptr);
        // The registration is unlinked before it is freed, so the context holds no dangling
        // pointer and the next round starts with an empty list.
        context_->registrations = nullptr;
        ecore_reg_free(reg);
        EXPECT_EQ(line_->power_on_registration, mark);  // only a failed REGISTER clears it
    }
    auto states = line_states();
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].lparam, LS_REGISTERED_ON_BOOT);
    EXPECT_EQ(states[1].lparam, LS_REGISTERED);
    EXPECT_EQ(states[2].lparam, LS_REGISTERED);
    EXPECT_TRUE(support::log_contains("[001] reg ok when power on"));
}

// The result tells whether the report was taken: 0 with the failure stored, or -1 with line_state
// untouched once active is 0.
TEST_F(LineStateTest, ReportFailNeedsAnEnabledAccount) {
    line_->line_state = LS_REGISTERING;
    EXPECT_EQ(sipua_reg_report_fail(-1, nullptr), 0);
    EXPECT_EQ(line_->line_state, LS_REGISTER_FAIL);
    line_->active = 0;
    line_->line_state = LS_REGISTERING;
    EXPECT_EQ(sipua_reg_report_fail(-1, nullptr), -1);
    EXPECT_EQ(line_->line_state, LS_REGISTERING);
    EXPECT_TRUE(support::log_contains("[001] reg fail,need re-register"));
}

// ---- Query ------------------------------------------------------------------------------------

using QueryTest = UaTest;

TEST_F(QueryTest, WithAThreadNameOnlyThatThreadHearsIt) {
    support::QueueStub asker(root_, "app_asker");
    line_->line_state = LS_REGISTER_FAIL;
    const std::string name = "app_asker";
    auto query = support::ua_message(SIP_MSG_QUERY_LINE_STATE, 0, 0, &name);
    // The return value is -1 for a known and an unknown thread name alike, so only the queues show
    // whether an answer was delivered.
    EXPECT_EQ(sipua_reg_on_query_line_state(query), -1);
    const std::string unknown = "app_nobody";
    auto lost = support::ua_message(SIP_MSG_QUERY_LINE_STATE, 0, 0, &unknown);
    EXPECT_EQ(sipua_reg_on_query_line_state(lost), -1);

    auto answer = asker.wait_for(BROAD_MSG_LINE_STATE_CHANGE, std::chrono::seconds(5));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->wparam, 1);
    EXPECT_EQ(answer->lparam, LS_REGISTER_FAIL);
    // No registration was added in this test, and the text then carries 408 and "Request Timeout".
    EXPECT_EQ(answer->extra, std::string("<info failid=\"408\" failreason=\"Request Timeout\"/>") + '\0');
    EXPECT_TRUE(line_states().empty());
    EXPECT_TRUE(phone_messages().empty());
    // One answer for two queries: the one naming an unknown thread reached neither this queue nor,
    // as checked above, the broadcast listener.
    EXPECT_EQ(asker.count(BROAD_MSG_LINE_STATE_CHANGE), 1);
}

// A registered line adds two phone messages to the broadcast, in this order: the server's address
// and the stored feature key result. The tests with a failed line expect none.
TEST_F(QueryTest, WithoutANameItIsBroadcastAndARegisteredLineTellsItsServer) {
    line_->line_state = LS_REGISTERED;
    line_->feature_key_sub_result = 7;
    auto query = support::ua_message(SIP_MSG_QUERY_LINE_STATE, 0, 0);
    EXPECT_EQ(sipua_reg_on_query_line_state(query), -1);
    auto states = line_states();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].lparam, LS_REGISTERED);
    EXPECT_EQ(states[0].extra, "");
    auto sent = phone_messages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, PHONE_MSG_CHANGE_TO_BAK_SIP_SERVER);
    EXPECT_EQ(sent[0].extra, std::string("127.0.0.2") + '\0');
    EXPECT_EQ(sent[1].id, PHONE_MSG_FEATURE_KEY_SUBSCRIBE_RESULT);
    EXPECT_EQ(sent[1].lparam, 7);
}

TEST_F(QueryTest, AFailedServerZeroAnswersWithItsLastAnswerEscaped) {
    line_->line_state = LS_REGISTER_FAIL;
    ecore_reg_t* reg = add_registration(0, 3);
    // The transaction lives on the stack and is only lent to the registration, so the pointer is
    // cleared again before the test ends.
    core_transaction_t transaction{};
    transaction.last_response = support::parse_sip(regtest::answer_text(503, "Down & <out>"));
    reg->last_transaction = &transaction;
    auto query = support::ua_message(SIP_MSG_QUERY_LINE_STATE, 0, 0);
    sipua_reg_on_query_line_state(query);
    reg->last_transaction = nullptr;
    core_message_free(transaction.last_response);
    auto states = line_states();
    ASSERT_EQ(states.size(), 1u);
    // The code and reason come from the last response rather than the 408 text, and the reason is
    // escaped just as in a reported failure.
    EXPECT_EQ(text_of(states[0]), "<info failid=\"503\" failreason=\"Down &amp; &lt;out&gt;\"/>");
    EXPECT_TRUE(phone_messages().empty());
}

}  // namespace
