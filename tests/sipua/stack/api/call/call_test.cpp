// The call API: the first INVITE, the running rule of in-dialog requests, answers by
// transaction id, the ACK of a 2xx with its next hop, the NOTIFY states and the new top branch.
#include <set>
#include <string>
#include <vector>

#include "call_fixture.h"
#include "msg/auth.h"
#include "msg/from.h"
#include "msg/header.h"
#include "msg/list.h"
#include "msg/message_copy.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "stack/api/ecore_call.h"
#include "stack/context/ecore_context.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_transaction.h"
#include "stack/ecore_ua_services.h"
#include "support/sipua_fakes.h"

namespace {

using calltest::CallTest;
using calltest::header;
using calltest::Message;
using calltest::peer_request;

using Events = std::vector<int>;

// ---- First INVITE ------------------------------------------------------------------------------

TEST_F(CallTest, InitialInviteCarriesContactAndOneSubject) {
    // The three rows cover a given Subject, an empty one that must add no header, and a Subject
    // inside the To URI. In the last row the URI's value wins over "Lunch", with each %20 decoded
    // to a space.
    const struct {
        const char* to;
        const char* subject;
        const char* expected;  // Subject value, "" for none
    } cases[] = {
        {"<sip:bob@192.0.2.5>", "Lunch", "Lunch"},
        {"<sip:bob@192.0.2.5>", "", ""},
        {"<sip:bob@192.0.2.5?subject=From%20the%20URI>", "Lunch", "From the URI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        core_message_t* invite = nullptr;
        ASSERT_EQ(ecore_call_build_initial_invite(&invite, c.to, "<sip:alice@example.com>", "", c.subject), 0);
        // Owns the INVITE from here on, so it is freed at the end of the round even when an ASSERT
        // below leaves the test early.
        Message kept(invite);
        EXPECT_EQ(header(invite, "Subject"), c.expected);
        core_header_t* found = nullptr;
        const int first = core_message_get_header_by_name(invite, "Subject", 0, &found);
        // Searches on from the position after the first hit. With two sources for the Subject, as
        // in the third row, a second header would be found here.
        EXPECT_LT(core_message_get_header_by_name(invite, "Subject", first + 1, &found), 0);
        ASSERT_EQ(invite->contact_list.count, 1);
        // The user part of the Contact is that of the From address passed to the build.
        EXPECT_STREQ(core_list_get_as<core_contact_t>(&invite->contact_list, 0)->url->username, "alice");
    }
    core_message_t* invite = nullptr;
    EXPECT_EQ(ecore_call_build_initial_invite(&invite, "", "<sip:alice@example.com>", nullptr, nullptr), -2);
    // The closing ">" is left out, so the address can't be parsed; the test asks only for some
    // error, not for a certain code.
    EXPECT_NE(ecore_call_build_initial_invite(&invite, "<sip:bob@192.0.2.5", "<sip:alice@example.com>", nullptr,
                                              nullptr),
              0);
    // Neither failed build may leave a message behind, since nothing here would free it.
    EXPECT_EQ(invite, nullptr);
}

TEST_F(CallTest, InitialInviteLinksItsCallFirstAndAFailedOneLeavesNoCall) {
    // Listed before the INVITE is sent, so the test can see on which side of it the new call is
    // linked.
    ecore_call_t* older = driver_.new_call();
    core_message_t* invite = nullptr;
    ASSERT_EQ(ecore_call_build_initial_invite(&invite, "<sip:bob@192.0.2.5>", "<sip:alice@example.com>", nullptr,
                                              nullptr),
              0);
    // No call has the id 4711 yet, so the send creates one under that very id and returns it.
    EXPECT_EQ(ecore_call_send_initial_invite(invite, 4711), 4711);
    ecore_call_t* created = driver_.context()->calls;
    ASSERT_NE(created, older);
    EXPECT_EQ(created->id, 4711);
    // New calls go to the head: the list reads 4711, then the older call.
    EXPECT_EQ(created->next, older);
    driver_.run();
    EXPECT_EQ(driver_.sent_count("INVITE"), 1);

    // An INVITE without Via gets no transaction: neither a new nor the found call stays listed.
    for (int call_id : {4712, older->id}) {
        // 4712 stands for a call the send would create, the other id for one already listed. The
        // ids are copied into the list before the loop, so removing the older call doesn't disturb
        // it.
        SCOPED_TRACE(call_id);
        ASSERT_EQ(ecore_call_build_initial_invite(&invite, "<sip:bob@192.0.2.5>", "<sip:alice@example.com>",
                                                  nullptr, nullptr),
                  0);
        core_via_t* via = core_list_get_as<core_via_t>(&invite->via_list, 0);
        // Removing only unlinks the entry, so the Via is fetched first and freed by hand
        // afterwards.
        core_list_remove(&invite->via_list, 0);
        core_via_free(via);
        EXPECT_LT(ecore_call_send_initial_invite(invite, call_id), 0);
        ecore_call_t* left = nullptr;
        // -6 is the result for an id that isn't found, so the call is gone after the failed send,
        // whether it was new or old.
        EXPECT_EQ(ecore_call_find(call_id, &left), -6);
    }
    // Only 4711 is left: the failures took out their own calls and kept the list linked around
    // them.
    EXPECT_EQ(driver_.context()->calls, created);
    EXPECT_EQ(created->next, nullptr);
    EXPECT_EQ(ecore_call_send_initial_invite(nullptr, 1), -2);
}

TEST_F(CallTest, ReferenceByDialogOrCallId) {
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = established_call(&call);
    ASSERT_NE(dialog, nullptr);
    // Made-up addresses that are only compared, never followed; two different values show that the
    // second set replaces the first.
    auto* first = reinterpret_cast<sipua_call_ext_t*>(0x1000);
    auto* second = reinterpret_cast<sipua_call_ext_t*>(0x2000);
    // Set through the dialog id and read through the call id: both lead to the one reference the
    // call holds.
    EXPECT_EQ(ecore_call_set_reference(dialog->id, first), 0);
    EXPECT_EQ(ecore_call_get_reference(call->id), first);
    EXPECT_EQ(ecore_call_set_reference(call->id, second), 0);
    EXPECT_EQ(ecore_call_get_reference(call->id), second);
    support::clear_log();
    EXPECT_EQ(ecore_call_set_reference(9999, first), -6);
    EXPECT_EQ(ecore_call_get_reference(9999), nullptr);
    EXPECT_TRUE(support::log_contains("No call here"));
    // Takes the made-up address off the call before the fixture is torn down, so nothing can
    // follow it there.
    call->application = nullptr;

    ecore_call_t* found_call = nullptr;
    ecore_dialog_t* found_dialog = nullptr;
    core_transaction_t* found = nullptr;
    EXPECT_EQ(ecore_call_transaction_find(call->outgoing_invite->transactionid, &found_call, &found_dialog, &found), 0);
    EXPECT_EQ(found_call, call);
    EXPECT_EQ(found_dialog, dialog);
    EXPECT_EQ(found, call->outgoing_invite);
    // The out pointers still hold the results of the lookup above, so the null checks below prove
    // that a failed lookup clears the call and the dialog.
    EXPECT_EQ(ecore_call_transaction_find(999999, &found_call, &found_dialog, &found), -6);
    EXPECT_EQ(found_call, nullptr);
    EXPECT_EQ(found_dialog, nullptr);
}

// ---- Requests inside a dialog ------------------------------------------------------------------

TEST_F(CallTest, RunningRuleStopsASecondRequestOfTheMethodButNotNotifyOrInfo) {
    // `second` is the result of building another request while the first has no answer: -3 for
    // INVITE and UPDATE, 0 for the two methods the rule lets through.
    const struct {
        const char* method;
        int second;
    } cases[] = {{"INVITE", -3}, {"UPDATE", -3}, {"NOTIFY", 0}, {"INFO", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // A fresh call for each method, so a request still running from the previous row can't
        // block this one.
        ecore_call_t* call = nullptr;
        ecore_dialog_t* dialog = established_call(&call);
        ASSERT_NE(dialog, nullptr);
        core_message_t* first = nullptr;
        ASSERT_EQ(ecore_call_build_request(dialog->id, c.method, &first), 0);
        ASSERT_EQ(ecore_call_send_request(dialog->id, first), 0);
        driver_.run();
        // The dialog's list holds the new transaction at the front, and its request is the same
        // pointer that was built: the send keeps the message itself, so the test must not free it.
        EXPECT_EQ(core_list_get_as<core_transaction_t>(dialog->outgoing, 0)->orig_request, first);
        core_message_t* second = nullptr;
        EXPECT_EQ(ecore_call_build_request(dialog->id, c.method, &second), c.second);
        // A refused build leaves `second` null. A NOTIFY or INFO is sent too, which shows that the
        // rule lets it through at the send as well and hands the message over.
        if (second != nullptr) {
            ASSERT_EQ(ecore_call_send_request(dialog->id, second), 0);
        }
    }
}

TEST_F(CallTest, SendRefusedByTheRunningRuleFreesTheRequest) {
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = established_call(&call);
    ASSERT_NE(dialog, nullptr);
    core_message_t* first = nullptr;
    core_message_t* second = nullptr;
    ASSERT_EQ(ecore_call_build_update(dialog->id, &first), 0);
    // Both are built before either is sent, so the build has nothing to object to and the rule has
    // to be applied again at the send.
    ASSERT_EQ(ecore_call_build_update(dialog->id, &second), 0);  // nothing runs yet
    ASSERT_EQ(ecore_call_send_request(dialog->id, first), 0);
    EXPECT_EQ(ecore_call_send_request(dialog->id, second), -3);  // LeakSanitizer sees it freed
    // Still only the first UPDATE: the refused one added no transaction, and the call's first
    // INVITE isn't counted in this list.
    EXPECT_EQ(dialog->outgoing->count, 1);

    core_message_t* options = nullptr;
    ASSERT_EQ(ecore_call_build_options(dialog->id, &options), 0);
    // Id 0 is a wrong parameter (-2), while a positive id without a dialog is "not found" (-6).
    // OPTIONS is built anew for the second case because a send takes the message over even when it
    // fails.
    EXPECT_EQ(ecore_call_send_request(0, options), -2);
    ASSERT_EQ(ecore_call_build_options(dialog->id, &options), 0);
    EXPECT_EQ(ecore_call_send_request(dialog->id + 1000, options), -6);
    EXPECT_EQ(ecore_call_send_request(dialog->id, nullptr), -2);
}

TEST_F(CallTest, NotifyStatesAndReferTarget) {
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = established_call(&call);
    ASSERT_NE(dialog, nullptr);
    const struct {
        // The states run from 1 to 3; each yields the whole Subscription-State value, with the
        // expiry or the reason included.
        int state;
        const char* value;
    } cases[] = {
        {1, "pending;expires=180"},
        {2, "active;expires=180"},
        {3, "terminated;reason=noresource"},
    };
    for (const auto& c : cases) {
        core_message_t* notify = nullptr;
        ASSERT_EQ(ecore_call_build_notify(dialog->id, c.state, &notify), 0);
        Message kept(notify);
        EXPECT_EQ(header(notify, "Subscription-State"), c.value);
        EXPECT_STREQ(notify->method, "NOTIFY");
    }
    core_message_t* notify = nullptr;
    // One past the last known state is refused as a wrong parameter.
    EXPECT_EQ(ecore_call_build_notify(dialog->id, 4, &notify), -2);
    core_message_t* refer = nullptr;
    ASSERT_EQ(ecore_call_build_refer(dialog->id, "<sip:carol@example.com>", &refer), 0);
    // Keeps its own pointer to the REFER, which is freed even if the failing builds below change
    // `refer`.
    Message kept(refer);
    EXPECT_EQ(header(refer, "Refer-To"), "<sip:carol@example.com>");
    EXPECT_EQ(ecore_call_build_request(dialog->id + 1000, "INFO", &refer), -6);
    // The dialog exists here, so the -2 comes from the empty method alone.
    EXPECT_EQ(ecore_call_build_request(dialog->id, "", &refer), -2);
}

// ---- Answers -----------------------------------------------------------------------------------

TEST_F(CallTest, AnswersOfAnIncomingCall) {
    ecore_call_t* call = nullptr;
    const int tid = incoming_call(&call);
    ASSERT_GT(tid, 0);
    ecore_dialog_t* dialog = call->dialogs;
    ASSERT_NE(dialog, nullptr);

    core_message_t* late = nullptr;
    // Built now but sent only after the 200: once the final answer is out, building another one
    // fails with -3, as the end of the test shows, so a late answer has to be prepared ahead.
    ASSERT_EQ(ecore_call_build_answer(tid, 486, &late), 0);
    EXPECT_EQ(ecore_call_send_answer(tid, 180, nullptr), 0);  // built by the stack
    driver_.run();
    EXPECT_EQ(driver_.sent_texts("", 180).size(), 1u);

    support::clear_log();
    // The stack fills in the 180 above by itself, but a 200 to an INVITE must be brought by the
    // caller. The refusal leaves the transaction unanswered, so the real 200 can still follow.
    EXPECT_EQ(ecore_call_send_answer(tid, 200, nullptr), -2);
    EXPECT_TRUE(support::log_contains("Wrong parameter?"));

    core_message_t* ok = nullptr;
    ASSERT_EQ(ecore_call_build_answer(tid, 200, &ok), 0);
    ASSERT_EQ(ecore_call_send_answer(tid, 200, ok), 0);
    // Sending the 200 keeps it on the dialog and moves the dialog to confirmed; both are checked
    // before the driver runs, so they happen within the send call.
    ASSERT_NE(dialog->kept_200ok, nullptr);
    EXPECT_EQ(dialog->kept_200ok->status_code, 200);
    EXPECT_EQ(dialog->dialog->state, DIALOG_CONFIRMED);
    driver_.run();
    EXPECT_EQ(driver_.sent_texts("", 200).size(), 1u);

    support::clear_log();
    // The transaction has its final answer, so the 486 is turned down although it was built in
    // time.
    EXPECT_EQ(ecore_call_send_answer(tid, 486, late), -3);  // freed
    EXPECT_TRUE(support::log_contains("transaction already answered"));
    core_message_t* again = nullptr;
    EXPECT_EQ(ecore_call_build_answer(tid, 486, &again), -3);

    support::clear_log();
    EXPECT_EQ(ecore_call_send_answer(999999, 486, calltest::stray_answer()), -6);  // freed
    EXPECT_TRUE(support::log_contains("No call here or no transaction for call"));
    // The status is checked before the state: this transaction is already answered, which would
    // give -3, yet 100 yields -2.
    EXPECT_EQ(ecore_call_build_answer(tid, 100, &again), -2);
    // With a valid status, an unknown transaction is what decides the result.
    EXPECT_EQ(ecore_call_build_answer(999999, 486, &again), -6);
}

TEST_F(CallTest, AnswerToARequestInsideTheCall) {
    ecore_call_t* call = nullptr;
    const int invite = incoming_call(&call);
    core_message_t* accepted = nullptr;
    ASSERT_EQ(ecore_call_build_answer(invite, 200, &accepted), 0);
    // The INVITE needs its 200 first, so that the INFO arrives inside a confirmed dialog.
    ASSERT_EQ(ecore_call_send_answer(invite, 200, accepted), 0);
    driver_.run();
    ecore_dialog_t* dialog = call->dialogs;
    // The To tag must be the stack's own local tag and the CSeq must be higher than the INVITE's
    // 1; together with the Call-ID and the peer's tag this places the INFO in the dialog.
    ASSERT_EQ(driver_.receive(peer_request("INFO", "in-1@192.0.2.5", 2, dialog->dialog->local_tag)), 0);
    int tid = 0;
    for (ecore_event_t* event : driver_.take_events())
        if (event->type == ECORE_CALL_MESSAGE_NEW) tid = event->transaction_id;
    // Stays 0 when the INFO raised no event, which stops the test here.
    ASSERT_GT(tid, 0);
    EXPECT_EQ(ecore_call_send_answer(tid, 200, nullptr), -2);  // the stack builds INVITE answers only
    core_message_t* ok = nullptr;
    ASSERT_EQ(ecore_call_build_answer(tid, 200, &ok), 0);
    EXPECT_EQ(ok->contact_list.count, 1);  // completed as a dialog-forming answer
    ASSERT_EQ(ecore_call_send_answer(tid, 200, ok), 0);
    driver_.run();
    const Message sent = last_sent("", 200);
    ASSERT_NE(sent, nullptr);
    // Two 200 answers have gone out by now, to the INVITE and to the INFO; the CSeq method tells
    // which one was read back.
    EXPECT_STREQ(sent->cseq->method, "INFO");
}

// ---- ACK ---------------------------------------------------------------------------------------

void challenge_answered(core_message_t* invite) {
    // This type has to turn up again in the log line of the ACK and on the kept ACK.
    invite->app_type = 15;
    // Each call adds a header rather than replacing the last one. Two realms let the test check
    // that the ACK takes over every credential, and in the same order.
    core_message_set_proxy_authorization(invite,
                                         "Digest username=\"alice\", realm=\"one\", nonce=\"n1\", "
                                         "uri=\"sip:bob@192.0.2.5\", response=\"00000000000000000000000000000001\"");
    core_message_set_proxy_authorization(invite,
                                         "Digest username=\"alice\", realm=\"two\", nonce=\"n2\", "
                                         "uri=\"sip:bob@192.0.2.5\", response=\"00000000000000000000000000000002\"");
}

TEST_F(CallTest, AckRepeatsTheInvitesCredentialsCseqContactAndType) {
    ecore_call_t* call = nullptr;
    core_transaction_t* tr = place_call(&call, challenge_answered);
    ASSERT_NE(tr, nullptr);
    answer(tr, 200, "peer1", "Contact: <sip:bob@192.0.2.5;transport=udp>\r\n");
    ASSERT_NE(call->dialogs, nullptr);
    // Moves the dialog's counter away from the INVITE's number. SIP wants the ACK of a 2xx to
    // carry the CSeq number of the INVITE, so an ACK numbered from the dialog would fail the
    // comparison below.
    call->dialogs->dialog->local_cseq = 7;  // requests of the dialog counted on
    support::clear_log();
    // With no message given, the stack builds the ACK itself.
    ASSERT_EQ(ecore_call_send_ack(call->dialogs->id, nullptr), 0);
    EXPECT_TRUE(support::log_contains("send ack type = [15]"));
    const Message ack = last_sent("ACK");
    ASSERT_NE(ack, nullptr);
    EXPECT_STREQ(ack->cseq->number, tr->orig_request->cseq->number);
    ASSERT_EQ(ack->proxy_authorization_list.count, 2);
    // The parsed realm keeps its quotation marks, hence the escaped quotes in the expected text.
    EXPECT_STREQ(core_list_get_as<core_authorization_t>(&ack->proxy_authorization_list, 0)->realm, "\"one\"");
    EXPECT_STREQ(core_list_get_as<core_authorization_t>(&ack->proxy_authorization_list, 1)->realm, "\"two\"");
    ASSERT_EQ(ack->contact_list.count, 1);
    char* ack_contact = nullptr;
    char* invite_contact = nullptr;
    // The two Contacts are separate records, so they are compared as text. Each string is
    // allocated by the call and has to be freed below.
    core_contact_to_str(core_list_get_as<core_contact_t>(&ack->contact_list, 0), &ack_contact);
    core_contact_to_str(core_list_get_as<core_contact_t>(&tr->orig_request->contact_list, 0), &invite_contact);
    EXPECT_STREQ(ack_contact, invite_contact);
    core_util_free(ack_contact);
    core_util_free(invite_contact);
    EXPECT_EQ(call->dialogs->kept_ack->app_type, 15);
    EXPECT_EQ(tr->ack_sent, 1);

    // A repeated 2xx is answered from the kept ACK.
    answer(tr, 200, "peer1");
    const std::vector<std::string> acks = driver_.sent_texts("ACK");
    // One ACK from the explicit send and one for the repeated 200. Equal text means equal Via
    // branch too: the kept message goes out again instead of a newly built one.
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks[0], acks[1]);
}

TEST_F(CallTest, AckGoesToTheNextHopOfItsRoutes) {
    // Each row pairs a phone type and the routes of the 200 with the host the ACK must be sent to.
    // Type 2 turns the same two proxies round and picks p1; in the third row maddr overrides the
    // host name of the URI; without routes the peer's own address is used.
    const struct {
        int phone_type;
        const char* extra;  // of the 200
        const char* host;
    } cases[] = {
        // The caller's route set is the Record-Route reversed: p2 first, p1 last.
        {0, "Record-Route: <sip:p1.example.net;lr>, <sip:p2.example.net;lr>\r\n", "p2.example.net"},
        {2, "Record-Route: <sip:p1.example.net;lr>, <sip:p2.example.net;lr>\r\n", "p1.example.net"},
        {0, "Record-Route: <sip:p1.example.net;maddr=192.0.2.77>\r\n", "192.0.2.77"},
        {0, "", "192.0.2.5"},
    };
    // A global that outlives the test, so the old value is remembered and put back after the loop.
    const int kept_type = sipua_phone_type;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.extra) + " type " + std::to_string(c.phone_type));
        // Set before the call is placed, so the whole call, from the INVITE to the ACK, runs under
        // the type of the row.
        sipua_phone_type = c.phone_type;
        ecore_call_t* call = nullptr;
        ecore_dialog_t* dialog = established_call(&call, c.extra);
        ASSERT_NE(dialog, nullptr);
        // established_call ends by sending the ACK, so the latest transport call is the one
        // wanted; the method check guards that assumption.
        const support::TransportCall& sent = driver_.transport().calls().back();
        EXPECT_EQ(sent.method, "ACK");
        EXPECT_EQ(sent.host, c.host);
    }
    sipua_phone_type = kept_type;
}

TEST_F(CallTest, AckWithoutDialogOrInvite) {
    core_message_t* ack = nullptr;
    // As with requests, 0 is a wrong parameter and an unused id is not found.
    EXPECT_EQ(ecore_call_build_ack(0, &ack), -2);
    support::clear_log();
    EXPECT_EQ(ecore_call_build_ack(4242, &ack), -6);
    EXPECT_TRUE(support::log_contains("No call here?"));
    // The parsed ACK is handed over and not freed here, although the send fails.
    EXPECT_EQ(ecore_call_send_ack(4242, support::StackDriver::parse(support::driver_request_text("ACK"))), -6);
    EXPECT_EQ(ecore_call_send_ack(0, nullptr), -2);
}

// ---- Top Via -----------------------------------------------------------------------------------

TEST_F(CallTest, UpdateTopViaWritesANewBranch) {
    Message request(support::StackDriver::parse(support::driver_request_text("INVITE")));
    const std::string before = calltest::branch_of(request.get());
    ASSERT_EQ(ecore_update_top_via(request.get()), 0);
    const std::string after = calltest::branch_of(request.get());
    EXPECT_NE(after, before);
    // rfind with start 0 can match only at the beginning, so 0 means the branch starts with the
    // magic cookie that RFC 3261 prescribes.
    EXPECT_EQ(after.rfind("z9hG4bK", 0), 0u);
    // The cookie is 7 characters long, so anything above that means a part of its own follows it.
    EXPECT_GT(after.size(), 7u);

    const struct {
        const char* via;  // "" for none
        const char* log;
    } cases[] = {
        {"", "missing via in SIP message"},
        {"SIP/2.0/UDP 192.0.2.10:5060", "missing branch parameter via in SIP message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        Message bare(support::StackDriver::parse(support::driver_request_text("INVITE")));
        // The parsed request brings a complete Via, so it is unlinked and freed first; otherwise
        // the Via of the row wouldn't be the top one.
        core_via_t* via = core_list_get_as<core_via_t>(&bare->via_list, 0);
        core_list_remove(&bare->via_list, 0);
        core_via_free(via);
        // The first row skips this and leaves the request without any Via.
        if (c.via[0] != '\0') {
            ASSERT_EQ(core_message_set_via(bare.get(), c.via), 0);
        }
        support::clear_log();
        // Both faults return -5, so only the log text tells them apart; it is cleared just before,
        // so that a line from the previous row can't count.
        EXPECT_EQ(ecore_update_top_via(bare.get()), -5);
        EXPECT_TRUE(support::log_contains(c.log));
    }
}

}  // namespace
