// Resends of challenged SUBSCRIBEs with credentials, by the automatic actions and directly, and
// the unsubscribe that keeps the old credentials.
#include <string>
#include <vector>

#include "msg/from.h"
#include "msg/header.h"
#include "msg/list.h"
#include "msg/uri.h"
#include "msg/via.h"
#include "stack/context/ecore_context.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_transaction.h"
#include "sub_fixture.h"
#include "support/sipua_fakes.h"

namespace subtest {
namespace {

// The owner is stored untyped on the transaction, hence the cast. It is null once a transaction
// has been replaced, so the tests read fields through this only for transactions that are still in
// use.
const ecore_tr_owner_t* owner_of(const core_transaction_t* tr) {
    return static_cast<const ecore_tr_owner_t*>(core_transaction_get_owner(tr));
}

// Converted to a number so that a resend can be compared with its predecessor plus one.
int number(const core_transaction_t* tr) { return std::stoi(SubTest::cseq(tr->orig_request)); }

// The response of the first Authorization header. Empty covers both a missing header and one
// without a response, so a non-empty result shows that the challenge was really answered.
std::string authorization(const core_message_t* request) {
    const auto* credentials = core_list_get_as<core_authorization_t>(&request->authorization_list, 0);
    return credentials != nullptr && credentials->response != nullptr ? credentials->response : "";
}

// An empty result means the request has no To tag, which is the case for a SUBSCRIBE sent before
// any dialog exists.
std::string to_tag(const core_message_t* request) {
    core_uri_param_t* tag = nullptr;
    if (core_uri_param_get_by_name(&request->to->params, "tag", &tag) != 0) return "";
    return tag->value;
}

using CredentialTest = SubTest;

// Every resend takes the place of the last SUBSCRIBE in the subscription. The owner moves with it:
// the old transaction is left with none, and the new one names the subscription but no dialog,
// since none has been set up.
TEST_F(CredentialTest, ChallengedFirstSubscribeIsReplacedAtMostThreeTimes) {
    ecore_subscribe_t* subscription = subscribe();
    std::vector<core_transaction_t*> sent{subscription->outgoing_subscribe};
    // Four rounds for a limit of three: rounds 0 to 2 each add a resend, and in round 3 the
    // transaction stays the same and the loop ends. That makes four entries with the first.
    for (int round = 0; round < 4; ++round) {
        answer(sent.back(), 401, "", kChallenge);
        driver_.automatic_action();
        if (subscription->outgoing_subscribe == sent.back()) break;
        core_transaction_t* old = sent.back();
        core_transaction_t* resent = subscription->outgoing_subscribe;
        sent.push_back(resent);
        EXPECT_TRUE(handed_over(old));
        EXPECT_EQ(core_transaction_get_owner(old), nullptr);
        EXPECT_EQ(owner_of(resent)->subscription, subscription);
        EXPECT_EQ(owner_of(resent)->dialog, nullptr);
        EXPECT_EQ(number(resent), number(old) + 1);
        EXPECT_NE(branch(resent->orig_request), branch(old->orig_request));
        // One entry, not one more per round: a resend must not pile its credentials on top of
        // those it copied from the challenged request.
        EXPECT_EQ(core_list_size(&resent->orig_request->authorization_list), 1);
        EXPECT_FALSE(authorization(resent->orig_request).empty());
    }
    EXPECT_EQ(sent.size(), 4u);  // the first and three resends
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), 4);
    EXPECT_EQ(subscription->dialogs, nullptr);
}

TEST_F(CredentialTest, ChallengeOlderThanTwoMinutesIsNotAnswered) {
    ecore_subscribe_t* subscription = subscribe();
    core_transaction_t* first = subscription->outgoing_subscribe;
    answer(first, 407, "", "Proxy-Authenticate: Digest realm=\"example.com\", nonce=\"p1\"\r\n");
    // Exactly 120 seconds, so the limit itself already counts as too old. The automatic action
    // then leaves the 407 unanswered and sends nothing.
    driver_.advance_ms(120 * 1000);
    driver_.automatic_action();
    EXPECT_EQ(subscription->outgoing_subscribe, first);
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), 1);
}

// Once a dialog exists, resends are added to its outgoing transactions and the subscription's own
// SUBSCRIBE is left alone. The limit is kept in the dialog's `retry_count`, which climbs to 3 and
// is cleared by the next regular refresh, so a later challenge gets a full set of tries again.
TEST_F(CredentialTest, ChallengedRefreshJoinsTheDialogAndCountsAgainAfterARefresh) {
    ecore_subscribe_t* subscription = subscribe();
    ecore_dialog_t* dialog = confirmed(subscription);
    core_transaction_t* own = subscription->outgoing_subscribe;
    ASSERT_EQ(refresh(subscription, dialog), 0);
    for (int resend = 0; resend < 4; ++resend) {
        core_transaction_t* last = newest(dialog);
        // Saved before the automatic action, because the resend raises the dialog's counter.
        // Request and dialog must both move by one, or the next request in the dialog would use a
        // wrong number.
        const int local_cseq = dialog->dialog->local_cseq;
        answer(last, 401, "", kChallenge);
        driver_.automatic_action();
        if (newest(dialog) == last) {
            EXPECT_EQ(resend, 3);  // three resends per dialog
            break;
        }
        core_transaction_t* resent = newest(dialog);
        EXPECT_EQ(number(resent), number(last) + 1);
        EXPECT_EQ(dialog->dialog->local_cseq, local_cseq + 1);
        EXPECT_NE(branch(resent->orig_request), branch(last->orig_request));
        EXPECT_EQ(owner_of(resent)->dialog, dialog);
        EXPECT_FALSE(authorization(resent->orig_request).empty());
    }
    EXPECT_EQ(subscription->outgoing_subscribe, own);
    EXPECT_EQ(dialog->retry_count, 3);

    // Once the challenge is old and the refresh is due, the refresh starts the count again.
    driver_.advance_ms(301 * 1000);
    // The challenge is now 301 seconds old, far past the 120 allowed, so this pass sends a refresh
    // and not a fourth resend. The count at 0 is what tells the two apart.
    driver_.automatic_action();
    EXPECT_EQ(dialog->retry_count, 0);
    core_transaction_t* refreshed = newest(dialog);
    answer(refreshed, 401, "", kChallenge);
    driver_.automatic_action();
    EXPECT_NE(newest(dialog), refreshed);
    EXPECT_EQ(dialog->retry_count, 1);
}

// The first SUBSCRIBE went out without a To tag, so copying it unchanged would address no dialog.
// Given the dialog, the resend adds the tag "peer9". It still replaces the subscription's own
// transaction, which is why the dialog's outgoing count stays at 0.
TEST_F(CredentialTest, ResendRestoresTheToTagOfTheDialog) {
    ecore_subscribe_t* subscription = subscribe();
    ecore_dialog_t* dialog = confirmed(subscription, "peer9");
    core_transaction_t* own = subscription->outgoing_subscribe;
    EXPECT_EQ(to_tag(own->orig_request), "");
    ASSERT_EQ(ecore_subscribe_send_request_with_credential(subscription, dialog, own), 0);
    driver_.run();
    EXPECT_NE(subscription->outgoing_subscribe, own);
    EXPECT_EQ(to_tag(subscription->outgoing_subscribe->orig_request), "peer9");
    EXPECT_EQ(outgoing_count(dialog), 0);
}

// Both runs must end with a single Expires of 0: a present header is changed and a missing one is
// added. The credentials are copied as they are, so the response text is the same although the
// CSeq has moved on by one.
TEST_F(CredentialTest, UnsubscribeWithCredentialsKeepsThemAndSaysExpiresZero) {
    for (bool with_expires : {true, false}) {
        SCOPED_TRACE(with_expires);
        core_message_t* request = build();
        if (!with_expires) {
            core_header_t* header = nullptr;
            // The lookup returns the header's position, which the removal needs, and also fills in
            // the pointer. Removing only unlinks the element, so it is freed separately.
            core_list_remove(&request->header_list, core_message_get_header_by_name(request, "Expires", 0, &header));
            core_header_free(header);
        }
        ecore_subscribe_t* subscription = nullptr;
        ecore_dialog_t* none = nullptr;
        ASSERT_EQ(ecore_subscribe_dialog_find(driver_.subscribe(request, 3), &subscription, &none), 0);
        answer(subscription->outgoing_subscribe, 401, "", kChallenge);
        driver_.automatic_action();
        core_transaction_t* authorized = subscription->outgoing_subscribe;
        const std::string credentials = authorization(authorized->orig_request);
        ASSERT_FALSE(credentials.empty());

        // Unanswered yet: the unsubscribe needs no answer.
        ASSERT_EQ(ecore_subscribe_send_unsubscribe_with_credential(subscription, nullptr, nullptr), 0);
        driver_.run();
        core_transaction_t* unsubscribe = subscription->outgoing_subscribe;
        ASSERT_NE(unsubscribe, authorized);
        EXPECT_EQ(values(unsubscribe->orig_request, "Expires"), std::vector<std::string>{"0"});
        EXPECT_EQ(authorization(unsubscribe->orig_request), credentials);
        EXPECT_EQ(core_list_size(&unsubscribe->orig_request->authorization_list), 1);
        EXPECT_EQ(number(unsubscribe), number(authorized) + 1);
    }
}

// Codes by cause: -2 for a missing subscription or a dialog without an outgoing list, -6 when
// there is no answer to work from, and -5 when the request lacks a header the copy needs.
TEST_F(CredentialTest, ResendsRefuseWhatTheyCannotCopy) {
    ecore_subscribe_t* subscription = subscribe();
    core_transaction_t* own = subscription->outgoing_subscribe;
    ecore_dialog_t listless{};
    EXPECT_EQ(ecore_subscribe_send_request_with_credential(nullptr, nullptr, own), -2);
    EXPECT_EQ(ecore_subscribe_send_request_with_credential(subscription, &listless, own), -2);
    EXPECT_EQ(ecore_subscribe_send_unsubscribe_with_credential(subscription, &listless, own), -2);
    // Unanswered: nothing to answer with.
    EXPECT_EQ(ecore_subscribe_send_request_with_credential(subscription, nullptr, nullptr), -6);

    answer(own, 401, "", kChallenge);
    // The pointer is fetched before the removal, since the list no longer leads to the header
    // afterwards. The transaction is answered by now, so the missing Via is the one thing left to
    // fail on.
    core_via_t* via = core_list_get_as<core_via_t>(&own->orig_request->via_list, 0);
    core_list_remove(&own->orig_request->via_list, 0);
    core_via_free(via);
    support::clear_log();
    EXPECT_EQ(ecore_subscribe_send_request_with_credential(subscription, nullptr, own), -5);
    EXPECT_TRUE(support::log_contains("missing via or cseq header"));
    // A failed resend leaves the subscription on its old transaction and sends nothing, so the
    // state is the same as before the call.
    EXPECT_EQ(subscription->outgoing_subscribe, own);
    EXPECT_EQ(driver_.sent_count("SUBSCRIBE"), 1);
}

}  // namespace
}  // namespace subtest
