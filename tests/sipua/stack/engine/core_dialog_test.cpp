/*
 * Checks how a dialog is built from a response, from a request with its answer, or from a request
 * of the peer, and how later messages change it. The same rules run through the tests: which
 * header gives the local and which the remote side, the order of the route set, and what may still
 * change once the dialog is confirmed. Other tests cover the matching of incoming requests and
 * failed creation, which must leave no dialog and no memory behind. Messages are made from
 * editable descriptions and belong to the fixture, so a dialog must hold its own data.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "msg/from.h"
#include "msg/message_copy.h"
#include "msg/util.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_transaction.h"
#include "support/alloc_hooks.h"
#include "support/sipua_fakes.h"

namespace {

using enginetest::response_spec;
using stacktest::build;
using stacktest::MessageSpec;
using stacktest::request_spec;

// Keeps the order of the route set, which is what the tests compare: it is reversed or not
// depending on how the dialog was made.
std::vector<std::string> route_hosts(const core_dialog_t* dialog) {
    std::vector<std::string> hosts;
    for (core_list_node_t* node = dialog->route_set.first; node != nullptr; node = node->next)
        hosts.push_back(static_cast<core_from_t*>(node->element)->url->host);
    return hosts;
}

std::string text_of(const core_from_t* header) {
    // The library allocates the text, so it is copied and then given back with core_util_free(). A
    // header that cannot be printed gives an empty string.
    char* text = nullptr;
    if (core_from_to_str(header, &text) != 0) return "";
    std::string result = text;
    core_util_free(text);
    return result;
}

// Owns one dialog and the messages made through message(). Tests that expect a failure use a local
// pointer instead of dialog_.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { support::reset_sipua_fakes(); }
    void TearDown() override {
        // dialog_ is still null in tests that never fill it, so core_dialog_free() has to accept
        // null.
        core_dialog_free(dialog_);
        for (core_message_t* message : messages_) core_message_free(message);
    }
    // The message of the message description, freed with the fixture.
    core_message_t* message(const MessageSpec& spec) {
        messages_.push_back(build(spec));
        return messages_.back();
    }

    MessageSpec invite_ = request_spec("INVITE");
    core_dialog_t* dialog_ = nullptr;
    std::vector<core_message_t*> messages_;
};

MessageSpec with_record_routes(MessageSpec spec, std::vector<std::string> hosts) {
    // Replaces the routes already in the description. The host "a.example.com" becomes
    // "<sip:a.example.com;lr>", in the order given.
    spec.record_routes.clear();
    for (const std::string& host : hosts) spec.record_routes.push_back("<sip:" + host + ";lr>");
    return spec;
}

// While the dialog is early, each response may replace route set and target; the 200 does so one
// last time and confirms it. After that the route set is fixed.
TEST_F(DialogTest, CallerDialogFollowsTheResponsesWhileEarly) {
    MessageSpec ringing = with_record_routes(response_spec(invite_, 180), {"a.example.com", "b.example.com"});
    ringing.contacts = {"<sip:bob@192.0.2.7>"};
    ASSERT_EQ(core_dialog_init_as_uac(&dialog_, message(ringing)), 0);
    EXPECT_EQ(dialog_->state, DIALOG_EARLY);
    EXPECT_EQ(dialog_->type, CORE_DIALOG_CALLER);
    EXPECT_STREQ(dialog_->call_id, "c1@host.example.com");
    EXPECT_STREQ(dialog_->local_tag, "a1");
    EXPECT_STREQ(dialog_->remote_tag, "b7");
    // The caller takes the Record-Route entries of a response in reverse: a, b becomes b, a.
    EXPECT_EQ(route_hosts(dialog_), (std::vector<std::string>{"b.example.com", "a.example.com"}));
    EXPECT_EQ(dialog_->local_cseq, 1);
    // The peer has sent no request yet, and -1 stands for that.
    EXPECT_EQ(dialog_->remote_cseq, -1);
    EXPECT_EQ(dialog_->answer_contact, nullptr);
    EXPECT_STREQ(dialog_->remote_contact_uri->url->host, "192.0.2.7");

    MessageSpec ok = with_record_routes(response_spec(invite_, 200), {"a.example.com", "b.example.com", "c.example.com"});
    ok.contacts = {"<sip:bob@192.0.2.8>"};
    // The 200 lists three routes where the 180 had two. The whole set is built anew as c, b, a,
    // not extended.
    ASSERT_EQ(core_dialog_update_route_set_as_uac(dialog_, message(ok)), 0);
    EXPECT_EQ(dialog_->state, DIALOG_CONFIRMED);
    EXPECT_EQ(route_hosts(dialog_), (std::vector<std::string>{"c.example.com", "b.example.com", "a.example.com"}));
    EXPECT_STREQ(dialog_->remote_contact_uri->url->host, "192.0.2.8");

    // A confirmed dialog keeps its route set; a response without Contact keeps the target.
    MessageSpec reinvite_ok = with_record_routes(response_spec(invite_, 200), {"d.example.com"});
    // This response brings another route and no Contact. Neither changes the dialog: the call logs
    // the missing contact, returns 0 and keeps the old target.
    ASSERT_EQ(core_dialog_update_route_set_as_uac(dialog_, message(reinvite_ok)), 0);
    EXPECT_EQ(route_hosts(dialog_), (std::vector<std::string>{"c.example.com", "b.example.com", "a.example.com"}));
    EXPECT_STREQ(dialog_->remote_contact_uri->url->host, "192.0.2.8");
    EXPECT_TRUE(support::log_contains("[-01] missing a contact in response!\n"));
    EXPECT_EQ(core_dialog_update_route_set_as_uac(dialog_, nullptr), -2);
}

TEST_F(DialogTest, ResponseWithoutContactMakesItsToTheTarget) {
    ASSERT_EQ(core_dialog_init_as_uac(&dialog_, message(response_spec(invite_, 200))), 0);
    EXPECT_EQ(dialog_->state, DIALOG_CONFIRMED);
    EXPECT_TRUE(support::log_contains("[-01] Remote UA is not compliant: missing a contact in remote message!\n"));
    EXPECT_TRUE(support::log_contains("[-01] Use From Header as dialog's remote contact!\n"));
    // The fallback target is the To header of the response, complete with its tag.
    EXPECT_EQ(text_of(dialog_->remote_contact_uri), "<sip:bob@example.com>;tag=b7");
}

// On the called side the local tag comes from To of the answer and the remote tag from From of the
// request. Routes keep the order of the request, unlike on the calling side. The two contacts stay
// apart: that of the request is the target, that of the answer goes into answer_contact.
TEST_F(DialogTest, CalleeDialogFromTheRequestAndItsAnswer) {
    MessageSpec invite = with_record_routes(invite_, {"a.example.com", "b.example.com"});
    invite.contacts = {"<sip:alice@192.0.2.5>"};
    invite.cseq = "4 INVITE";
    MessageSpec ok = response_spec(invite, 200, "local9");
    ok.contacts = {"<sip:bob@192.0.2.9>"};
    ASSERT_EQ(core_dialog_init_as_uas(&dialog_, message(invite), message(ok)), 0);
    EXPECT_EQ(dialog_->type, CORE_DIALOG_CALLEE);
    EXPECT_EQ(dialog_->state, DIALOG_CONFIRMED);
    EXPECT_STREQ(dialog_->local_tag, "local9");
    EXPECT_STREQ(dialog_->remote_tag, "a1");
    EXPECT_EQ(route_hosts(dialog_), (std::vector<std::string>{"a.example.com", "b.example.com"}));
    ASSERT_NE(dialog_->answer_contact, nullptr);
    EXPECT_STREQ(dialog_->answer_contact->url->host, "192.0.2.9");
    EXPECT_STREQ(dialog_->remote_contact_uri->url->host, "192.0.2.5");
    // Both counters start from the CSeq of the INVITE, 4.
    EXPECT_EQ(dialog_->local_cseq, 4);
    EXPECT_EQ(dialog_->remote_cseq, 4);
}

TEST_F(DialogTest, CreationErrorsLeaveNothing) {
    // A local header without tag.
    core_dialog_t* dialog = reinterpret_cast<core_dialog_t*>(this);
    EXPECT_NE(core_dialog_init_as_uas(&dialog, message(invite_), message(response_spec(invite_, 200, ""))), 0);
    // The pointer starts with a value other than null, so this shows that a failed creation clears
    // it.
    EXPECT_EQ(dialog, nullptr);
    EXPECT_TRUE(support::log_contains("[-01] Could not establish dialog!\n"));

    // Argument checks return at once, without the log line.
    support::clear_log();
    MessageSpec no_cseq = response_spec(invite_, 200);
    // A number with no method after it makes a CSeq that the creation functions refuse.
    no_cseq.cseq = "1 ";
    EXPECT_EQ(core_dialog_init_as_uac(&dialog, nullptr), -2);
    EXPECT_EQ(core_dialog_init_as_uac(&dialog, message(no_cseq)), -5);
    EXPECT_EQ(core_dialog_init_as_uas(&dialog, message(invite_), message(no_cseq)), -5);
    MessageSpec notify = request_spec("NOTIFY");
    notify.cseq = "1 ";
    // The same incomplete CSeq gives -2 here, where the two functions above give -5.
    EXPECT_EQ(core_dialog_init_as_uac_with_remote_request(&dialog, message(notify), 1), -2);
    EXPECT_EQ(dialog, nullptr);
    EXPECT_FALSE(support::log_contains("Could not establish dialog"));
}

// Lets the first allocation fail, then the second, and so on, until a run gets through without a
// failure. Each failed run must return an error, leave the pointer null and free whatever it had
// allocated before the failing step.
TEST_F(DialogTest, MemoryShortageAtAnyStepLeavesNothing) {
    MessageSpec invite = with_record_routes(invite_, {"a.example.com", "b.example.com"});
    invite.contacts = {"<sip:alice@192.0.2.5>"};
    MessageSpec ok = response_spec(invite, 200);
    ok.contacts = {"<sip:bob@192.0.2.9>"};
    core_message_t* request = message(invite);
    core_message_t* response = message(ok);
    // Installed only after both messages exist, so their memory does not count in the balance.
    core_util_set_allocators(support::hook_malloc, support::hook_realloc, support::hook_free);
    for (long fail_at = 1;; ++fail_at) {
        support::alloc_reset(fail_at);
        core_dialog_t* dialog = nullptr;
        int rc = core_dialog_init_as_uas(&dialog, request, response);
        // No failure happened, so fail_at lies beyond the last allocation of a full creation and
        // each step has had its turn.
        if (!support::alloc_failed()) {
            EXPECT_EQ(rc, 0);
            core_dialog_free(dialog);
            break;
        }
        EXPECT_NE(rc, 0) << fail_at;
        EXPECT_EQ(dialog, nullptr);
        EXPECT_EQ(support::alloc_balance(), 0) << fail_at;
    }
    // The hooks must be gone before TearDown, which frees messages allocated without them.
    core_util_set_allocators(nullptr, nullptr, nullptr);
}

// The dialog comes from a request of the peer, yet it is of the caller type. Local and remote are
// therefore swapped against the headers: To gives the local side, From the remote side. It is
// confirmed at once, without any response.
TEST_F(DialogTest, CallerDialogFromAPeerRequest) {
    MessageSpec notify = with_record_routes(request_spec("NOTIFY"), {"a.example.com", "b.example.com"});
    notify.from = "<sip:presence@example.com>;tag=n1";
    notify.to = "<sip:alice@example.com>;tag=a1";
    notify.cseq = "3 NOTIFY";
    notify.contacts = {"<sip:presence@192.0.2.3>"};
    ASSERT_EQ(core_dialog_init_as_uac_with_remote_request(&dialog_, message(notify), 8), 0);
    EXPECT_EQ(dialog_->type, CORE_DIALOG_CALLER);
    EXPECT_EQ(dialog_->state, DIALOG_CONFIRMED);
    EXPECT_STREQ(dialog_->local_tag, "a1");
    EXPECT_STREQ(dialog_->remote_tag, "n1");
    // The local counter is the number passed in, 8, while the remote one comes from the request,
    // 3.
    EXPECT_EQ(dialog_->local_cseq, 8);
    EXPECT_EQ(dialog_->remote_cseq, 3);
    // The routes come from a request here, so they are not reversed although the type is caller.
    EXPECT_EQ(route_hosts(dialog_), (std::vector<std::string>{"a.example.com", "b.example.com"}));
    EXPECT_STREQ(dialog_->remote_contact_uri->url->host, "192.0.2.3");
    EXPECT_EQ(dialog_->answer_contact, nullptr);
}

// The remote tag may be filled in later, but only while there is none. A response that again lacks
// it is logged and not treated as an error.
TEST_F(DialogTest, RemoteTagIsTakenOnce) {
    ASSERT_EQ(core_dialog_init_as_uac(&dialog_, message(response_spec(invite_, 180, ""))), 0);
    EXPECT_EQ(dialog_->remote_tag, nullptr);
    EXPECT_EQ(core_dialog_update_tag_as_uac(dialog_, message(response_spec(invite_, 180, ""))), 0);
    EXPECT_TRUE(support::log_contains("[-01] Remote UA is not compliant: missing a tag in response!\n"));
    EXPECT_EQ(core_dialog_update_tag_as_uac(dialog_, message(response_spec(invite_, 200, "t2"))), 0);
    EXPECT_STREQ(dialog_->remote_tag, "t2");
    // The tag is added to the remote address as well, so the two agree.
    EXPECT_EQ(text_of(dialog_->remote_uri), "<sip:bob@example.com>;tag=t2");
    // A different tag is refused with -3 and the first one stays.
    EXPECT_EQ(core_dialog_update_tag_as_uac(dialog_, message(response_spec(invite_, 200, "t3"))), -3);
    EXPECT_TRUE(support::log_contains("[-01] This dialog already have a remote tag: it can't be changed!\n"));
    EXPECT_STREQ(dialog_->remote_tag, "t2");
    EXPECT_EQ(core_dialog_update_tag_as_uac(dialog_, nullptr), -2);
}

TEST_F(DialogTest, CalleeUpdatesTargetAndCSeq) {
    ASSERT_EQ(core_dialog_init_as_uas(&dialog_, message(invite_), message(response_spec(invite_, 200))), 0);
    MessageSpec reinvite = invite_;
    reinvite.cseq = "9 INVITE";
    reinvite.contacts = {"<sip:alice@192.0.2.99>"};
    // Target and CSeq are updated by separate calls, so a new request in the dialog needs both.
    EXPECT_EQ(core_dialog_update_target_as_uas(dialog_, message(reinvite)), 0);
    EXPECT_STREQ(dialog_->remote_contact_uri->url->host, "192.0.2.99");
    // A request without Contact is no error: the call returns 0 and the last target stays.
    EXPECT_EQ(core_dialog_update_target_as_uas(dialog_, message(invite_)), 0);
    EXPECT_TRUE(support::log_contains("[-01] missing a contact in invite!\n"));
    EXPECT_STREQ(dialog_->remote_contact_uri->url->host, "192.0.2.99");
    EXPECT_EQ(core_dialog_update_cseq_as_uas(dialog_, message(reinvite)), 0);
    EXPECT_EQ(dialog_->remote_cseq, 9);
    MessageSpec no_cseq = invite_;
    no_cseq.cseq = "1 ";
    EXPECT_EQ(core_dialog_update_cseq_as_uas(dialog_, message(no_cseq)), -2);
}

// Call-ID and the From tag of the request decide. A difference gives -1, while a request that
// cannot be compared gives -5 for a missing tag or -2 for a missing From.
TEST_F(DialogTest, MatchOfThePeersRequests) {
    // Callee dialog: remote tag a1 (the caller's From), local tag b7.
    ASSERT_EQ(core_dialog_init_as_uas(&dialog_, message(invite_), message(response_spec(invite_, 200))), 0);
    MessageSpec bye = request_spec("BYE");
    bye.to = "<sip:bob@example.com>;tag=other";  // the To tag is not compared
    MessageSpec other_call = bye;
    other_call.call_id = "c2@host.example.com";
    MessageSpec other_tag = bye;
    other_tag.from = "<sip:alice@example.com>;tag=zz";
    MessageSpec no_tag = bye;
    no_tag.from = "<sip:alice@example.com>";
    MessageSpec no_from = bye;
    no_from.from.clear();
    const struct {
        const char* name;
        const MessageSpec& spec;
        int result;
    } cases[] = {{"same", bye, 0}, {"other Call-ID", other_call, -1}, {"other From tag", other_tag, -1},
                 {"no From tag", no_tag, -5}, {"no From", no_from, -2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core_dialog_match_as_uas(dialog_, message(c.spec)), c.result);
    }
    EXPECT_EQ(core_dialog_match_as_uas(nullptr, message(bye)), -2);
    // The tag is only set aside: it goes back after the check so that the dialog frees it. Without
    // a local tag even a request that matched before is refused.
    char* local_tag = dialog_->local_tag;
    dialog_->local_tag = nullptr;
    EXPECT_EQ(core_dialog_match_as_uas(dialog_, message(bye)), -5);
    dialog_->local_tag = local_tag;
}

// As long as the remote tag is unknown, the address in From has to stand in for it. The request
// matches if that address equals the remote one, even though its tag x1 is new to the dialog.
TEST_F(DialogTest, WithoutRemoteTagTheUrisDecide) {
    // Caller dialog from a 180 without To tag: local alice (tag a1), remote bob without tag.
    ASSERT_EQ(core_dialog_init_as_uac(&dialog_, message(response_spec(invite_, 180, ""))), 0);
    MessageSpec notify = request_spec("NOTIFY");
    notify.from = "<sip:bob@example.com>;tag=x1";
    notify.to = "<sip:alice@example.com>;tag=a1";
    EXPECT_EQ(core_dialog_match_as_uas(dialog_, message(notify)), 0);
    EXPECT_TRUE(support::log_contains("[-01] Remote UA is not compliant: missing a tag in To feilds!\n"));
    MessageSpec stranger = notify;
    // Same user but another host: the address differs, so the request does not belong to the
    // dialog.
    stranger.from = "<sip:bob@elsewhere.example.com>;tag=x1";
    EXPECT_EQ(core_dialog_match_as_uas(dialog_, message(stranger)), -1);
    // The warning of the first match must go, or the last check would find it again.
    support::clear_log();
    MessageSpec untagged = notify;
    untagged.from = "<sip:bob@example.com>";
    EXPECT_EQ(core_dialog_match_as_uas(dialog_, message(untagged)), 0);
    // Neither side has a tag here, so nothing is at odds and the match is made without the
    // warning.
    EXPECT_FALSE(support::log_contains("missing a tag in To feilds"));
}

}  // namespace
