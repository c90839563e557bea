// Transaction callbacks driven through the engine: requests sent in client transactions, answers
// received through the stack's incoming entry, timers on a fake clock, and the stack events and
// objects that result.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/util.h"
#include "stack/api/ecore_api.h"
#include "stack/api/ecore_build.h"
#include "stack/api/ecore_tr_callbacks.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_event.h"
#include "stack/engine/core_transaction.h"
#include "support/sipua_fakes.h"
#include "support/stack_driver.h"

namespace {

using support::driver_request_text;
using support::StackDriver;

using Events = std::vector<int>;

class CallbacksTest : public ::testing::Test {
protected:
    // Long enough for timer B or F (64 * T1 = 32 s) on UDP, in steps so that the
    // retransmission timers run on the way.
    void let_time_pass(int seconds) {
        for (int i = 0; i < seconds; ++i) driver_.advance_ms(1000);
    }

    ecore_tr_owner_t* owner(ecore_call_t* call, ecore_subscribe_t* subscription = nullptr,
                            ecore_notify_t* notification = nullptr) {
        return ecore_tr_owner_new(call, nullptr, subscription, notification);
    }
    static ecore_tr_owner_t* owner_of(const core_transaction_t* tr) {
        return static_cast<ecore_tr_owner_t*>(core_transaction_get_owner(tr));
    }

    // An outgoing call with its INVITE sent.
    core_transaction_t* invite(ecore_call_t** call_out = nullptr) {
        ecore_call_t* call = driver_.new_call();
        core_transaction_t* tr = driver_.send(driver_request_text("INVITE"), owner(call));
        call->outgoing_invite = tr;
        if (call_out != nullptr) *call_out = call;
        return tr;
    }

    void answer(const core_transaction_t* tr, int status, const std::string& tag = "", const std::string& extra = "",
                const std::string& reason = "") {
        ASSERT_EQ(driver_.receive(StackDriver::response_text(tr, status, tag, extra, reason)), 0);
    }

    StackDriver driver_;
};

// ---- 1xx and 2xx to INVITE ----------------------------------------------------------------------

TEST_F(CallbacksTest, TryingGivesOneProceedingAndNoDialog) {
    ecore_call_t* call = nullptr;
    core_transaction_t* tr = invite(&call);
    answer(tr, 100);
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_CALL_PROCEEDING}));
    EXPECT_EQ(call->dialogs, nullptr);
    EXPECT_EQ(owner_of(tr)->dialog, nullptr);
}

TEST_F(CallbacksTest, ProvisionalWithTagCreatesTheDialog) {
    const struct {
        int status;
        int event;
        int state;
    } cases[] = {
        {180, ECORE_CALL_RINGING, 4},
        {183, ECORE_CALL_RINGING, 3},
        {181, ECORE_CALL_RINGING, 2},
        {150, ECORE_CALL_PROCEEDING, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        ecore_call_t* call = nullptr;
        core_transaction_t* tr = invite(&call);
        answer(tr, c.status, "peer1");
        const std::vector<ecore_event_t*> events = driver_.take_events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]->type, c.event);
        ASSERT_NE(call->dialogs, nullptr);
        EXPECT_EQ(owner_of(tr)->dialog, call->dialogs);
        EXPECT_EQ(call->dialogs->state, c.state);
        EXPECT_GT(call->dialogs->id, 0);
        EXPECT_EQ(events[0]->dialog_id, call->dialogs->id);
        EXPECT_STREQ(call->dialogs->dialog->remote_tag, "peer1");
        EXPECT_EQ(call->dialogs->dialog->state, DIALOG_EARLY);
    }
}

TEST_F(CallbacksTest, ProvisionalOfAnotherForkReplacesTheCoreDialog) {
    ecore_call_t* call = nullptr;
    core_transaction_t* tr = invite(&call);
    answer(tr, 180, "forkA");
    support::clear_log();
    answer(tr, 183, "forkB");
    ASSERT_NE(call->dialogs, nullptr);
    EXPECT_EQ(call->dialogs->next, nullptr);
    EXPECT_STREQ(call->dialogs->dialog->remote_tag, "forkB");
    EXPECT_TRUE(support::log_contains("The dialog has been replaced with the new one from 1xx."));
    EXPECT_EQ(call->dialogs->state, 3);
}

TEST_F(CallbacksTest, AnswerOfAnotherForkKeepsTheOldCseq) {
    ecore_call_t* call = nullptr;
    core_transaction_t* tr = invite(&call);
    answer(tr, 183, "forkA");
    ecore_dialog_t* dialog = call->dialogs;
    ASSERT_NE(dialog, nullptr);
    dialog->dialog->local_cseq = 5;  // requests sent in fork A's early dialog (PRACK, UPDATE)
    dialog->prack_count = 2;
    driver_.take_events();
    support::clear_log();

    answer(tr, 200, "forkB");
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_CALL_ANSWERED}));
    EXPECT_TRUE(support::log_contains("Keeping OLD CSEQ."));
    EXPECT_TRUE(support::log_contains("The dialog has been replaced with the new one from 200ok."));
    ASSERT_EQ(call->dialogs, dialog);
    EXPECT_STREQ(dialog->dialog->remote_tag, "forkB");
    EXPECT_EQ(dialog->dialog->local_cseq, 5);
    EXPECT_EQ(dialog->dialog->state, DIALOG_CONFIRMED);
    EXPECT_EQ(dialog->prack_count, 0);
    EXPECT_EQ(dialog->state, 5);

    core_message_t* bye = nullptr;
    ASSERT_EQ(ecore_generate_request_within_dialog(&bye, "BYE", dialog->dialog, "UDP"), 0);
    EXPECT_GE(core_util_atoi(bye->cseq->number), 5);  // fork A's numbering goes on
    core_message_free(bye);
}

TEST_F(CallbacksTest, AnswerOfTheSameForkConfirmsWithoutReplacing) {
    ecore_call_t* call = nullptr;
    core_transaction_t* tr = invite(&call);
    answer(tr, 180, "peer1");
    core_dialog_t* core = call->dialogs->dialog;
    driver_.take_events();
    support::clear_log();
    answer(tr, 200, "peer1");
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_CALL_ANSWERED}));
    EXPECT_EQ(call->dialogs->dialog, core);
    EXPECT_EQ(core->state, DIALOG_CONFIRMED);
    EXPECT_FALSE(support::log_contains("Keeping OLD CSEQ."));
}

TEST_F(CallbacksTest, AnswerWithoutEarlyDialogCreatesAConfirmedOne) {
    ecore_call_t* call = nullptr;
    core_transaction_t* tr = invite(&call);
    call->retry_count = 2;
    answer(tr, 200, "peer1");
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_CALL_ANSWERED}));
    ASSERT_NE(call->dialogs, nullptr);
    EXPECT_EQ(call->dialogs->state, 5);
    EXPECT_EQ(call->dialogs->dialog->state, DIALOG_CONFIRMED);
    EXPECT_EQ(call->retry_count, 0);
}

// ---- Registrations and publications ---------------------------------------------------------

class RegisterTest : public CallbacksTest {
protected:
    core_transaction_t* register_request(int app_type = 0) {
        core_message_t* request = StackDriver::parse(driver_request_text("REGISTER", "reg-1@192.0.2.10"));
        request->app_type = app_type;
        return driver_.send(request);
    }
};

TEST_F(RegisterTest, GrantedExpiresShortensThePeriod) {
    const struct {
        std::string extra;  // of the 2xx
        int period;
    } cases[] = {
        {"Expires: 600\r\n", 660},
        {"Expires: 3580\r\n", 3600},
        {"Expires: 0\r\n", 3600},
        {"", 3600},
        {"Contact: <sip:alice@192.0.2.10;line=LINE>;expires=1200\r\n", 1260},
        {"Contact: <sip:alice@192.0.2.10;line=UPPER>;expires=1200\r\n", 1260},  // line id in any case
        {"Contact: <sip:alice@192.0.2.10;line=other>;expires=1200\r\n", 3600},
        {"Contact: <sip:alice@192.0.2.10;line=LINE>;expires=3560\r\n", 3600},
        {"Expires: 600\r\nContact: <sip:alice@192.0.2.10;line=LINE>;expires=300\r\n", 360},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        ecore_reg_t* reg = driver_.new_registration();
        reg->retry_count = 2;
        std::string line_id = reg->line_id;
        std::string upper = line_id;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        std::string extra = c.extra;
        const size_t at = extra.find("line=");
        if (at != std::string::npos && extra.compare(at + 5, 4, "LINE") == 0) extra.replace(at + 5, 4, line_id);
        if (at != std::string::npos && extra.compare(at + 5, 5, "UPPER") == 0) extra.replace(at + 5, 5, upper);
        core_transaction_t* tr = register_request();
        reg->last_transaction = tr;
        answer(tr, 200, "r1", extra);
        const std::vector<ecore_event_t*> events = driver_.take_events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]->type, ECORE_REGISTRATION_SUCCESS);
        EXPECT_EQ(events[0]->registration_id, reg->id);
        EXPECT_EQ(reg->period, c.period);
        EXPECT_EQ(reg->retry_count, 0);
    }
}

TEST_F(RegisterTest, ContactExpiresIsReadOnlyWhenOneContactWasRegistered) {
    ecore_reg_t* reg = driver_.new_registration();
    core_message_t* request = StackDriver::parse(
        driver_request_text("REGISTER", "reg-1@192.0.2.10", 1, "Contact: <sip:alice@192.0.2.11>\r\n"));
    core_transaction_t* tr = driver_.send(request);
    reg->last_transaction = tr;
    answer(tr, 200, "r1", "Contact: <sip:alice@192.0.2.10;line=" + std::string(reg->line_id) + ">;expires=100\r\n");
    EXPECT_EQ(reg->period, 3600);
    EXPECT_EQ(ecore_reg_update_expires_from_contact(nullptr, tr, tr->last_response), -2);
}

TEST_F(RegisterTest, AuthFailedInAnyCaseIsAFailure) {
    for (const char* reason : {"AUTH FAILED", "Auth Failed"}) {
        ecore_reg_t* reg = driver_.new_registration();
        core_transaction_t* tr = register_request();
        reg->last_transaction = tr;
        answer(tr, 200, "r1", "Expires: 600\r\n", reason);
        EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_REGISTRATION_FAILURE}));
        EXPECT_EQ(reg->period, 3600);
    }
}

TEST_F(RegisterTest, FailureAnswersAndNoAnswerAreFailures) {
    for (int status : {302, 403, 500, 600}) {
        SCOPED_TRACE(status);
        ecore_reg_t* reg = driver_.new_registration();
        core_transaction_t* tr = register_request();
        reg->last_transaction = tr;
        answer(tr, status, "r1");
        EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_REGISTRATION_FAILURE}));
    }
    for (bool trying : {false, true}) {
        SCOPED_TRACE(trying);
        ecore_reg_t* reg = driver_.new_registration();
        core_transaction_t* tr = register_request();
        reg->last_transaction = tr;
        if (trying) answer(tr, 100);
        let_time_pass(40);
        EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_REGISTRATION_FAILURE}));
    }
}

TEST_F(RegisterTest, ProbeAnswerWithoutRegistrationIsAMessage) {
    for (int status : {200, 404}) {
        SCOPED_TRACE(status);
        support::clear_log();
        answer(register_request(28), status, "r1");
        EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_MESSAGE_NEW}));
        EXPECT_TRUE(support::log_contains("CN_REG_TEST message response receive!"));
    }
    answer(register_request(0), 200, "r1");
    EXPECT_TRUE(driver_.take_event_types().empty());
}

TEST_F(CallbacksTest, PublicationPeriodAndEntityTag) {
    ecore_pub_t* publication = driver_.new_publication("sip:alice@example.com", "3600");
    publication->retry_count = 1;
    core_transaction_t* tr = driver_.send(driver_request_text("PUBLISH"));
    publication->last_transaction = tr;
    answer(tr, 200, "p1", "Expires: 600\r\nSIP-ETag: abc123\r\n");
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_MESSAGE_ANSWERED}));
    EXPECT_EQ(publication->period, 660);
    EXPECT_EQ(publication->retry_count, 0);
    EXPECT_STREQ(publication->entity_tag, "abc123");

    support::clear_log();
    core_transaction_t* unknown = driver_.send(driver_request_text("PUBLISH"));
    answer(unknown, 200, "p1");
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_MESSAGE_ANSWERED}));
    EXPECT_TRUE(support::log_contains("2xx (id=" + std::to_string(unknown->transactionid) +
                                      ") No publication to update"));
}

// ---- 503 with a further server --------------------------------------------------------------

TEST_F(CallbacksTest, ServiceUnavailableMovesToAFurtherServer) {
    for (bool further : {true, false}) {
        SCOPED_TRACE(further);
        core_transaction_t* tr = invite();
        std::snprintf(tr->stack.host_record.addresses[0].address, 64, "%s", "192.0.2.5");
        if (further) std::snprintf(tr->stack.host_record.addresses[1].address, 64, "%s", "192.0.2.6");
        const int invites = driver_.sent_count("INVITE");
        answer(tr, 503, "s1");
        if (further) {
            EXPECT_TRUE(driver_.take_event_types().empty());
            EXPECT_EQ(driver_.sent_count("INVITE"), invites + 1);
            EXPECT_EQ(tr->stack.failover, 1);
            EXPECT_EQ(tr->state, ICT_CALLING);
            answer(tr, 200, "s2");  // the further server takes the call
            EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_CALL_ANSWERED}));
        } else {
            EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_CALL_SERVERFAILURE}));
            EXPECT_EQ(driver_.sent_count("INVITE"), invites);
        }
    }
}

TEST_F(RegisterTest, ServiceUnavailableRegistrationMovesToAFurtherServer) {
    ecore_reg_t* reg = driver_.new_registration();
    core_transaction_t* tr = register_request();
    reg->last_transaction = tr;
    core_dns_service_t* service = core_transaction_service_record(&tr->stack);
    ASSERT_NE(service, nullptr);
    std::snprintf(service->candidates[0].host, 268, "%s", "192.0.2.5");
    std::snprintf(service->candidates[1].host, 268, "%s", "192.0.2.6");
    answer(tr, 503, "r1");
    EXPECT_TRUE(driver_.take_event_types().empty());
    EXPECT_EQ(driver_.sent_count("REGISTER"), 2);
    EXPECT_EQ(tr->state, NICT_TRYING);
    answer(tr, 200, "r2", "Expires: 600\r\n");
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_REGISTRATION_SUCCESS}));
    EXPECT_EQ(reg->period, 660);
}

// ---- Failure classes --------------------------------------------------------------------------

TEST_F(CallbacksTest, FailureClassesByWhatTheRequestBelongsTo) {
    enum Target { publish, stand_alone, invite_early, notify, subscribe, in_call };
    const struct {
        int status;
        Target target;
        int event;
        int state;  // of the owner's dialog afterwards; -1 without one
    } cases[] = {
        {302, publish, ECORE_MESSAGE_REDIRECTED, -1},
        {404, publish, ECORE_MESSAGE_REQUESTFAILURE, -1},
        {500, publish, ECORE_MESSAGE_SERVERFAILURE, -1},
        {603, publish, ECORE_MESSAGE_GLOBALFAILURE, -1},
        {302, stand_alone, ECORE_MESSAGE_REDIRECTED, -1},
        {407, stand_alone, ECORE_MESSAGE_REQUESTFAILURE, -1},
        {503, stand_alone, ECORE_MESSAGE_SERVERFAILURE, -1},
        {600, stand_alone, ECORE_MESSAGE_GLOBALFAILURE, -1},
        {302, invite_early, ECORE_CALL_REDIRECTED, 6},
        {401, invite_early, ECORE_CALL_REQUESTFAILURE, 7},
        {407, invite_early, ECORE_CALL_REQUESTFAILURE, 7},
        {486, invite_early, ECORE_CALL_REQUESTFAILURE, 8},
        {500, invite_early, ECORE_CALL_SERVERFAILURE, 9},
        {603, invite_early, ECORE_CALL_GLOBALFAILURE, 10},
        {302, notify, ECORE_NOTIFICATION_REDIRECTED, -1},
        {481, notify, ECORE_NOTIFICATION_REQUESTFAILURE, -1},
        {500, notify, ECORE_NOTIFICATION_SERVERFAILURE, -1},
        {603, notify, ECORE_NOTIFICATION_GLOBALFAILURE, -1},
        {302, subscribe, ECORE_SUBSCRIPTION_REDIRECTED, 6},
        {489, subscribe, ECORE_SUBSCRIPTION_REQUESTFAILURE, 8},
        {407, subscribe, ECORE_SUBSCRIPTION_REQUESTFAILURE, 7},
        {500, subscribe, ECORE_SUBSCRIPTION_SERVERFAILURE, 9},
        {603, subscribe, ECORE_SUBSCRIPTION_GLOBALFAILURE, 10},
        {302, in_call, ECORE_CALL_MESSAGE_REDIRECTED, 5},
        {481, in_call, ECORE_CALL_MESSAGE_REQUESTFAILURE, 5},
        {500, in_call, ECORE_CALL_MESSAGE_SERVERFAILURE, 5},
        {603, in_call, ECORE_CALL_MESSAGE_GLOBALFAILURE, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " to target " + std::to_string(c.target));
        core_transaction_t* tr = nullptr;
        ecore_dialog_t* dialog = nullptr;
        switch (c.target) {
            case publish: {
                ecore_pub_t* publication = driver_.new_publication();
                tr = driver_.send(driver_request_text("PUBLISH"));
                publication->last_transaction = tr;
                break;
            }
            case stand_alone:  // an owner record naming nothing, as the stack gives them
                tr = driver_.send(driver_request_text("OPTIONS"), owner(nullptr));
                break;
            case invite_early: {
                ecore_call_t* call = nullptr;
                tr = invite(&call);
                answer(tr, 180, "e1");
                dialog = call->dialogs;
                break;
            }
            case notify: {
                ecore_notify_t* notification = driver_.new_notification();
                tr = driver_.send(driver_request_text("NOTIFY", "n@x", 1, "Subscription-State: active\r\n"),
                                  owner(nullptr, nullptr, notification));
                notification->outgoing_notify = tr;
                break;
            }
            case subscribe: {
                ecore_subscribe_t* subscription = driver_.new_subscription();
                tr = driver_.send(driver_request_text("SUBSCRIBE", "s@x", 1, "Event: dialog\r\n"),
                                  owner(nullptr, subscription));
                subscription->outgoing_subscribe = tr;
                answer(tr, 183, "e1");  // an early subscription dialog
                dialog = subscription->dialogs;
                break;
            }
            case in_call: {
                ecore_call_t* call = nullptr;
                core_transaction_t* invite_tr = invite(&call);
                answer(invite_tr, 200, "c1");
                dialog = call->dialogs;
                tr = driver_.send(driver_request_text("INFO", "call-1@192.0.2.10", 2),
                                  ecore_tr_owner_new(call, dialog, nullptr, nullptr));
                break;
            }
        }
        ASSERT_NE(tr, nullptr);
        driver_.take_events();
        answer(tr, c.status, "f1");
        const std::vector<ecore_event_t*> events = driver_.take_events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]->type, c.event);
        if (c.state == -1) continue;
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->state, c.state);
        const bool early_ended = c.target == invite_early || c.target == subscribe;
        EXPECT_EQ(dialog->dialog == nullptr, early_ended);
    }
}

TEST_F(CallbacksTest, FailureOfAReInviteKeepsTheConfirmedDialog) {
    ecore_call_t* call = nullptr;
    core_transaction_t* first = invite(&call);
    answer(first, 200, "c1");
    ecore_dialog_t* dialog = call->dialogs;
    core_transaction_t* reinvite = driver_.send(driver_request_text("INVITE", "call-1@192.0.2.10", 2),
                                                ecore_tr_owner_new(call, dialog, nullptr, nullptr));
    driver_.take_events();
    answer(reinvite, 302, "c1");
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_CALL_REDIRECTED}));
    ASSERT_NE(dialog->dialog, nullptr);
    EXPECT_EQ(dialog->state, 5);  // a redirection leaves a confirmed dialog's state
}

// ---- Subscriptions and notifications ---------------------------------------------------------

TEST_F(CallbacksTest, SubscriptionAnswerSetsPeriodAndDialog) {
    const struct {
        std::string extra;
        int period;
    } cases[] = {{"Expires: 1800\r\n", 1800}, {"Expires: -5\r\n", 3600}, {"", 900}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        ecore_subscribe_t* subscription = driver_.new_subscription();
        subscription->refresh_period = 900;
        subscription->retry_count = 2;
        core_transaction_t* tr =
            driver_.send(driver_request_text("SUBSCRIBE", "s@x"), owner(nullptr, subscription));
        subscription->outgoing_subscribe = tr;
        answer(tr, 202, "s1", c.extra);
        EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_SUBSCRIPTION_ANSWERED}));
        EXPECT_EQ(subscription->refresh_period, c.period);
        EXPECT_EQ(subscription->retry_count, 0);
        ASSERT_NE(subscription->dialogs, nullptr);
        EXPECT_EQ(subscription->dialogs->state, 5);
        EXPECT_EQ(subscription->dialogs->dialog->state, DIALOG_CONFIRMED);
    }
}

TEST_F(CallbacksTest, SubscriptionTryingIsSilentAndOtherProvisionalsProceed) {
    ecore_subscribe_t* subscription = driver_.new_subscription();
    core_transaction_t* tr = driver_.send(driver_request_text("SUBSCRIBE", "s@x"), owner(nullptr, subscription));
    answer(tr, 100);
    EXPECT_TRUE(driver_.take_event_types().empty());
    answer(tr, 180, "s1");
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_SUBSCRIPTION_PROCEEDING}));
    ASSERT_NE(subscription->dialogs, nullptr);
}

TEST_F(CallbacksTest, RefreshAnswerFindsTheSubscriptionDialogByTag) {
    ecore_subscribe_t* subscription = driver_.new_subscription();
    core_transaction_t* first = driver_.send(driver_request_text("SUBSCRIBE", "s@x"), owner(nullptr, subscription));
    answer(first, 200, "s1");
    ecore_dialog_t* dialog = subscription->dialogs;
    ASSERT_NE(dialog, nullptr);
    support::clear_log();
    core_transaction_t* refresh =
        driver_.send(driver_request_text("SUBSCRIBE", "s@x", 2), owner(nullptr, subscription));
    answer(refresh, 200, "s1");
    EXPECT_EQ(owner_of(refresh)->dialog, dialog);
    EXPECT_EQ(dialog->next, nullptr);
    EXPECT_TRUE(support::log_contains("found established early dialog for this subscribe"));
}

TEST_F(CallbacksTest, RefusedNotifyEndsTheNotificationAfterItsEvent) {
    ecore_notify_t* notification = driver_.new_notification();
    core_transaction_t* tr = driver_.send(driver_request_text("NOTIFY", "n@x", 1, "Subscription-State: active\r\n"),
                                          owner(nullptr, nullptr, notification));
    notification->outgoing_notify = tr;
    answer(tr, 481, "n1");
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_NOTIFICATION_REQUESTFAILURE}));
    EXPECT_EQ(driver_.context()->notifications, notification);
    let_time_pass(6);  // timer K ends the transaction
    EXPECT_EQ(driver_.context()->notifications, nullptr);
    EXPECT_TRUE(driver_.take_event_types().empty());
}

TEST_F(CallbacksTest, ChallengedNotifyKeepsTheNotification) {
    ecore_notify_t* notification = driver_.new_notification();
    core_transaction_t* tr = driver_.send(driver_request_text("NOTIFY", "n@x", 1, "Subscription-State: active\r\n"),
                                          owner(nullptr, nullptr, notification));
    notification->outgoing_notify = tr;
    answer(tr, 407, "n1");
    let_time_pass(6);
    EXPECT_EQ(driver_.context()->notifications, notification);
}

TEST_F(CallbacksTest, UnansweredNotifyFailsAndEndsTheNotification) {
    ecore_notify_t* notification = driver_.new_notification();
    core_transaction_t* tr = driver_.send(driver_request_text("NOTIFY", "n@x", 1, "Subscription-State: active\r\n"),
                                          owner(nullptr, nullptr, notification));
    notification->outgoing_notify = tr;
    let_time_pass(40);
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_NOTIFICATION_REQUESTFAILURE}));
    EXPECT_EQ(driver_.context()->notifications, nullptr);
}

TEST_F(CallbacksTest, NotifyThatEndsTheSubscriptionFreesItOnItsAnswer) {
    for (const char* state : {"terminated;reason=timeout", "TERMINATED"}) {
        SCOPED_TRACE(state);
        ecore_notify_t* notification = driver_.new_notification();
        core_transaction_t* tr = driver_.send(
            driver_request_text("NOTIFY", "n@x", 1, std::string("Subscription-State: ") + state + "\r\n"),
            owner(nullptr, nullptr, notification));
        notification->outgoing_notify = tr;
        answer(tr, 200, "n1");
        EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_NOTIFICATION_ANSWERED}));
        EXPECT_EQ(driver_.context()->notifications, nullptr);
        EXPECT_EQ(core_transaction_get_owner(tr), nullptr);
        let_time_pass(6);  // the transaction ends without its freed owner
        EXPECT_TRUE(driver_.take_event_types().empty());
    }
}

TEST_F(CallbacksTest, AnsweredNotifyOfATerminatedSubscriptionEndsIt) {
    ecore_notify_t* notification = driver_.new_notification();
    core_transaction_t* tr = driver_.send(driver_request_text("NOTIFY", "n@x", 1, "Subscription-State: active\r\n"),
                                          owner(nullptr, nullptr, notification));
    notification->outgoing_notify = tr;
    answer(tr, 200, "n1");
    EXPECT_EQ(driver_.context()->notifications, notification);
    notification->state = 3;
    let_time_pass(6);
    EXPECT_EQ(driver_.context()->notifications, nullptr);
}

TEST_F(CallbacksTest, UnsubscriptionEndsUnlessChallenged) {
    const struct {
        int status;
        bool kept;
    } cases[] = {{407, true}, {401, true}, {200, false}, {481, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        ecore_subscribe_t* subscription = driver_.new_subscription();
        core_transaction_t* tr =
            driver_.send(driver_request_text("SUBSCRIBE", "s@x", 1, "Expires: 0\r\n"), owner(nullptr, subscription));
        subscription->outgoing_subscribe = tr;
        answer(tr, c.status, "s1");
        let_time_pass(6);
        bool listed = false;
        for (ecore_subscribe_t* s = driver_.context()->subscriptions; s != nullptr; s = s->next)
            listed = listed || s == subscription;
        EXPECT_EQ(listed, c.kept);
    }
}

TEST_F(CallbacksTest, UnansweredSubscribeFailsAndEndsTheSubscription) {
    ecore_subscribe_t* subscription = driver_.new_subscription();
    core_transaction_t* tr =
        driver_.send(driver_request_text("SUBSCRIBE", "s@x", 1, "Expires: 3600\r\n"), owner(nullptr, subscription));
    subscription->outgoing_subscribe = tr;
    answer(tr, 100);
    let_time_pass(40);
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_SUBSCRIPTION_REQUESTFAILURE}));
    EXPECT_EQ(driver_.context()->subscriptions, nullptr);
}

// ---- Requests outside calls and in calls -----------------------------------------------------

TEST_F(CallbacksTest, StandAloneRequestsWithoutAnswerFail) {
    core_transaction_t* options = driver_.send(driver_request_text("OPTIONS"));
    driver_.send(driver_request_text("MESSAGE", "m@x"));
    answer(options, 180, "o1");
    EXPECT_EQ(driver_.take_event_types(), (Events{}));  // no owner record: nothing
    let_time_pass(40);
    // The OPTIONS got a provisional answer, so only the MESSAGE fails.
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_MESSAGE_REQUESTFAILURE}));
}

TEST_F(CallbacksTest, OptionsAnswersOutsideAndInsideCalls) {
    core_transaction_t* outside = driver_.send(driver_request_text("OPTIONS"), ecore_tr_owner_new(nullptr, nullptr, nullptr, nullptr));
    answer(outside, 180, "o1");
    answer(outside, 200, "o1");
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_MESSAGE_PROCEEDING, ECORE_MESSAGE_ANSWERED}));

    ecore_call_t* call = driver_.new_call();
    core_transaction_t* inside = driver_.send(driver_request_text("OPTIONS", "o@x"), owner(call));
    answer(inside, 180, "o1");
    answer(inside, 200, "o1");
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_CALL_MESSAGE_PROCEEDING, ECORE_CALL_MESSAGE_ANSWERED}));
}

TEST_F(CallbacksTest, ByeAnswerTerminatesTheDialog) {
    ecore_call_t* call = nullptr;
    answer(invite(&call), 200, "c1");
    ecore_dialog_t* dialog = call->dialogs;
    driver_.take_events();
    core_transaction_t* bye = driver_.send(driver_request_text("BYE", "call-1@192.0.2.10", 2),
                                           ecore_tr_owner_new(call, dialog, nullptr, nullptr));
    answer(bye, 200, "c1");
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_CALL_MESSAGE_ANSWERED}));
    EXPECT_EQ(dialog->state, 11);
}

TEST_F(CallbacksTest, UnansweredRequestInACallFails) {
    ecore_call_t* call = nullptr;
    answer(invite(&call), 200, "c1");
    driver_.take_events();
    driver_.send(driver_request_text("INFO", "call-1@192.0.2.10", 2),
                 ecore_tr_owner_new(call, call->dialogs, nullptr, nullptr));
    let_time_pass(40);
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_CALL_MESSAGE_REQUESTFAILURE}));
}

class IncomingCallTest : public CallbacksTest {
protected:
    // An INVITE of the peer through the incoming entry: the stack makes the call and its dialog.
    ecore_call_t* incoming_call() {
        EXPECT_EQ(driver_.receive(peer_request("INVITE", 1, "")), 0);
        EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_CALL_INVITE}));
        ecore_call_t* call = driver_.context()->calls;
        EXPECT_NE(call, nullptr);
        if (call != nullptr && call->dialogs != nullptr) local_tag_ = call->dialogs->dialog->local_tag;
        return call;
    }

    std::string peer_request(const std::string& method, int cseq, const std::string& to_tag) {
        return method + " sip:alice@" + support::kDriverLocalHost + " SIP/2.0\r\n" + "Via: SIP/2.0/UDP " +
               support::kDriverPeerHost + ":5060;branch=z9hG4bKpeer" + method + std::to_string(cseq) + "\r\n" +
               "From: <sip:bob@example.com>;tag=peer\r\n" + "To: <sip:alice@example.com>" +
               (to_tag.empty() ? "" : ";tag=" + to_tag) + "\r\n" + "Call-ID: in-1@192.0.2.5\r\n" +
               "CSeq: " + std::to_string(cseq) + " " + method + "\r\n" + "Contact: <sip:bob@" +
               support::kDriverPeerHost + ">\r\n" + "Max-Forwards: 70\r\n" + "Content-Length: 0\r\n\r\n";
    }

    std::string local_tag_;
};

TEST_F(IncomingCallTest, ByeGivesMessageNewAndClosedOnceEach) {
    ecore_call_t* call = incoming_call();
    ASSERT_NE(call, nullptr);
    ASSERT_FALSE(local_tag_.empty());
    ASSERT_EQ(driver_.receive(peer_request("BYE", 2, local_tag_)), 0);
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_CALL_MESSAGE_NEW, ECORE_CALL_CLOSED}));
}

TEST_F(IncomingCallTest, InfoGivesMessageNew) {
    ASSERT_NE(incoming_call(), nullptr);
    ASSERT_EQ(driver_.receive(peer_request("INFO", 2, local_tag_)), 0);
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_CALL_MESSAGE_NEW}));
}

TEST_F(IncomingCallTest, RefusalClosesTheCallAndEndsTheEarlyDialog) {
    ecore_call_t* call = incoming_call();
    ASSERT_NE(call, nullptr);
    core_transaction_t* tr = call->incoming_invite;
    ASSERT_NE(tr, nullptr);
    ecore_dialog_t* dialog = call->dialogs;
    core_message_t* refusal = nullptr;
    ASSERT_EQ(ecore_build_response_default(&refusal, dialog->dialog, 486, tr->orig_request), 0);
    core_event_t* event = core_new_outgoing_sipmessage(refusal);
    event->transactionid = tr->transactionid;
    core_transaction_add_event(tr, event);
    driver_.run();
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_CALL_CLOSED}));
    // The early dialog is dropped after the refusal's state: it ends terminated.
    EXPECT_EQ(dialog->dialog, nullptr);
    EXPECT_EQ(dialog->state, 11);
}

TEST_F(CallbacksTest, RequestsOutsideCallsAreNewMessages) {
    const std::string options = std::string("OPTIONS sip:alice@") + support::kDriverLocalHost + " SIP/2.0\r\n" +
                                "Via: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bKopt\r\n" +
                                "From: <sip:bob@example.com>;tag=peer\r\nTo: <sip:alice@example.com>\r\n" +
                                "Call-ID: opt-1@192.0.2.5\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\n" +
                                "Content-Length: 0\r\n\r\n";
    ASSERT_EQ(driver_.receive(options), 0);
    const Events types = driver_.take_event_types();
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.back(), ECORE_MESSAGE_NEW);
}

// A server transaction of the engine for a request of the peer, with the owner record.
core_transaction_t* server_transaction(StackDriver& driver, const std::string& method, ecore_tr_owner_t* owner) {
    core_message_t* request = StackDriver::parse(driver_request_text(method, "srv@x"));
    core_transaction_t* tr = nullptr;
    if (ecore_transaction_init(&tr, method == "INVITE" ? IST : NIST, driver.engine(), request) != 0) {
        core_message_free(request);
        core_util_free(owner);
        return nullptr;
    }
    tr->orig_request = request;
    core_transaction_set_owner(tr, owner);
    return tr;
}

TEST_F(CallbacksTest, ReceivedRequestsByOwner) {
    enum Owner { none, empty, call, notification, subscription };
    const struct {
        Owner owner;
        const char* method;
        Events events;
    } cases[] = {
        {none, "MESSAGE", {ECORE_MESSAGE_NEW}},
        {empty, "OPTIONS", {ECORE_MESSAGE_NEW}},
        {call, "INFO", {ECORE_CALL_MESSAGE_NEW}},
        {call, "NOTIFY", {ECORE_CALL_MESSAGE_NEW}},
        {call, "BYE", {}},
        {notification, "SUBSCRIBE", {ECORE_IN_SUBSCRIPTION_NEW}},
        {notification, "INFO", {}},
        {subscription, "NOTIFY", {ECORE_SUBSCRIPTION_NOTIFY}},
        {subscription, "SUBSCRIBE", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.owner) + " " + c.method);
        ecore_tr_owner_t* record = nullptr;
        if (c.owner == empty) record = owner(nullptr);
        if (c.owner == call) record = owner(driver_.new_call());
        if (c.owner == notification) record = owner(nullptr, nullptr, driver_.new_notification());
        if (c.owner == subscription) record = owner(nullptr, driver_.new_subscription());
        core_transaction_t* tr = server_transaction(driver_, c.method, record);
        ASSERT_NE(tr, nullptr);
        ecore_cb_rcv_request(CORE_CB_NIST_OTHER_RECEIVED, tr, tr->orig_request);
        EXPECT_EQ(driver_.take_event_types(), c.events);
    }
}

TEST_F(CallbacksTest, SentResponsesSetTheDialogState) {
    const struct {
        int status;
        const char* method;
        int state;
        Events events;
    } cases[] = {
        {180, "INVITE", 2, {}},
        {200, "INVITE", 5, {}},
        {200, "UPDATE", 5, {ECORE_CALL_2XX_FOR_UPDATE_SENT}},
        {302, "INFO", 6, {}},
        {486, "INVITE", 8, {}},  // a confirmed dialog keeps its core dialog
        {500, "INFO", 9, {}},
        {603, "INFO", 10, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
        ecore_call_t* call = nullptr;
        answer(invite(&call), 200, "c1");
        driver_.take_events();
        ecore_dialog_t* dialog = call->dialogs;
        core_transaction_t* tr = server_transaction(driver_, c.method, ecore_tr_owner_new(call, dialog, nullptr, nullptr));
        ASSERT_NE(tr, nullptr);
        core_message_t* response = StackDriver::parse(StackDriver::response_text(tr, c.status, "c1"));
        ecore_cb_snd_response(CORE_CB_NIST_2XX_SENT, tr, response);
        core_message_free(response);
        EXPECT_EQ(dialog->state, c.state);
        EXPECT_NE(dialog->dialog, nullptr);
        EXPECT_EQ(driver_.take_event_types(), c.events);
    }
}

// ---- Timer B and transport errors ------------------------------------------------------------

TEST_F(CallbacksTest, TimerBGivesTimeout) {
    ecore_call_t* call = nullptr;
    core_transaction_t* tr = invite(&call);
    let_time_pass(40);
    const std::vector<ecore_event_t*> events = driver_.take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->type, ECORE_CALL_TIMEOUT);
    EXPECT_EQ(events[0]->call_id, call->id);
    EXPECT_EQ(tr->state, ICT_TERMINATED);
}

TEST_F(CallbacksTest, TryingWithoutFurtherAnswerTimesOut) {
    core_transaction_t* tr = invite();
    answer(tr, 100);
    driver_.take_events();
    let_time_pass(40);
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_CALL_TIMEOUT}));
}

TEST_F(CallbacksTest, TransportErrorOfAFirstInviteFails) {
    const struct {
        int candidate_index;  // destinations moved on so far
        int error;
        Events events;
    } cases[] = {
        {0, -1, {ECORE_CALL_REQUESTFAILURE}},
        {0, 10, {}},
        {1, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.candidate_index) + "/" + std::to_string(c.error));
        support::clear_log();
        core_transaction_t* tr = invite();
        tr->stack.candidate_index = c.candidate_index;
        driver_.transport_error(tr, c.error);
        EXPECT_EQ(driver_.take_event_types(), c.events);
        EXPECT_TRUE(support::log_contains("transport error (id=" + std::to_string(tr->transactionid) + ")"));
    }
}

TEST_F(CallbacksTest, TransportErrorOfOtherKindsRaisesNothing) {
    ecore_call_t* call = driver_.new_call();
    core_transaction_t* tr = driver_.send(driver_request_text("INFO"), owner(call));
    driver_.transport_error(tr, -1);
    // The end without any answer is the kill callback's failure, not the transport error's.
    EXPECT_EQ(driver_.take_event_types(), (Events{ECORE_CALL_MESSAGE_REQUESTFAILURE}));
}

TEST_F(CallbacksTest, RetransmissionsAreLogged) {
    core_transaction_t* tr = driver_.send(driver_request_text("OPTIONS"));
    support::clear_log();
    driver_.advance_ms(600);  // timer E
    EXPECT_TRUE(support::log_contains("send request retransmission (id=" + std::to_string(tr->transactionid) + ")"));
    core_transaction_t* refused = invite();
    answer(refused, 486, "r1");
    support::clear_log();
    answer(refused, 486, "r1");
    EXPECT_TRUE(support::log_contains("receive response retransmission (id=" +
                                      std::to_string(refused->transactionid) + ")"));
}

}  // namespace
