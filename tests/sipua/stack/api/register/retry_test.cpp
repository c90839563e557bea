// Resends of a challenged or refused request, the subscription refresh time and the INVITE
// failover check of the send path.
#include <cstring>
#include <string>
#include <vector>

#include "msg/list.h"
#include "reg_fixture.h"
#include "stack/api/ecore_api.h"
#include "stack/api/ecore_retry.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/engine/core_dialog.h"
#include "support/sipua_fakes.h"

namespace {

using contexttest::request_text;
using regtest::branch;
using regtest::challenge_text;
using regtest::cseq_number;
using buildtest::header;

// Tests of the resend functions for one stored transaction. The usual pattern is to build an
// answered client transaction, let the retry replace it through the pointer it was given, then
// compare the resent request with the old one. PUBLISH tests keep that pointer in the publication
// itself, so a successful resend shows up as a new `last_transaction`.
class RetryTest : public regtest::RegTest {
protected:
    // A publication whose last PUBLISH (with the extra header lines) got the answer.
    ecore_pub_t* publication(const std::string& extra, int status, const std::string& answer_extra = "") {
        ecore_pub_t* pub = nullptr;
        EXPECT_EQ(ecore_pub_init(&pub, "sip:alice@example.com", "3600"), 0);
        pub->id = 1;
        pub->period = 3600;
        pub->last_transaction = transaction(NICT, request_text("PUBLISH", "pub-1@192.0.2.10",
                                                               "<sip:alice@example.com>;tag=f1", extra));
        // The answer text is made from the transaction's own request, so the transaction has to
        // exist first. Passing 401, 412 or 423 here decides which retry the test exercises.
        answer(pub->last_transaction, challenge_text(status, pub->last_transaction->orig_request, answer_extra));
        // The list head is overwritten, not extended, so a test has one publication at a time.
        // Linking it into the context is what lets ecore_automatic_action find it.
        context_->publications = pub;
        return pub;
    }
};

// A 423 means the offered period was too short. The resend takes the server's minimum, so Expires
// goes from 3600 to 1800, and it counts as a new request: CSeq 2 and a fresh Via branch. The old
// transaction is parked and the publication points to the new one. No credentials are added,
// because nothing was challenged.
TEST_F(RetryTest, Publish423TakesMinExpiresWithNextCSeqAndNewBranch) {
    ecore_pub_t* pub = publication("Expires: 3600\r\n", 423, "Min-Expires: 1800\r\n");
    core_transaction_t* old = pub->last_transaction;
    const std::string old_branch = branch(old->orig_request);
    int retries = 0;
    // The address of the publication's own field is passed, so the function can swap the
    // transaction in place. The old pointer and branch are saved before this call for the
    // comparison afterwards.
    ASSERT_EQ(ecore_retry_with_expire(nullptr, &pub->last_transaction, &retries), 0);
    ASSERT_NE(pub->last_transaction, old);
    EXPECT_TRUE(parked(old));
    EXPECT_EQ(retries, 1);
    const core_message_t* resent = sent(pub->last_transaction);
    ASSERT_NE(resent, nullptr);
    EXPECT_EQ(header(resent, "Expires"), "1800");
    EXPECT_EQ(cseq_number(resent), "2");
    EXPECT_NE(branch(resent), old_branch);
    EXPECT_EQ(resent->authorization_list.count, 0);
}

// A 412 says the entity tag is no longer known to the server. Repeating it would fail again, so
// the resend leaves SIP-If-Match out and keeps the period of 3600. The null retry counter shows
// that counting is optional.
TEST_F(RetryTest, Publish412DropsSipIfMatch) {
    ecore_pub_t* pub = publication("SIP-If-Match: etag-1\r\nExpires: 3600\r\n", 412);
    ASSERT_EQ(ecore_retry_with_expire(nullptr, &pub->last_transaction, nullptr), 0);
    const core_message_t* resent = sent(pub->last_transaction);
    ASSERT_NE(resent, nullptr);
    EXPECT_EQ(header(resent, "SIP-If-Match"), "");
    EXPECT_EQ(header(resent, "Expires"), "3600");
}

// Without Min-Expires there is no period to offer, so the call fails with -5 and the publication
// keeps its answered transaction.
TEST_F(RetryTest, Publish423WithoutMinExpiresIsNotResent) {
    ecore_pub_t* pub = publication("Expires: 3600\r\n", 423);
    core_transaction_t* old = pub->last_transaction;
    EXPECT_EQ(ecore_retry_with_expire(nullptr, &pub->last_transaction, nullptr), -5);
    EXPECT_EQ(pub->last_transaction, old);
    EXPECT_TRUE(support::log_contains("missing Min-Expires or Expires in PUBLISH"));
}

// A 401 is answered in the Authorization list, with exactly one entry, and the CSeq moves from 1
// to 2.
TEST_F(RetryTest, ChallengedPublishCarriesOneAuthorization) {
    ecore_pub_t* pub = publication("Expires: 3600\r\n", 401);
    ASSERT_EQ(ecore_retry_with_auth(nullptr, &pub->last_transaction, nullptr), 0);
    const core_message_t* resent = sent(pub->last_transaction);
    ASSERT_NE(resent, nullptr);
    EXPECT_EQ(resent->authorization_list.count, 1);
    EXPECT_EQ(cseq_number(resent), "2");
}

// Each resend is challenged again, so only the retry limit can stop the exchange. The original has
// CSeq 1 and three resends follow, which leaves the last request at CSeq 4.
TEST_F(RetryTest, FourthChallengeOfAPublicationIsNotAnswered) {
    ecore_pub_t* pub = publication("Expires: 3600\r\n", 401);
    std::vector<core_transaction_t*> sent_transactions;
    // Five passes are more than the three resends allowed, so the last two show that the
    // publication stays quiet once the limit is reached. A pass that changes nothing leaves the
    // pointer as it was and is skipped.
    for (int pass = 0; pass < 5; ++pass) {
        core_transaction_t* before = pub->last_transaction;
        ecore_automatic_action();
        if (pub->last_transaction == before) continue;
        sent_transactions.push_back(pub->last_transaction);
        const core_message_t* resent = sent(pub->last_transaction);
        ASSERT_NE(resent, nullptr);
        answer(pub->last_transaction, challenge_text(401, resent));
    }
    EXPECT_EQ(sent_transactions.size(), 3u);
    EXPECT_EQ(cseq_number(pub->last_transaction->orig_request), "4");

    // The same limit seen from a direct call: a counter that already stands at 3 is refused with
    // -1.
    int retries = 3;
    EXPECT_EQ(ecore_retry_with_auth(nullptr, &pub->last_transaction, &retries), -1);
}

// Error codes by cause: -2 for a missing or unanswered transaction and -6 for a challenge without
// a credential. A dialog that has no outgoing list gives -1 from the credential retry but -2 from
// the expiry retry, so callers can't treat the two alike.
TEST_F(RetryTest, RefusedArguments) {
    core_transaction_t* none = nullptr;
    EXPECT_EQ(ecore_retry_with_auth(nullptr, &none, nullptr), -2);
    EXPECT_EQ(ecore_retry_with_expire(nullptr, nullptr, nullptr), -2);

    core_transaction_t* unanswered = transaction(NICT, request_text("PUBLISH"));
    EXPECT_EQ(ecore_retry_with_auth(nullptr, &unanswered, nullptr), -2);

    ecore_dialog_t dialog{};  // no outgoing list
    core_transaction_t* tr = transaction(NICT, request_text("MESSAGE"));
    answer(tr, challenge_text(401, tr->orig_request));
    EXPECT_EQ(ecore_retry_with_auth(&dialog, &tr, nullptr), -1);
    EXPECT_EQ(ecore_retry_with_expire(&dialog, &tr, nullptr), -2);

    // No credential for the challenge's user.
    ecore_clear_authentication_info();
    EXPECT_EQ(ecore_retry_with_auth(nullptr, &tr, nullptr), -6);
    // Refusals must not leave anything behind: no transaction was parked or created in the
    // context's list by the calls above.
    EXPECT_EQ(context_->transactions.count, 0);
}

// A MESSAGE isn't held in a slot like a PUBLISH, so the caller's pointer stays on the old
// transaction and the new one has to be looked up in the context. The owner record moves across,
// leaving the old transaction with none. The CSeq comes from the dialog, whose counter goes from 7
// to 8, and a 407 fills the proxy list instead of the Authorization list.
TEST_F(RetryTest, OtherMethodsLeaveTheCallersTransactionAndHandOverTheOwner) {
    core_dialog_t core{};
    core.local_cseq = 7;
    ecore_dialog_t dialog{};
    dialog.dialog = &core;
    core_list_t outgoing{};
    dialog.outgoing = &outgoing;
    core_transaction_t* tr = transaction(NICT, request_text("MESSAGE"));
    answer(tr, challenge_text(407, tr->orig_request));
    ecore_tr_owner_t* owner = ecore_tr_owner_new(nullptr, &dialog, nullptr, nullptr);
    tr->owner = owner;
    int retries = 0;
    ASSERT_EQ(ecore_retry_with_auth(&dialog, &tr, &retries), 0);
    EXPECT_EQ(tr->owner, nullptr);
    EXPECT_EQ(core.local_cseq, 8);
    // The count is asserted before the next line reads the first node, which would be null in an
    // empty list.
    ASSERT_GT(context_->transactions.count, 0);
    auto* created = static_cast<core_transaction_t*>(context_->transactions.first->element);
    EXPECT_NE(created, tr);
    EXPECT_EQ(created->owner, owner);
    const core_message_t* resent = sent(created);
    ASSERT_NE(resent, nullptr);
    EXPECT_EQ(resent->proxy_authorization_list.count, 1);
    EXPECT_EQ(resent->authorization_list.count, 0);
    // After the handover the owner hangs on the new transaction alone, so it is released once,
    // through that transaction.
    ecore_tr_owner_free(created);
}

// ---- Refresh time -------------------------------------------------------------------------------

TEST_F(RetryTest, RefreshIsDueAfterTheLead) {
    // `due_after` is the last second at which a refresh is not yet due. With overlap -1, a period
    // of 3600 is refreshed 600 seconds early and one of 600 is refreshed 300 early. Overlap 100
    // gives 3500 for a period of 3600, but short periods don't follow the plain subtraction: 110
    // gives 90 and 22 gives 5. Overlap 0 waits for the full period.
    struct Case {
        int overlap;
        int expires;
        int due_after;
    } cases[] = {
        {-1, 3600, 3000}, {-1, 50, 45}, {-1, 600, 300}, {-1, 1200, 600}, {-1, 8, 5},
        {100, 110, 90},   {100, 3600, 3500}, {100, 22, 5}, {0, 600, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.overlap) + "/" + std::to_string(c.expires));
        line_.sub_expires_overlap = c.overlap;
        // The clock is only moved forward, so every case takes its own start time. For the first
        // case, start + 3000 still answers 0 and start + 3001 answers 1.
        const int start = now();
        advance_seconds(c.due_after);
        EXPECT_EQ(ecore_refresh_is_due(start, c.expires), 0);
        advance_seconds(1);
        EXPECT_EQ(ecore_refresh_is_due(start, c.expires), 1);
        // A period of 0 is never due, even though the clock is now past the start.
        EXPECT_EQ(ecore_refresh_is_due(start, 0), 0);
    }
}

// ---- INVITE failover ----------------------------------------------------------------------------

class FailoverTest : public regtest::RegTest {
protected:
    // Sets up two servers with one registration each, both in state 2, and a single call. Tests
    // then change just the part that should alter the failover decision.
    void SetUp() override {
        RegTest::SetUp();
        std::strcpy(context_->servers[0].host, "192.0.2.1");
        std::strcpy(context_->servers[1].host, "192.0.2.2");
        first_ = registration("sip:192.0.2.1", 0);
        second_ = registration("sip:192.0.2.2", 1);
        ASSERT_EQ(ecore_call_init(&call_), 0);
        call_->id = 9;
        context_->calls = call_;
    }

    ecore_reg_t* registration(const char* registrar, int server) {
        ecore_reg_t* reg = nullptr;
        EXPECT_EQ(ecore_reg_init(&reg, "sip:alice@example.com", registrar, nullptr), 0);
        reg->server_index = server;
        reg->state = 2;
        // New registrations go to the front of the doubly linked list, so after SetUp `second_` is
        // the head and `first_` follows it. Both directions of the link have to be set.
        reg->next = context_->registrations;
        if (reg->next != nullptr) reg->next->previous = reg;
        context_->registrations = reg;
        return reg;
    }

    // An INVITE client transaction of the call on server 0 whose sends failed.
    core_transaction_t* failed_invite(const char* cseq) {
        std::string text = request_text("INVITE");
        // Seven characters, the length of "CSeq: 1", are replaced, so "2" gives "CSeq: 2" and the
        // request counts as a re-INVITE. If the text were not found, replace would throw.
        text.replace(text.find("CSeq: 1"), 7, std::string("CSeq: ") + cseq);
        core_transaction_t* tr = transaction(ICT, text);
        tr->stack.server_index = 0;
        tr->stack.failover = 1;
        tr->owner = ecore_tr_owner_new(call_, nullptr, nullptr, nullptr);
        return tr;
    }

    // The owner is needed during the check, which reports the event for its call, and is freed
    // afterwards. The transaction itself stays readable, and a later test looks at its timer after
    // this returns.
    int check(core_transaction_t* tr) {
        const int result = ecore_invite_failover_check(tr, tr->orig_request);
        ecore_tr_owner_free(tr);
        return result;
    }

    ecore_reg_t* first_ = nullptr;
    ecore_reg_t* second_ = nullptr;
    ecore_call_t* call_ = nullptr;
};

// The result 10 means the INVITE is given up. The registration on the failed server 0 drops to
// state 3, the one on server 1 stays usable, and a single time-out event carries the id of the
// call.
TEST_F(FailoverTest, FirstInviteGivenUpWhileAnotherServerIsRegistered) {
    core_transaction_t* tr = failed_invite("1");
    EXPECT_EQ(check(tr), 10);
    EXPECT_EQ(first_->state, 3);
    EXPECT_EQ(second_->state, 2);
    const std::vector<ecore_event_t*> events = take_event_records();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->type, ECORE_CALL_INVITE_TIMEOUT);
    EXPECT_EQ(events[0]->call_id, call_->id);
}

// Reaches the same outcome through the send callback. The failover mark starts at 0, and the send
// fails over because the 2 retransmissions made have used up the 2 allowed per destination.
TEST_F(FailoverTest, SendPathGivesUpAfterTheRetransmissionsOfTheServer) {
    core_transaction_t* tr = failed_invite("1");
    tr->stack.failover = 0;
    tr->stack.retries_per_destination = 2;
    tr->retransmissions = 2;
    EXPECT_EQ(ecore_cb_send_message(tr, tr->orig_request, nullptr, 0, -1), 10);
    ecore_tr_owner_free(tr);
    EXPECT_EQ(first_->state, 3);
    EXPECT_EQ(take_events(), std::vector<int>{ECORE_CALL_INVITE_TIMEOUT});
}

TEST_F(FailoverTest, CasesWithoutTheTimeOut) {
    // Each row changes one condition of the time-out case. A missing second registration still
    // moves `first_` to state 3, but the INVITE goes on with result 0. A re-INVITE, a lone server
    // or a send that has not failed changes nothing. Redundancy 1 returns -1 and also sets timer B
    // to -1.
    struct Case {
        const char* name;
        const char* cseq;
        int redundancy;
        bool second_registered;
        bool second_server;
        int failover;
        int result;
        int first_state;
    } cases[] = {
        {"re-INVITE", "2", 0, true, true, 1, 0, 2},
        {"no other registration", "1", 0, false, true, 1, 0, 3},
        {"one server", "1", 0, true, false, 1, 0, 2},
        {"send not failed", "1", 0, true, true, 0, 0, 2},
        {"redundancy 1", "1", 1, true, true, 1, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both states, the second host and the redundancy are set again for each row, since an
        // earlier row may have changed them: the second one leaves `first_` in state 3.
        first_->state = 2;
        second_->state = c.second_registered ? 2 : 3;
        std::strcpy(context_->servers[1].host, c.second_server ? "192.0.2.2" : "");
        context_->redundancy_type = c.redundancy;
        core_transaction_t* tr = failed_invite(c.cseq);
        tr->stack.failover = c.failover;
        EXPECT_EQ(check(tr), c.result);
        EXPECT_EQ(first_->state, c.first_state);
        EXPECT_TRUE(take_events().empty());
        if (c.result == -1) {
            EXPECT_EQ(tr->ict_context->timer_b_length, -1);
        }
    }
}

TEST_F(FailoverTest, FurtherDestinationIsTriedFirst) {
    core_transaction_t* tr = failed_invite("1");
    std::strcpy(tr->stack.host_record.addresses[0].address, "192.0.2.1");
    std::strcpy(tr->stack.host_record.addresses[1].address, "192.0.2.11");
    EXPECT_EQ(check(tr), 0);
    EXPECT_EQ(first_->state, 2);
    EXPECT_EQ(ecore_invite_failover_check(nullptr, nullptr), 0);
}

}  // namespace
