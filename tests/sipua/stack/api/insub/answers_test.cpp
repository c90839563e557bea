// Answers to SUBSCRIBEs of the dialog package, the answer and NOTIFY builders, the resend of a
// challenged NOTIFY and the removal of a subscription made to this side.
#include <string>
#include <vector>

#include "insub_fixture.h"
#include "msg/message.h"
#include "msg/util.h"
#include "stack/api/ecore_insubscription.h"
#include "stack/api/ecore_retry.h"
#include "stack/context/ecore_context.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_transaction.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"

namespace insubtest {
namespace {

using AnswersTest = InsubTest;

// Each row starts from a well-formed SUBSCRIBE for the dialog package and edits the stored request
// only afterwards, so the row's values are judged by ecore_insubscription_answer_new alone.
// "Dialog" is accepted but "dialog;sla" gets 489, so case is ignored while a value with a
// parameter does not match.
TEST_F(AnswersTest, DialogSubscribeAnswersByEventExpiresAndAccount) {
    const struct {
        const char* event;  // the value answer_new sees; NULL: no Event header
        const char* expires;  // NULL: no Expires header
        bool disabled;        // account disabled with UnregSendNotifyDeactive
        int status;
        const char* answer_expires;  // "" when the answer has none
        const char* state;           // Subscription-State of the NOTIFY; "" when none is sent
    } cases[] = {
        {nullptr, "600", false, 400, "", ""},
        {"presence", "600", false, 489, "", ""},
        {"dialog;sla", "600", false, 489, "", ""},
        {"Dialog", "600", false, 200, "600", "active"},
        {"dialog", "0", false, 200, "0", "terminated;reason=timeout"},
        {"dialog", nullptr, false, 200, "600", "active"},
        {"dialog", "600", true, 404, "", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string label = std::string(c.event != nullptr ? c.event : "(none)") + " " +
                                  (c.expires != nullptr ? c.expires : "(none)") + (c.disabled ? " disabled" : "");
        // Both fields are written on every row, not just the disabled one, because the context
        // lives through the whole loop and a row must not inherit the account state of the one
        // before.
        driver_.context()->line_context->unreg_send_notify_deactive = c.disabled ? 1 : 0;
        driver_.context()->line_context->active = c.disabled ? 0 : 1;
        // For a NULL the header is left out altogether, which exercises the default: that row
        // still expects Expires 600 in the answer and an active NOTIFY, unlike "0", which ends the
        // subscription at once.
        const std::string expires = c.expires != nullptr ? std::string("Expires: ") + c.expires + "\r\n" : "";
        // A new n per row gives each subscription its own Call-ID, so a later row opens a new
        // dialog instead of refreshing an earlier one. The Call-ID check at the end of the loop
        // relies on the same number.
        ecore_event_t* event = subscribe("Event: dialog\r\n" + expires, ++n);
        ASSERT_NE(event, nullptr) << label;
        // What the watcher asked for, as the stack handed it on.
        if (c.event != nullptr)
            ecore_replace_header_value(event->request, "Event", c.event);
        else
            ecore_remove_header_by_name(event->request, "Event");
        // The sent messages pile up over the rows, so counts are taken before the call and
        // compared after it. The third row answered with 200, for example, finds two such answers
        // already there and expects three.
        const size_t answered = answers(c.status).size();
        const size_t notified = notifies().size();
        // Zero is expected for the 400, 489 and 404 rows too: it means that an answer went out,
        // not that the subscription was accepted.
        EXPECT_EQ(ecore_insubscription_answer_new(event), 0) << label;
        driver_.run();
        ASSERT_EQ(answers(c.status).size(), answered + 1) << label;
        EXPECT_EQ(header(answers(c.status).back(), "Expires"), c.answer_expires) << label;
        const bool notifies_expected = c.state[0] != '\0';
        ASSERT_EQ(notifies().size(), notified + (notifies_expected ? 1 : 0)) << label;
        if (!notifies_expected) continue;
        const std::string notify = notifies().back();
        EXPECT_EQ(header(notify, "Subscription-State"), c.state) << label;
        // This holds for the "Dialog" row as well, so the NOTIFY carries the lower-case package
        // name and does not echo the spelling of the request.
        EXPECT_EQ(header(notify, "Event"), "dialog");
        EXPECT_EQ(header(notify, "Content-Type"), "application/dialog-info+xml");
        EXPECT_EQ(header(notify, "Call-ID"), "watch-" + std::to_string(n) + "@192.0.2.5");
    }
}

TEST_F(AnswersTest, ARefreshingSubscribeIsAnsweredAndNotifiedAgain) {
    ecore_event_t* first = subscribe("Event: dialog\r\nExpires: 600\r\n");
    ASSERT_EQ(ecore_insubscription_answer_new(first), 0);
    driver_.run();
    ecore_event_t* again = refresh(first, 2, "Event: dialog\r\nExpires: 0\r\n");
    ASSERT_NE(again, nullptr);
    // The refresh must land in the existing dialog; a different id would mean that a second
    // subscription had been created beside the first.
    EXPECT_EQ(again->dialog_id, first->dialog_id);
    EXPECT_EQ(ecore_insubscription_answer_new(again), 0);
    driver_.run();
    EXPECT_EQ(answers(200).size(), 2u);
    ASSERT_EQ(notifies().size(), 2u);
    EXPECT_EQ(header(notifies()[1], "Subscription-State"), "terminated;reason=timeout");
    // Both NOTIFYs belong to one dialog, so the number rises by exactly one. std::stoi stops at
    // the space, which leaves the method name out of the sum.
    EXPECT_EQ(header(notifies()[1], "CSeq"), std::to_string(std::stoi(header(notifies()[0], "CSeq"))  + 1) + " NOTIFY");
}

TEST_F(AnswersTest, AnswerBuildersRefuseWhatTheyCannotSend) {
    ecore_event_t* event = subscribe("Event: dialog\r\n");
    ASSERT_NE(event, nullptr);
    const int tr = event->transaction_id;
    core_message_t* answer = nullptr;
    support::clear_log();
    // These values lie outside the range named in the log text, on both sides. The refusal must
    // also leave the output pointer null, so a caller never picks up a half-built answer.
    for (int status : {0, 100, 700, -200}) {
        EXPECT_EQ(ecore_insubscription_build_answer(tr, status, &answer), -2) << status;
        EXPECT_EQ(answer, nullptr);
    }
    EXPECT_TRUE(support::log_contains("wrong status code (101<status<699)"));
    EXPECT_EQ(ecore_insubscription_build_answer(0, 200, &answer), -2);
    support::clear_log();
    // An id that is well formed but matches no transaction gives -6, while the zero id above gives
    // -2 as a bad argument.
    EXPECT_EQ(ecore_insubscription_build_answer(tr + 1000, 200, &answer), -6);
    EXPECT_TRUE(support::log_contains("No incoming subscription here?"));

    EXPECT_EQ(ecore_insubscription_send_answer(tr, 200, nullptr), -2);  // a 2xx is built first
    EXPECT_TRUE(support::log_contains("Wrong parameter?"));
    EXPECT_EQ(ecore_insubscription_send_answer(tr, 800, nullptr), -2);
    EXPECT_EQ(ecore_insubscription_send_answer(tr + 1000, 403, nullptr), -6);
    ASSERT_EQ(ecore_insubscription_build_answer(tr, 202, &answer), 0);
    // The status argument of the call stays at a valid 202, so it is the status inside the message
    // that causes the refusal.
    answer->status_code = 700;  // a status no answer may have
    EXPECT_EQ(ecore_insubscription_send_answer(tr, 202, answer), -2);  // freed
    EXPECT_TRUE(answers(700).empty());

    // A new answer has to be built because the refused send has already freed the previous one.
    // That this works also shows that neither building an answer nor a refused send uses up the
    // transaction.
    ASSERT_EQ(ecore_insubscription_build_answer(tr, 202, &answer), 0);
    EXPECT_EQ(ecore_insubscription_send_answer(tr, 202, answer), 0);
    driver_.run();
    ASSERT_EQ(answers(202).size(), 1u);
    EXPECT_EQ(header(answers(202)[0], "Expires"), "600");
    EXPECT_NE(header(answers(202)[0], "Contact"), "");
    EXPECT_EQ(notification(event)->dialogs->dialog->state, DIALOG_CONFIRMED);
    support::clear_log();
    // A 403 may be sent without a message, so the arguments are fine here; -3 comes from the 202
    // that has already gone out on this transaction.
    EXPECT_EQ(ecore_insubscription_send_answer(tr, 403, nullptr), -3);
    EXPECT_TRUE(support::log_contains("transaction already answered"));

    // A NOTIFY of the subscription is no request to answer.
    ASSERT_EQ(ecore_insubscription_send_dialog_info(event->dialog_id, 2, 0), 0);
    driver_.run();
    const core_transaction_t* notify = ecore_find_last_out_notify(notification(event), notification(event)->dialogs);
    ASSERT_NE(notify, nullptr);
    EXPECT_EQ(ecore_insubscription_send_answer(notify->transactionid, 200, nullptr), -2);
    EXPECT_TRUE(support::log_contains("a response must be given!"));
}

TEST_F(AnswersTest, SubscriptionStateOfTheNotify) {
    ecore_event_t* event = subscribe("Event: dialog\r\nExpires: 600\r\n");
    ASSERT_NE(event, nullptr);
    // With 100 of the 600 seconds gone, a pending NOTIFY must state the remaining 500 and not the
    // interval first granted.
    driver_.advance_ms(100 * 1000);
    // States 0 and 1 both read as pending, and the reason counts only for state 3: the active row
    // passes reason 4 without effect. An unknown reason such as 9 falls back to noresource, the
    // same text as reason 5.
    const struct {
        int state;
        int reason;
        const char* text;
    } cases[] = {{1, 0, "pending;expires=500"}, {0, 0, "pending;expires=500"}, {2, 4, "active"},
                 {3, 0, "terminated;reason=deactivated"}, {3, 1, "terminated;reason=probation"},
                 {3, 2, "terminated;reason=rejected"},    {3, 3, "terminated;reason=timeout"},
                 {3, 4, "terminated;reason=giveup"},      {3, 5, "terminated;reason=noresource"},
                 {3, 9, "terminated;reason=noresource"}};
    for (const auto& c : cases) {
        core_message_t* notify = nullptr;
        // The SUBSCRIBE has not been answered at this point, and building works all the same.
        // Sending a terminated NOTIFY does not drop the subscription either, since the rows after
        // it still use the same dialog id.
        ASSERT_EQ(ecore_insubscription_build_notify(event->dialog_id, c.state, c.reason, &notify), 0);
        ASSERT_NE(notify, nullptr);
        ASSERT_EQ(ecore_insubscription_send_request(event->dialog_id, notify), 0);
        driver_.run();
        EXPECT_EQ(header(notifies().back(), "Subscription-State"), c.text) << c.state << " " << c.reason;
    }
    // Each went out at once, none waiting for the answer to the one before.
    EXPECT_EQ(notifies().size(), sizeof cases / sizeof cases[0]);
    core_message_t* notify = nullptr;
    support::clear_log();
    EXPECT_EQ(ecore_insubscription_build_notify(event->dialog_id + 1000, 2, 0, &notify), -6);
    EXPECT_TRUE(support::log_contains("No incoming subscription here?"));
    EXPECT_EQ(ecore_insubscription_build_notify(0, 2, 0, &notify), -2);
    EXPECT_EQ(insubscription_build_request(event->dialog_id, "", &notify), -2);
    EXPECT_EQ(ecore_insubscription_send_request(event->dialog_id, nullptr), -2);
    EXPECT_EQ(ecore_insubscription_send_request(event->dialog_id + 1000, support::StackDriver::parse(
                                                    support::driver_request_text("NOTIFY"))), -6);
    // The failed builds above share this pointer, so one check covers them together.
    EXPECT_EQ(notify, nullptr);
}

TEST_F(AnswersTest, AChallengedNotifyIsResentWithCredentials) {
    ecore_event_t* event = subscribe("Event: dialog\r\n");
    ASSERT_EQ(ecore_insubscription_answer_new(event), 0);
    driver_.run();
    ecore_notify_t* n = notification(event);
    ecore_dialog_t* dialog = n->dialogs;
    core_transaction_t* first = ecore_find_last_out_notify(n, dialog);
    ASSERT_NE(first, nullptr);
    const std::string challenge = "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"n0nce\", qop=\"auth\"\r\n";
    driver_.receive(support::StackDriver::response_text(first, 401, "", challenge));
    // Read after the 401 has arrived but before the resend, so that the rise by one checked below
    // can only come from the resend.
    const int local_cseq = dialog->dialog->local_cseq;

    // The resend happens here without a call from the application; the second round below calls
    // the resend function directly.
    driver_.automatic_action();
    ASSERT_EQ(notifies().size(), 2u);
    const std::string resent = notifies()[1];
    EXPECT_EQ(header(resent, "CSeq"), std::to_string(std::stoi(header(notifies()[0], "CSeq")) + 1) + " NOTIFY");
    EXPECT_NE(header(resent, "Via"), header(notifies()[0], "Via"));  // a new branch
    EXPECT_NE(header(resent, "Authorization").find("username=\"alice\""), std::string::npos) << resent;
    // The resend repeats the body of the challenged NOTIFY, while CSeq, Via branch and credentials
    // change.
    EXPECT_EQ(body(resent), body(notifies()[0]));
    EXPECT_EQ(dialog->dialog->local_cseq, local_cseq + 1);
    core_transaction_t* second = ecore_find_last_out_notify(n, dialog);
    EXPECT_NE(second, first);

    // Challenged again: the next copy carries only the credentials for the new challenge.
    driver_.receive(support::StackDriver::response_text(second, 401, "", challenge));
    // With no transaction given, the function finds the NOTIFY to resend by itself from the
    // subscription and its dialog.
    EXPECT_EQ(ecore_notify_send_request_with_credential(n, dialog, nullptr), 0);
    driver_.run();
    ASSERT_EQ(notifies().size(), 3u);
    const std::string third = notifies()[2];
    // If the old credentials were copied along, the header would appear twice and rfind would
    // return a later position than find.
    EXPECT_EQ(third.find("Authorization:"), third.rfind("Authorization:")) << third;

    EXPECT_EQ(ecore_notify_send_request_with_credential(nullptr, dialog, nullptr), -2);
    EXPECT_EQ(ecore_notify_send_request_with_credential(n, nullptr, first), -2);
    const core_message_t* kept = first->last_response;
    // Without a stored response there is no challenge to compute credentials from, hence -6. The
    // pointer is put back afterwards so that the transaction owns its response again when the
    // stack is torn down.
    first->last_response = nullptr;
    EXPECT_EQ(ecore_notify_send_request_with_credential(n, dialog, first), -6);
    first->last_response = const_cast<core_message_t*>(kept);
}

TEST_F(AnswersTest, RemovalFreesTheSubscriptionAndSendsNothing) {
    ecore_event_t* event = subscribe("Event: dialog\r\n");
    ASSERT_NE(event, nullptr);
    // The removal must be silent towards the watcher, so the number of transport calls is compared
    // from before to after, whatever the SUBSCRIBE itself has caused.
    const size_t sent = driver_.transport().calls().size();
    EXPECT_EQ(ecore_insubscription_remove(event->dialog_id), 0);
    driver_.run();
    EXPECT_EQ(driver_.context()->notifications, nullptr);
    EXPECT_EQ(driver_.transport().calls().size(), sent);
    support::clear_log();
    // The event outlives the subscription, so its dialog id can still be read, but it no longer
    // leads anywhere: a second removal and a late answer both give -6.
    EXPECT_EQ(ecore_insubscription_remove(event->dialog_id), -6);
    EXPECT_TRUE(support::log_contains("No incoming subscription here?"));
    EXPECT_EQ(ecore_insubscription_remove(0), -2);
    EXPECT_EQ(ecore_insubscription_answer_new(event), -6);
    // Value-initialised, so its ids are zero and it is refused as a bad argument with -2, before
    // any lookup could give -6.
    ecore_event_t empty{};
    EXPECT_EQ(ecore_insubscription_answer_new(&empty), -2);
}

}  // namespace
}  // namespace insubtest
