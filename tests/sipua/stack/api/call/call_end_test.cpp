// Ending a call leg (CANCEL, BYE), the one CANCEL of a leg under the release pass, PRACK with
// RAck, the resend after 3xx, 401/407 and 422, and Replaces in both directions.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "call_fixture.h"
#include "msg/from.h"
#include "msg/header.h"
#include "msg/list.h"
#include "msg/media_type.h"
#include "msg/message_copy.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "stack/api/ecore_call.h"
#include "stack/api/ecore_call_end.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_context.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_transaction.h"
#include "support/sipua_fakes.h"
#include "ua/call/sipua_call_api.h"

namespace {

using calltest::branch_of;
using calltest::CallTest;
using calltest::header;
using calltest::Message;

using Events = std::vector<int>;

// Drives call legs through a simulated peer and checks how they end, how a reliable provisional is
// acknowledged, how a refused INVITE is sent again and how Replaces finds a dialog. A typical test
// places or receives a call, feeds answers to its transaction, calls the function under test and
// runs the driver, because requests are not counted as sent until then. The driver's context holds
// the shared state: calls, transactions, timers and options. A resend swaps the call's
// outgoing_invite and may free its early dialog, so tests read both again from the call
// afterwards.
constexpr const char* kChallenge =
    "Proxy-Authenticate: Digest realm=\"example.com\", nonce=\"abc123\", algorithm=MD5\r\n";

std::string uri_text(const core_uri_t* uri) {
    // Starts as null so that a URI that cannot be written yields an empty string and not an
    // undefined pointer.
    char* text = nullptr;
    core_uri_to_str(uri, &text);
    std::string copy = text != nullptr ? text : "";
    core_util_free(text);
    return copy;
}

// The transactions of the context's list whose request is a CANCEL.
std::vector<core_transaction_t*> cancels_of(const ecore_context_t* context) {
    // The pointers found still belong to the context's list, so they must be used before the
    // driver runs on and may drop a transaction.
    std::vector<core_transaction_t*> found;
    for (core_list_node_t* node = context->transactions.first; node != nullptr; node = node->next) {
        auto* tr = static_cast<core_transaction_t*>(node->element);
        if (tr->cseq != nullptr && std::string(tr->cseq->method) == "CANCEL") found.push_back(tr);
    }
    return found;
}

// ---- Hang-up -----------------------------------------------------------------------------------

TEST_F(CallTest, HangUpCancelsAnInviteThatRingsOrWasChallenged) {
    // Covers an INVITE that rings, one that was challenged and one ended with a reason. The
    // challenge is a final answer, yet hanging up must still send a CANCEL.
    const struct {
        int status;  // of the INVITE
        const char* reason;
    } cases[] = {{180, nullptr}, {407, nullptr}, {183, "SIP;cause=200;text=\"Call completed elsewhere\""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        ecore_call_t* call = nullptr;
        core_transaction_t* invite = place_call(&call);
        ASSERT_NE(invite, nullptr);
        answer(invite, c.status, "peer1", c.status == 407 ? kChallenge : "");
        // Passes 0 for the dialog if the answer did not create one with a core dialog.
        const int dialog_id = call->dialogs != nullptr && call->dialogs->dialog != nullptr ? call->dialogs->id : 0;
        // Discards the events of the answer above, so that the final check sees nothing but what
        // the CANCEL's own answer raises.
        driver_.take_events();
        ASSERT_EQ(c.reason == nullptr ? ecore_call_terminate(call->id, dialog_id)
                                      : ecore_call_terminate_with_reason(call->id, dialog_id, c.reason),
                  0);
        driver_.run();
        const Message cancel = last_sent("CANCEL");
        ASSERT_NE(cancel, nullptr);
        const core_message_t* request = invite->orig_request;
        // The peer matches a CANCEL to its INVITE by these values, so request URI, Call-ID, CSeq
        // number, From and branch must all equal those of the INVITE.
        EXPECT_EQ(uri_text(cancel->req_uri), uri_text(request->req_uri));
        EXPECT_STREQ(cancel->call_id->number, request->call_id->number);
        EXPECT_STREQ(cancel->cseq->number, request->cseq->number);
        EXPECT_EQ(core_from_compare(cancel->from, request->from), 0);
        EXPECT_EQ(branch_of(cancel.get()), branch_of(request));
        EXPECT_EQ(header(cancel.get(), "Reason"), c.reason != nullptr ? c.reason : "");
        const std::vector<core_transaction_t*> cancels = cancels_of(driver_.context());
        ASSERT_FALSE(cancels.empty());
        // The CANCEL transaction must not be tied to an owner; the 200 fed to it next has to leave
        // the event list empty.
        EXPECT_EQ(cancels.front()->owner, nullptr);
        answer(cancels.front(), 200, "peer1");
        EXPECT_EQ(call_events(), Events{});  // the CANCEL's answer is no call event
    }
}

TEST_F(CallTest, HangUpBeforeAnyAnswerNeedsAReason) {
    ecore_call_t* call = nullptr;
    core_transaction_t* invite = place_call(&call);
    ASSERT_NE(invite, nullptr);
    // Clears the log so that the message found below stems from this hang-up.
    support::clear_log();
    // With neither an answer nor a reason the hang-up is refused and no CANCEL goes out. The same
    // call given a reason is cancelled.
    EXPECT_EQ(ecore_call_terminate(call->id, 0), -3);
    EXPECT_TRUE(support::log_contains("No established dialog!"));
    driver_.run();
    EXPECT_EQ(driver_.sent_count("CANCEL"), 0);
    ASSERT_EQ(ecore_call_terminate_with_reason(call->id, 0, "SIP;cause=200;text=\"Call completed elsewhere\""), 0);
    driver_.run();
    const Message cancel = last_sent("CANCEL");
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(header(cancel.get(), "Reason"), "SIP;cause=200;text=\"Call completed elsewhere\"");

    // Two zeros name nothing and give -2, while an unknown call or dialog number gives -6.
    EXPECT_EQ(ecore_call_terminate(0, 0), -2);
    EXPECT_EQ(ecore_call_terminate(9999, 0), -6);
    support::clear_log();
    EXPECT_EQ(ecore_call_terminate(0, 9999), -6);
    EXPECT_TRUE(support::log_contains("No call here?"));
}

TEST_F(CallTest, HangUpOfAnEstablishedCallSendsByeWithCallInfoAndCredentials) {
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "secret", nullptr, nullptr), 0);
    driver_.context()->line_context->share_line = 1;  // a shared line: the appearance goes along
    ecore_call_t* call = nullptr;
    // Two Call-Info values are set, but the BYE may repeat just the one with the appearance index,
    // even though it comes second.
    core_transaction_t* challenged = place_call(&call, [](core_message_t* invite) {
        core_message_set_call_info(invite, "<sip:other.example>;purpose=info");
        core_message_set_call_info(invite, "<sip:example.com>;appearance-index=2");
    });
    ASSERT_NE(challenged, nullptr);
    answer(challenged, 407, "peer1", kChallenge);
    // Resends the INVITE with credentials in a new transaction, so the answers that follow must go
    // to call->outgoing_invite and no longer to the challenged one.
    ASSERT_EQ(ecore_call_redirect_invite(call, nullptr, challenged, nullptr), 0);
    driver_.run();
    core_transaction_t* invite = call->outgoing_invite;
    ASSERT_NE(invite, challenged);
    answer(invite, 200, "peer1");
    ecore_dialog_t* dialog = call->dialogs;
    ASSERT_NE(dialog, nullptr);
    // The ACK completes the set-up, so the hang-up below has to choose BYE over CANCEL.
    ASSERT_EQ(ecore_call_send_ack(dialog->id, nullptr), 0);

    ASSERT_EQ(ecore_call_terminate(call->id, dialog->id), 0);
    driver_.run();
    EXPECT_EQ(driver_.sent_count("CANCEL"), 0);
    const Message bye = last_sent("BYE");
    ASSERT_NE(bye, nullptr);
    // The BYE counts on from the resent INVITE: the first was 1, the resend 2, so the BYE is 3.
    EXPECT_EQ(core_util_atoi(bye->cseq->number), core_util_atoi(invite->orig_request->cseq->number) + 1);
    EXPECT_EQ(bye->proxy_authorization_list.count, 1);  // the challenge of the Call-ID, kept
    ASSERT_EQ(bye->call_info_list.count, 1);
    char* copied = nullptr;
    ASSERT_EQ(core_call_info_to_str(core_list_get_as<core_call_info_t>(&bye->call_info_list, 0), &copied), 0);
    EXPECT_STREQ(copied, "<sip:example.com>;appearance-index=2");
    core_util_free(copied);
    // The newest outgoing transaction stands at the front of the dialog's list, so the search must
    // return the same one as index 0.
    EXPECT_EQ(ecore_find_last_out_transaction(call, dialog, "BYE")->transactionid,
              core_list_get_as<core_transaction_t>(dialog->outgoing, 0)->transactionid);
}

// The called side ends a call whose INVITE it has only answered provisionally with one BYE, also
// when that INVITE is a re-INVITE inside the dialog.
TEST_F(CallTest, HangUpOfACallBeingAnsweredSendsOneBye) {
    for (bool reinvite : {false, true}) {
        SCOPED_TRACE(reinvite ? "re-INVITE" : "INVITE");
        ecore_call_t* call = nullptr;
        // A different Call-ID for each round keeps the second INVITE from matching the call left
        // by the first.
        const std::string call_id = reinvite ? "in-2@192.0.2.5" : "in-1@192.0.2.5";
        int tid = incoming_call(&call, call_id);
        ASSERT_GT(tid, 0);
        ecore_dialog_t* dialog = call->dialogs;
        if (reinvite) {
            core_message_t* ok = nullptr;
            // Sets the call up fully before the re-INVITE: a 200, then the peer's ACK with CSeq 1.
            // The re-INVITE follows with CSeq 2 and our tag, which place it inside the dialog.
            ASSERT_EQ(ecore_call_build_answer(tid, 200, &ok), 0);
            ASSERT_EQ(ecore_call_send_answer(tid, 200, ok), 0);
            driver_.run();
            ASSERT_EQ(driver_.receive(calltest::peer_request("ACK", call_id, 1, dialog->dialog->local_tag)), 0);
            ASSERT_EQ(driver_.receive(calltest::peer_request("INVITE", call_id, 2, dialog->dialog->local_tag)), 0);
            // Reset so that the first INVITE's number cannot pass for the new one if no re-INVITE
            // event arrives.
            tid = 0;
            for (ecore_event_t* event : driver_.take_events())
                if (event->type == ECORE_CALL_REINVITE) tid = event->transaction_id;
            ASSERT_GT(tid, 0);
        }
        // A 180 leaves the INVITE open, which is the state the hang-up is tested in.
        ASSERT_EQ(ecore_call_send_answer(tid, 180, nullptr), 0);
        driver_.run();
        // The driver's count runs on over both rounds, so the check compares the difference and
        // not the total.
        const int before = driver_.sent_count("BYE");
        ASSERT_EQ(ecore_call_terminate(call->id, dialog->id), 0);
        driver_.run();
        EXPECT_EQ(driver_.sent_count("BYE"), before + 1);
    }
}

// The release pass ends an outgoing call that rings past CancelTimer with one CANCEL transaction:
// not one per pass while the peer rings on, and none again once that CANCEL has timed out; the
// pass then ends the leg itself.
TEST_F(CallTest, ReleasePassCancelsARingingLegOnce) {
    driver_.context()->options2.cancel_timer = 70;
    ecore_call_t* call = nullptr;
    core_transaction_t* invite = place_call(&call);
    ASSERT_NE(invite, nullptr);
    answer(invite, 180, "peer1");
    // A set of transaction numbers counts a CANCEL once, however many passes see it or however
    // often it is retransmitted.
    std::set<int> cancels;  // CANCEL transactions ever seen
    int sent_when_ended = -1;
    // Runs up to 200 simulated seconds, enough for the 70 second limit and the CANCEL's own
    // timeout, and stops early once the call is gone.
    for (int second = 0; second < 200 && driver_.context()->calls != nullptr; ++second) {
        driver_.advance_ms(1000);
        if (second % 5 == 0) answer(invite, 180, "peer1");  // the peer rings on
        release_pass();
        const std::vector<core_transaction_t*> running = cancels_of(driver_.context());
        for (const core_transaction_t* tr : running) cancels.insert(tr->transactionid);
        // Notes the number of CANCELs sent at the moment the first one has left the list. Any sent
        // later would make the final count differ. If that moment never came, the value would stay
        // at -1 and the check for more than one would fail.
        if (!cancels.empty() && running.empty() && sent_when_ended < 0) sent_when_ended = driver_.sent_count("CANCEL");
    }
    EXPECT_EQ(cancels.size(), 1u);
    EXPECT_GT(sent_when_ended, 1);  // retransmitted until timer F
    EXPECT_EQ(driver_.sent_count("CANCEL"), sent_when_ended);
    EXPECT_EQ(driver_.context()->calls, nullptr);
}

// ---- PRACK -------------------------------------------------------------------------------------

TEST_F(CallTest, PrackAcknowledgesTheReliableProvisional) {
    ecore_call_t* call = nullptr;
    core_transaction_t* invite = place_call(&call);
    ASSERT_NE(invite, nullptr);
    // Both headers are set here; without the RSeq no PRACK can be built, as a case further down
    // shows.
    const std::string reliable = "Require: 100rel\r\nRSeq: 1\r\n";
    answer(invite, 183, "fork7", reliable);
    ASSERT_NE(invite->last_response, nullptr);
    core_message_t* prack = nullptr;
    ASSERT_EQ(ecore_call_build_prack(invite->last_response, invite->transactionid, &prack), 0);
    // RAck joins the response's RSeq with the CSeq number and method of the INVITE, so an INVITE
    // with CSeq 1 gives "1 1 INVITE".
    EXPECT_EQ(header(prack, "RAck"), std::string("1 ") + invite->orig_request->cseq->number + " INVITE");
    core_uri_param_t* tag = nullptr;
    ASSERT_EQ(core_uri_param_get_by_name(&prack->to->params, "tag", &tag), 0);
    // The To tag must be that of the fork that answered, or the PRACK would reach the wrong
    // dialog.
    EXPECT_STREQ(tag->value, "fork7");
    const int first_cseq = core_util_atoi(prack->cseq->number);
    // The message passes to the stack with this call, so the test does not free it, unlike the
    // later ones that are built but not sent.
    ASSERT_EQ(ecore_call_send_prack(invite->transactionid, prack), 0);
    EXPECT_EQ(call->dialogs->prack_count, 1);
    driver_.run();
    EXPECT_EQ(driver_.sent_count("PRACK"), 1);

    // The same provisional again: the PRACK takes the response's CSeq + 1.
    answer(invite, 183, "fork7", reliable);
    ASSERT_EQ(ecore_call_build_prack(invite->last_response, invite->transactionid, &prack), 0);
    // The number comes from the response and not from the PRACK before it: an INVITE answered with
    // CSeq 1 gives 2 again for the repeat. The next check rules out counting on from the first
    // PRACK.
    EXPECT_EQ(core_util_atoi(prack->cseq->number), core_util_atoi(invite->last_response->cseq->number) + 1);
    EXPECT_NE(core_util_atoi(prack->cseq->number), first_cseq + 1);
    core_message_free(prack);

    answer(invite, 183, "fork7");  // no RSeq: the PRACK stays with the caller
    // This failure still returns a message through the out pointer, so the caller must free it
    // despite the -2.
    EXPECT_EQ(ecore_call_build_prack(invite->last_response, invite->transactionid, &prack), -2);
    ASSERT_NE(prack, nullptr);
    core_message_free(prack);
    EXPECT_EQ(ecore_call_build_prack(nullptr, invite->transactionid, &prack), -1);
    EXPECT_EQ(ecore_call_build_prack(invite->last_response, 999999, &prack), -6);

    core_message_t* late = nullptr;
    answer(invite, 183, "fork7", "Require: 100rel\r\nRSeq: 2\r\n");
    // Built while the INVITE still proceeds and sent after the 200, to reach the state check in
    // the sending function.
    ASSERT_EQ(ecore_call_build_prack(invite->last_response, invite->transactionid, &late), 0);
    answer(invite, 200, "fork7");  // the INVITE no longer proceeds
    // Sending fails with -3 and frees the message itself, so freeing it here as well would be a
    // double free.
    EXPECT_EQ(ecore_call_send_prack(invite->transactionid, late), -3);  // freed
    EXPECT_EQ(ecore_call_build_prack(invite->last_response, invite->transactionid, &prack), -3);
}

// ---- Resend after 3xx, 401/407, 422 ----------------------------------------------------------

TEST_F(CallTest, RedirectFollowsTheFirstUdpOrTcpContact) {
    // A contact that asks for TLS is passed over, and a list without another choice gives -5. The
    // transport is compared without regard to case, and a contact that names none is accepted.
    const struct {
        const char* contacts;
        int result;
        const char* target;  // request-URI of the resent INVITE
    } cases[] = {
        {"Contact: <sip:carol@192.0.2.8;transport=tls>\r\n", -5, nullptr},
        {"Contact: <sip:carol@192.0.2.8;transport=tls>, <sip:dave@192.0.2.9;transport=TCP>\r\n", 0,
         "sip:dave@192.0.2.9;transport=TCP"},
        {"Contact: <sip:erin@192.0.2.11?Call-ID=other>\r\n", 0, "sip:erin@192.0.2.11"},  // no URI headers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contacts);
        ecore_call_t* call = nullptr;
        core_transaction_t* invite = place_call(&call);
        ASSERT_NE(invite, nullptr);
        answer_contacts(invite, 302, c.contacts);
        support::clear_log();
        // A refused redirect must leave the old INVITE in place, which is why the failing case
        // checks that outgoing_invite is unchanged.
        EXPECT_EQ(ecore_call_redirect_invite(call, nullptr, invite, nullptr), c.result);
        if (c.result != 0) {
            EXPECT_TRUE(support::log_contains("contact header"));
            EXPECT_EQ(call->outgoing_invite, invite);
            continue;
        }
        ASSERT_NE(call->outgoing_invite, invite);
        driver_.run();
        const core_message_t* resent = call->outgoing_invite->orig_request;
        ASSERT_NE(resent, nullptr);
        EXPECT_EQ(uri_text(resent->req_uri), c.target);
        // The new target goes into the To as well as the request line, while the Call-ID stays the
        // same.
        EXPECT_EQ(uri_text(resent->to->url), c.target);
        EXPECT_STREQ(resent->call_id->number, invite->orig_request->call_id->number);
    }
}

TEST_F(CallTest, RedirectedInviteReplacesTheCallsInviteAndDropsTheEarlyDialog) {
    ecore_call_t* call = nullptr;
    core_transaction_t* invite = place_call(&call);
    ASSERT_NE(invite, nullptr);
    // Puts a recognisable address and candidate position into the old transaction, so the checks
    // below can tell that the resend took over its server choice and did not start afresh.
    std::snprintf(invite->stack.host_record.addresses[0].address, sizeof invite->stack.host_record.addresses[0].address,
                  "%s", "192.0.2.66");
    invite->stack.candidate_index = 1;
    answer(invite, 180, "peer1");
    ecore_dialog_t* early = call->dialogs;
    ASSERT_NE(early, nullptr);
    answer_contacts(invite, 302, "Contact: <sip:carol@192.0.2.8>\r\n",
                    "Diversion: <sip:first@example.com>;reason=unconditional\r\n"
                    "Diversion: <sip:second@example.com>;reason=user-busy\r\n");
    // Frees the early dialog that is passed in, so the local pointer must not be used after this
    // call.
    ASSERT_EQ(ecore_call_redirect_invite(call, early, invite, nullptr), 0);
    core_transaction_t* resent = call->outgoing_invite;
    ASSERT_NE(resent, invite);
    EXPECT_EQ(call->dialogs, nullptr);
    // The INVITE already has its final answer, so dropping the early dialog must not send a
    // CANCEL.
    EXPECT_EQ(cancels_of(driver_.context()).size(), 0u);
    // The old transaction leaves the call but must still be on the context's list, so that it has
    // an owner until it is released.
    bool parked = false;
    for (core_list_node_t* node = driver_.context()->transactions.first; node != nullptr; node = node->next)
        parked = parked || node->element == invite;
    EXPECT_TRUE(parked);
    EXPECT_STREQ(resent->stack.host_record.addresses[0].address, "192.0.2.66");
    EXPECT_EQ(resent->stack.candidate_index, 1);
    const sipua_call_ext_t* record = sipua_call_get_ext(call->id);  // the target tried is kept
    ASSERT_NE(record, nullptr);
    // The user part of the contact is recorded, which lets a later redirect to the same user be
    // recognised as a loop.
    ASSERT_EQ(record->forward_list.count, 1);
    EXPECT_STREQ(static_cast<const char*>(record->forward_list.first->element), "carol");

    driver_.run();
    const core_message_t* request = resent->orig_request;
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(core_util_atoi(request->cseq->number), core_util_atoi(invite->orig_request->cseq->number) + 1);
    // A new transaction needs a branch of its own, or the peer would take the request for a
    // retransmission.
    EXPECT_NE(branch_of(request), branch_of(invite->orig_request));
    // Both Diversion values must be copied from the 302 in their order, as it tells who diverted
    // first.
    const auto* first = core_list_get_as<core_header_t>(&request->header_list, 0);
    const auto* second = core_list_get_as<core_header_t>(&request->header_list, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first->value, "<sip:first@example.com>;reason=unconditional");
    EXPECT_STREQ(second->value, "<sip:second@example.com>;reason=user-busy");

    // The new INVITE forms its own dialog.
    answer(resent, 180, "carol1");
    ASSERT_NE(call->dialogs, nullptr);
    EXPECT_STREQ(call->dialogs->dialog->remote_tag, "carol1");
}

TEST_F(CallTest, RedirectThatLoopsEndsTheOldInvite) {
    ecore_call_t* call = nullptr;
    core_transaction_t* invite = place_call(&call);
    ASSERT_NE(invite, nullptr);
    sipua_call_ext_t* record = sipua_call_get_ext(call->id);  // ALICE was tried before
    ASSERT_NE(record, nullptr);
    // Stored in capitals while the contact says alice, so the loop is found only if case is
    // ignored. The text is a heap copy, not a literal, because the list entry may be freed later.
    core_list_add(&record->forward_list, core_util_strdup("ALICE"), -1);
    answer_contacts(invite, 302, "Contact: <sip:alice@192.0.2.8>\r\n");
    const int born = invite->birth_time;
    EXPECT_EQ(ecore_call_redirect_invite(call, nullptr, invite, nullptr), -1);
    EXPECT_EQ(call->outgoing_invite, invite);
    // Besides ending the transaction, the refusal moves its birth time back by 120, so that it
    // counts as old from then on.
    EXPECT_EQ(invite->birth_time, born - 120);
    EXPECT_EQ(invite->state, ICT_TERMINATED);
}

TEST_F(CallTest, ChallengeAndIntervalResends) {
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "secret", nullptr, nullptr), 0);
    // The new CSeq is the base plus one: without a base the request's own 1 gives 2, and "41"
    // gives 42. A 401 adds an Authorization, a 407 a Proxy-Authorization and a 422 neither.
    const struct {
        int status;
        const char* extra;
        const char* base;  // CSeq base given, NULL: the request's own
        int cseq;
        int authorizations;
        int proxy_authorizations;
    } cases[] = {
        {401, "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"n401\"\r\n", nullptr, 2, 1, 0},
        {407, kChallenge, "41", 42, 0, 1},
        {422, "Min-SE: 1800\r\n", nullptr, 2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        ecore_call_t* call = nullptr;
        core_transaction_t* invite = place_call(&call);
        ASSERT_NE(invite, nullptr);
        answer(invite, c.status, "peer1", c.extra);
        ASSERT_EQ(ecore_call_redirect_invite(call, nullptr, invite, c.base), 0);
        driver_.run();
        const core_message_t* resent = call->outgoing_invite->orig_request;
        ASSERT_NE(resent, nullptr);
        EXPECT_EQ(core_util_atoi(resent->cseq->number), c.cseq);
        EXPECT_EQ(resent->authorization_list.count, c.authorizations);
        EXPECT_EQ(resent->proxy_authorization_list.count, c.proxy_authorizations);
    }
    // A call that has no INVITE to resend is rejected in the same way as a missing call.
    ecore_call_t* call = driver_.new_call();
    EXPECT_EQ(ecore_call_redirect_invite(call, nullptr, nullptr, nullptr), -2);
    EXPECT_EQ(ecore_call_redirect_invite(nullptr, nullptr, nullptr, nullptr), -2);
}

// The automatic action resends a challenged first INVITE whose early dialog still holds its core
// dialog; the resend frees that dialog, which the action must not touch afterwards.
TEST_F(CallTest, AutomaticResendOfAChallengedInviteWithItsEarlyDialog) {
    ASSERT_EQ(ecore_add_authentication_info("alice", "alice", "secret", nullptr, nullptr), 0);
    ecore_call_t* call = nullptr;
    core_transaction_t* invite = place_call(&call);
    ASSERT_NE(invite, nullptr);
    answer(invite, 180, "peer1");
    ASSERT_NE(call->dialogs, nullptr);
    // The 407 as the transaction keeps it, without the callbacks that drop the early dialog.
    core_message_free(invite->last_response);
    invite->last_response = support::StackDriver::parse(support::StackDriver::response_text(invite, 407, "peer1", kChallenge));
    // The action looks at finished transactions, so the state has to agree with the 407 just put
    // in place.
    invite->state = ICT_COMPLETED;
    ecore_automatic_action();  // AddressSanitizer sees any use of the freed dialog
    EXPECT_NE(call->outgoing_invite, invite);
    EXPECT_EQ(call->dialogs, nullptr);
    driver_.run();
    // The original and one resend; a third would mean that the action answered the same challenge
    // twice.
    EXPECT_EQ(driver_.sent_count("INVITE"), 2);
}

// ---- Replaces ----------------------------------------------------------------------------------

TEST_F(CallTest, ReplacesNamesTheDialogInEitherOrientation) {
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = established_call(&call);
    ASSERT_NE(dialog, nullptr);
    core_dialog_t* core = dialog->dialog;
    // The strings from the set-up are released before the fixed ones replace them; heap copies are
    // used because the dialog frees them in its turn.
    for (char** text : {&core->call_id, &core->remote_tag, &core->local_tag}) core_util_free(*text);
    core->call_id = core_util_strdup("abc");
    core->remote_tag = core_util_strdup("1");
    core->local_tag = core_util_strdup("2");
    // The two tags may come in either order of roles, and blanks after the semicolon are allowed.
    // With early-only a confirmed dialog gives -3. A missing tag gives -5, and an unknown Call-ID
    // or tag -6.
    const struct {
        const char* value;
        int dialog_state;
        int result;  // 0: the call's id
    } cases[] = {
        {"abc;to-tag=1;from-tag=2", DIALOG_CONFIRMED, 0},
        {"abc;to-tag=2;from-tag=1", DIALOG_CONFIRMED, 0},
        {"abc; to-tag=1; from-tag=2", DIALOG_CONFIRMED, 0},
        {"abc;to-tag=1;from-tag=2;early-only", DIALOG_CONFIRMED, -3},
        {"abc;to-tag=1;from-tag=2;early-only", DIALOG_EARLY, 0},
        {"abc;to-tag=1", DIALOG_CONFIRMED, -5},
        {"abc;from-tag=2", DIALOG_CONFIRMED, -5},
        {"abd;to-tag=1;from-tag=2", DIALOG_CONFIRMED, -6},
        {"abc;to-tag=1;from-tag=3", DIALOG_CONFIRMED, -6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        core->state = c.dialog_state;
        // A result of 0 in the table stands for success, where the function returns the call's
        // number, known only at run time.
        EXPECT_EQ(ecore_call_find_by_replaces(c.value), c.result == 0 ? call->id : c.result);
    }
    EXPECT_EQ(ecore_call_find_by_replaces(nullptr), -5);
    core->state = DIALOG_CONFIRMED;

    char full[512];
    ASSERT_EQ(ecore_call_get_refer_to(dialog->id, full, sizeof full), 0);
    const std::string target = full;
    // Inside a URI the value has to be escaped, with %3B for the semicolon and %3D for the equals
    // sign. The to-tag is the remote tag, 1, and the from-tag the local one, 2.
    EXPECT_NE(target.find("?Replaces=abc%3Bto-tag%3D1%3Bfrom-tag%3D2"), std::string::npos) << target;
    EXPECT_EQ(target.rfind("sip:bob@", 0), 0u) << target;
    // Twelve bytes hold 11 characters and the terminator. A buffer too small is no error: the
    // target is cut, and the result is still 0.
    char cut[12];
    ASSERT_EQ(ecore_call_get_refer_to(dialog->id, cut, sizeof cut), 0);
    EXPECT_EQ(std::string(cut), target.substr(0, sizeof cut - 1));
    EXPECT_EQ(ecore_call_get_refer_to(0, full, sizeof full), -2);
    EXPECT_EQ(ecore_call_get_refer_to(dialog->id + 1000, full, sizeof full), -6);
    EXPECT_STREQ(ecore_get_version(), "3.3.0");
}

}  // namespace
