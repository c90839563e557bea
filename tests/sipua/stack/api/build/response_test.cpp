// Default responses, dialog-forming answers and the answer to a pending INVITE.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "handlers_fixture.h"
#include "msg/from.h"
#include "msg/header.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "stack/api/ecore_api.h"
#include "stack/api/ecore_build.h"
#include "stack/engine/core_dialog.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_util.h"

namespace {

using handlerstest::HandlersTest;
using handlerstest::Request;

// Checks the responses built for received requests, from the default answer through one that forms
// a dialog to the answer sent for a pending INVITE, and then the added Via and the random text.
// The reader helpers turn an absent field into an empty string, so tests can compare text without
// null checks. ecore_build_response_default() makes an answer, which
// ecore_complete_answer_establishing_dialog() then extends in place. Answers handed back through
// the out pointer belong to the test, which frees them. Tests of ecore_answer_invite() also run
// the state machines before they look at what was sent.
std::string to_tag(const core_message_t* message) {
    core_uri_param_t* tag = nullptr;
    if (message->to == nullptr || core_uri_param_get_by_name(&message->to->params, "tag", &tag) != 0) return "";
    return tag->value != nullptr ? tag->value : "";
}

std::string header(const core_message_t* message, const char* name) {
    core_header_t* found = nullptr;
    // The lookup reports failure with a negative number, so zero and above count as found; the tag
    // lookup in to_tag() instead treats anything but zero as failure.
    if (core_message_get_header_by_name(message, name, 0, &found) < 0 || found->value == nullptr) return "";
    return found->value;
}

std::string contact(const core_message_t* message) {
    auto* first = core_list_get_as<core_contact_t>(&message->contact_list, 0);
    char* text = nullptr;
    if (first == nullptr || core_contact_to_str(first, &text) != 0) return "";
    // The text is copied first because the allocated buffer has to be freed before returning.
    std::string result = text;
    core_util_free(text);
    return result;
}

class ResponseTest : public HandlersTest {
protected:
    core_message_t* request(const Request& spec) { return parse(handlerstest::text_of(spec)); }
};

TEST_F(ResponseTest, ReasonPhrasesFollowMethodAndCode) {
    // The phrase depends on the method as well as the code: 481 reads differently for NOTIFY and
    // INFO. 199 stands for a code without a phrase of its own.
    struct Case {
        int status;
        const char* method;
        const char* reason;
    } cases[] = {
        {481, "NOTIFY", "Subscription Does Not Exist"}, {481, "INFO", "Call Leg/Transaction Does Not Exist"},
        {202, "SUBSCRIBE", "Accepted subscription"},    {101, "INVITE", "Dialog Establishement"},
        {199, "INVITE", "Unknown code"},                {200, "OPTIONS", "OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
        core_message_t* answer = nullptr;
        ASSERT_EQ(ecore_build_response_default(&answer, nullptr, c.status, request(Request{c.method})), 0);
        EXPECT_STREQ(answer->reason_phrase, c.reason);
        EXPECT_EQ(answer->status_code, c.status);
        // A response has neither method nor request URI, so both must stay null and not be copied
        // from the request.
        EXPECT_EQ(answer->method, nullptr);
        EXPECT_EQ(answer->req_uri, nullptr);
        core_message_free(answer);
    }
}

// The order of choice is: a tag already in the request's To, then the dialog's local tag, then a
// drawn number. A 100 gets none.
TEST_F(ResponseTest, ToTagComesFromDialogOrIsDrawnExceptFor100) {
    core_message_t* invite = request(Request{"INVITE"});
    core_message_t* answer = nullptr;
    ASSERT_EQ(ecore_build_response_default(&answer, nullptr, 100, invite), 0);
    EXPECT_EQ(to_tag(answer), "");
    core_message_free(answer);

    ASSERT_EQ(ecore_build_response_default(&answer, nullptr, 180, invite), 0);
    const std::string drawn = to_tag(answer);
    EXPECT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_STREQ(answer->call_id->number, invite->call_id->number);
    EXPECT_EQ(core_list_size(&answer->via_list), core_list_size(&invite->via_list));
    core_message_free(answer);

    // A zeroed dialog on the stack with just the local tag set is enough here. The tag is a local
    // array, so this dialog must not go through a function that frees its fields.
    core_dialog_t dialog{};
    char local_tag[] = "dlg-tag";
    dialog.local_tag = local_tag;
    ASSERT_EQ(ecore_build_response_default(&answer, &dialog, 180, invite), 0);
    EXPECT_EQ(to_tag(answer), "dlg-tag");
    core_message_free(answer);

    // Both sources are present, the request's "kept" and the dialog's "dlg-tag", and the request's
    // tag must win.
    Request tagged{"INFO"};
    tagged.to = "<sip:bob@example.com>;tag=kept";
    ASSERT_EQ(ecore_build_response_default(&answer, &dialog, 200, request(tagged)), 0);
    EXPECT_EQ(to_tag(answer), "kept");
    core_message_free(answer);
}

TEST_F(ResponseTest, SubscribeAnswerCopiesEventOrSaysPresence) {
    // Without an Event header the SUBSCRIBE answer falls back to presence; with one it repeats the
    // value. The INFO at the end shows that the fallback is not applied to every method.
    Request subscribe{"SUBSCRIBE"};
    core_message_t* answer = nullptr;
    ASSERT_EQ(ecore_build_response_default(&answer, nullptr, 202, request(subscribe)), 0);
    EXPECT_EQ(header(answer, "Event"), "presence");
    core_message_free(answer);
    subscribe.extra = "Event: dialog\r\n";
    ASSERT_EQ(ecore_build_response_default(&answer, nullptr, 202, request(subscribe)), 0);
    EXPECT_EQ(header(answer, "Event"), "dialog");
    core_message_free(answer);
    ASSERT_EQ(ecore_build_response_default(&answer, nullptr, 200, request(Request{"INFO"})), 0);
    EXPECT_EQ(header(answer, "Event"), "");
    core_message_free(answer);
}

TEST_F(ResponseTest, WithoutRequestNothingIsBuilt) {
    // Starts from a non-null marker, so the null seen afterwards must have been written by the
    // builder.
    core_message_t* answer = reinterpret_cast<core_message_t*>(this);
    EXPECT_EQ(ecore_build_response_default(&answer, nullptr, 200, nullptr), -2);
    EXPECT_EQ(answer, nullptr);
}

TEST_F(ResponseTest, DialogFormingAnswerCopiesRecordRoutesAndAddsContact) {
    Request invite{"INVITE"};
    invite.extra = "Record-Route: <sip:p1.example.com;lr>\r\nRecord-Route: <sip:p2.example.com;lr>\r\n";
    core_message_t* offer = request(invite);
    core_message_t* answer = nullptr;
    ASSERT_EQ(ecore_build_response_default(&answer, nullptr, 200, offer), 0);
    ASSERT_EQ(ecore_complete_answer_establishing_dialog(answer, offer), 0);
    // Both entries have to be copied, as the caller builds its route set from them.
    EXPECT_EQ(core_list_size(&answer->record_route_list), 2);
    EXPECT_EQ(contact(answer), "<sip:bob@192.0.2.10>");
    core_message_free(answer);
}

TEST_F(ResponseTest, DialogFormingAnswerWithoutLocalAddressFails) {
    core_message_t* offer = request(Request{"INVITE"});
    core_message_t* answer = nullptr;
    ASSERT_EQ(ecore_build_response_default(&answer, nullptr, 200, offer), 0);
    // The address is removed after the default answer is built, so the -10 can come from nothing
    // but the completing step.
    sipua_util_set_local_ip(2, nullptr);
    EXPECT_EQ(ecore_complete_answer_establishing_dialog(answer, offer), -10);
    EXPECT_TRUE(support::log_contains("no default interface defined"));
    // The failed completion leaves the answer with its caller, which still has to free it.
    core_message_free(answer);
}

TEST_F(ResponseTest, AnsweringAnAnsweredInviteSendsNothing) {
    for (int state : {IST_COMPLETED, IST_CONFIRMED, IST_TERMINATED}) {
        SCOPED_TRACE(state);
        ecore_call_t* call = incoming_call();
        // Lets everything already queued go out first, so that the count taken next covers it.
        run_machines();
        const auto before = sent_statuses().size();
        call->incoming_invite->state = state;
        core_message_t* answer = nullptr;
        EXPECT_EQ(ecore_answer_invite(call, call->dialogs, 200, &answer, 1), -3);
        EXPECT_EQ(answer, nullptr);
        EXPECT_TRUE(support::log_contains("transaction already answered"));
        // A wrongly queued answer would not show in the count until the machines run, hence this
        // second run.
        run_machines();
        EXPECT_EQ(sent_statuses().size(), before);
        call->incoming_invite->state = IST_PROCEEDING;
        // Takes the call off the context's list before freeing it, so that no dangling pointer
        // stays behind. This works as long as the call is the head of the list.
        context_->calls = call->next;
        ecore_call_free(call);
    }
}

TEST_F(ResponseTest, AnswerInviteKeepsOrSendsTheAnswer) {
    ecore_call_t* call = incoming_call();
    ecore_dialog_t* dialog = call->dialogs;
    core_message_t* answer = nullptr;
    // A last argument of 0 hands the answer to the caller, complete with Contact and not sent.
    ASSERT_EQ(ecore_answer_invite(call, dialog, 180, &answer, 0), 0);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(contact(answer), "<sip:bob@192.0.2.10>");
    core_message_free(answer);

    // A last argument of 1 sends the answer instead: the out pointer comes back null, the 200 is
    // kept in the dialog, and the dialog is confirmed even before the machines run.
    ASSERT_EQ(ecore_answer_invite(call, dialog, 200, &answer, 1), 0);
    EXPECT_EQ(answer, nullptr);
    EXPECT_NE(dialog->kept_200ok, nullptr);
    EXPECT_EQ(dialog->dialog->state, DIALOG_CONFIRMED);
    run_machines();
    EXPECT_EQ(sent_statuses().back(), 200);

    EXPECT_EQ(ecore_answer_invite(nullptr, nullptr, 200, &answer, 1), -6);
    EXPECT_TRUE(support::log_contains("cannot find transaction to answer"));
}

}  // namespace

namespace {

TEST(RandomTextTest, AlnumTextEndsInADigitAndHoldsANonZeroDigit) {
    EXPECT_EQ(ecore_random_alnum_string(0), nullptr);
    // Repeated because a single random text could satisfy the rules by chance.
    for (int round = 0; round < 50; ++round) {
        char* text = ecore_random_alnum_string(10);
        ASSERT_NE(text, nullptr);
        const std::string value = text;
        // Freed before the assertions, so that a fatal one does not leak the text.
        core_util_free(text);
        ASSERT_EQ(value.size(), 10u);
        EXPECT_NE(value.find_first_of("123456789"), std::string::npos);
        EXPECT_TRUE(value.back() >= '0' && value.back() <= '9');
        for (char c : value) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << value;
    }
}

TEST_F(ResponseTest, TopViaByFamilyAndRportOption) {
    std::snprintf(context_->transport_name, sizeof context_->transport_name, "%s", "UDP");
    // The option is on for both families, but rport may appear in the IPv4 Via alone.
    context_->options.rport = 1;
    struct Case {
        int family;
        const char* local;
        const char* start;
    } cases[] = {
        {10, "2001:db8::1", "SIP/2.0/UDP [2001:db8::1]:5060;branch=z9hG4bK"},
        {2, "192.0.2.10", "SIP/2.0/UDP 192.0.2.10:5060;rport;branch=z9hG4bK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        core_message_t* options = request(Request{"OPTIONS"});
        ASSERT_EQ(ecore_request_add_via(options, nullptr, c.local, c.family), 0);
        char* text = nullptr;
        // Reads the last list entry, since the added Via stands behind those the parsed request
        // already had.
        ASSERT_EQ(core_via_to_str(core_list_get_as<core_via_t>(&options->via_list, core_list_size(&options->via_list) - 1), &text), 0);
        EXPECT_EQ(std::string(text).rfind(c.start, 0), 0u) << text;
        core_util_free(text);
    }
    EXPECT_EQ(ecore_request_add_via(nullptr, nullptr, "192.0.2.10", 2), -2);
}

}  // namespace
