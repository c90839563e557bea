// Registrations: initial, refreshing and removing REGISTERs, the resend after a challenge, the
// automatic resends and the removal of a registration object.
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "msg/list.h"
#include "msg/message_copy.h"
#include "msg/uri.h"
#include "reg_fixture.h"
#include "stack/api/ecore_api.h"
#include "stack/api/ecore_register.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/transport/ecore_transport.h"
#include "support/sipua_fakes.h"

namespace {

using buildtest::header;
using regtest::branch;
using regtest::challenge_text;
using regtest::cseq_number;

constexpr const char* kAor = "sip:alice@example.com";
constexpr const char* kRegistrar = "sip:192.0.2.1";

// Most tests start from registered(), which leaves a REGISTER sent but unanswered. They then
// complete it with answer() and look at what the next build or send does with the last
// transaction.
class RegisterTest : public regtest::RegTest {
protected:
    // A registration whose first REGISTER went out; its id.
    int registered(int expires = 3600, const char* contact = nullptr, const char* registrar = kRegistrar) {
        core_message_t* request = nullptr;
        const int id = ecore_register_build_initial_register(kAor, registrar, contact, expires, 0, &request);
        // The function returns a value, so it cannot use fatal assertions; a failed step is
        // recorded and the id is returned all the same.
        EXPECT_GT(id, 0);
        EXPECT_EQ(ecore_register_send_register(id, request), 0);
        EXPECT_NE(sent(last(id)), nullptr);
        return id;
    }
    // Looked up anew on each call, because a resend replaces the last transaction and a rebuild
    // can leave none. Tests that compare old and new must save the pointer first.
    core_transaction_t* last(int id) {
        ecore_reg_t* reg = ecore_reg_lookup(id);
        return reg != nullptr ? reg->last_transaction : nullptr;
    }
    // The numeric destination the send path resolves for the transaction's request.
    std::string destination(core_transaction_t* tr) {
        addrinfo* addresses = nullptr;
        int port = 5060;
        // The host name is only what a fresh lookup would use; a transaction that already has
        // resolved addresses should yield one of those.
        if (ecore_resolve_destination(&addresses, tr, tr->orig_request, "registrar.example.com", &port,
                                      ECORE_PROTOCOL_UDP) != 0 ||
            addresses == nullptr)
            return "";
        char host[NI_MAXHOST] = "";
        // The numeric form avoids a reverse lookup, and the text is copied to host before the
        // address list is freed.
        getnameinfo(addresses->ai_addr, addresses->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
        freeaddrinfo(addresses);
        return host;
    }
};

// An expiry of 10 is raised to a period of 30 for the first REGISTER, while 10 is remembered as
// the requested value. The refresh then sends the 10 it is given and leaves the period at 30.
TEST_F(RegisterTest, ShortExpiryGivesPeriod30ButTheRefreshAsksForTheRequestedValue) {
    core_message_t* request = nullptr;
    const int id = ecore_register_build_initial_register(kAor, kRegistrar, nullptr, 10, 2, &request);
    ASSERT_GT(id, 0);
    const ecore_reg_t* reg = ecore_reg_lookup(id);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->period, 30);
    EXPECT_EQ(reg->requested_expires, 10);
    EXPECT_EQ(reg->server_index, 2);
    EXPECT_EQ(header(request, "Expires"), "30");
    ASSERT_EQ(ecore_register_send_register(id, request), 0);
    const core_message_t* first = sent(last(id));
    ASSERT_NE(first, nullptr);
    const std::string first_branch = branch(first);
    // The status 200 makes this a success in spite of the challenge header in the text. Without an
    // answer the next build would be refused.
    answer(last(id), challenge_text(200, first));

    core_message_t* refresh = nullptr;
    ASSERT_EQ(ecore_register_build_register(id, 10, &refresh), 0);
    // This request is never sent, so no transaction takes it over and it is handed to the fixture.
    keep(refresh);
    EXPECT_EQ(header(refresh, "Expires"), "10");
    EXPECT_EQ(cseq_number(refresh), "2");
    // A new transaction needs a new branch as well as the next CSeq, or the server would take the
    // refresh for a retransmission.
    EXPECT_NE(branch(refresh), first_branch);
    EXPECT_EQ(reg->last_transaction, nullptr);  // the answered one went to the release list
    EXPECT_EQ(reg->period, 30);
}

// Zero means removal and is exempt from the raise to 30, both in a first REGISTER and in one built
// for an existing registration.
TEST_F(RegisterTest, ZeroExpiryRemovesAndTheRemovalOfARefreshSaysZero) {
    core_message_t* request = nullptr;
    const int id = ecore_register_build_initial_register(kAor, kRegistrar, nullptr, 0, 0, &request);
    ASSERT_GT(id, 0);
    keep(request);
    EXPECT_EQ(ecore_reg_lookup(id)->period, 0);
    EXPECT_EQ(header(request, "Expires"), "0");

    const int other = registered(600);
    // Completes the first REGISTER, since a running one would make the build below return -3.
    answer(last(other), challenge_text(200, last(other)->orig_request));
    core_message_t* removal = nullptr;
    ASSERT_EQ(ecore_register_build_register(other, 0, &removal), 0);
    keep(removal);
    EXPECT_EQ(ecore_reg_lookup(other)->period, 0);
    EXPECT_EQ(header(removal, "Expires"), "0");
}

// Address of record and registrar together identify a registration. The second call repeats both
// and drops the first id; the third changes only the registrar and is added beside the second.
TEST_F(RegisterTest, SameAorAndRegistrarReplacesAnotherRegistrarKeepsBoth) {
    const int first = registered();
    const int second = registered();
    EXPECT_NE(second, first);
    EXPECT_EQ(ecore_reg_lookup(first), nullptr);
    ASSERT_NE(ecore_reg_lookup(second), nullptr);
    const int third = registered(3600, nullptr, "sip:192.0.2.2");
    EXPECT_NE(ecore_reg_lookup(second), nullptr);
    EXPECT_NE(ecore_reg_lookup(third), nullptr);
    EXPECT_EQ(context_->registrations, ecore_reg_lookup(third));  // newest first
}

// No answer is given after registered(), so its transaction is still running and both calls must
// return -3 without producing a request.
TEST_F(RegisterTest, RunningRegisterRefusesBuildAndSend) {
    const int id = registered();
    core_message_t* request = nullptr;
    EXPECT_EQ(ecore_register_build_register(id, 3600, &request), -3);
    EXPECT_EQ(request, nullptr);
    core_message_t* given = nullptr;
    // A clone is needed because the original belongs to the running transaction, while the send
    // call takes over the request it is given even when it refuses.
    ASSERT_EQ(core_message_clone(last(id)->orig_request, &given), 0);
    EXPECT_EQ(ecore_register_send_register(id, given), -3);  // freed: the sanitizer checks it
    EXPECT_EQ(ecore_register_send_register(id, nullptr), -3);
}

// A finished transaction that is replaced must land on the release list; otherwise nothing would
// point to it any more.
TEST_F(RegisterTest, GivenRequestReplacesAFinishedLastTransactionWithoutLosingIt) {
    const int id = registered();
    core_transaction_t* finished = last(id);
    answer(finished, challenge_text(200, finished->orig_request));
    core_message_t* given = nullptr;
    ASSERT_EQ(core_message_clone(finished->orig_request, &given), 0);
    ASSERT_EQ(ecore_register_send_register(id, given), 0);
    EXPECT_NE(last(id), finished);
    EXPECT_TRUE(parked(finished));
}

// With no request given, the send call builds one from the last transaction. When that fails, the
// old transaction must stay in place and off the release list, so that the registration does not
// lose its state.
TEST_F(RegisterTest, FailedRebuildKeepsTheLastTransaction) {
    const int id = registered();
    core_transaction_t* finished = last(id);
    answer(finished, challenge_text(401, finished->orig_request));
    core_via_t* via = core_list_get_as<core_via_t>(&finished->orig_request->via_list, 0);
    ASSERT_NE(via, nullptr);
    // The rebuild needs the branch parameter of the old Via, so emptying the list forces the error
    // -5.
    core_uri_param_free_list(&via->params);  // a Via without branch
    EXPECT_EQ(ecore_register_send_register(id, nullptr), -5);
    EXPECT_EQ(last(id), finished);
    EXPECT_FALSE(parked(finished));
    EXPECT_TRUE(support::log_contains("cannot build REGISTER to send!"));
}

// The codes separate unusable arguments (-2: a null text or a negative id) from a well-formed id
// that matches no registration (-6).
TEST_F(RegisterTest, UnknownAndBadIds) {
    core_message_t* request = nullptr;
    EXPECT_EQ(ecore_register_build_initial_register(nullptr, kRegistrar, nullptr, 60, 0, &request), -2);
    EXPECT_EQ(ecore_register_build_initial_register(kAor, nullptr, nullptr, 60, 0, &request), -2);
    EXPECT_EQ(request, nullptr);
    EXPECT_EQ(ecore_register_build_register(-1, 60, &request), -2);
    EXPECT_EQ(ecore_register_build_register(999, 60, &request), -6);
    EXPECT_EQ(ecore_register_send_register(-1, nullptr), -2);
    EXPECT_EQ(ecore_register_send_register(999, nullptr), -6);
    EXPECT_EQ(ecore_register_remove(-1), -2);
    EXPECT_EQ(ecore_register_remove(999), -6);
    EXPECT_EQ(ecore_reg_lookup(999), nullptr);
    EXPECT_EQ(ecore_reg_build_register(nullptr, &request), -2);

    const int id = registered();
    // The first REGISTER is still unanswered here, so removal has to work with a running
    // transaction too.
    EXPECT_EQ(ecore_register_remove(id), 0);
    EXPECT_EQ(ecore_reg_lookup(id), nullptr);
    EXPECT_EQ(context_->registrations, nullptr);
}

// Without a transport the message cannot be built, yet the registration was already linked into
// the context and stays there. The caller gets -10 and no request.
TEST_F(RegisterTest, NoNetworkFailsTheFirstRegisterButKeepsTheRegistration) {
    context_->current_transport = nullptr;
    core_message_t* request = nullptr;
    EXPECT_EQ(ecore_register_build_initial_register(kAor, kRegistrar, nullptr, 60, 0, &request), -10);
    EXPECT_EQ(request, nullptr);
    EXPECT_NE(context_->registrations, nullptr);
    EXPECT_TRUE(support::log_contains("cannot build initial REGISTER!"));
}

// Follows a 401 through to the resend. The answer must go to the server address that issued the
// challenge, carry one set of credentials, and turn the value the server put into its Contact into
// a reply.
TEST_F(RegisterTest, ChallengeIsAnsweredOnceToTheSameServerAddress) {
    const char* contact = "<sip:alice@192.0.2.10>;sip.zolv1=0;sip.zolv2=0";
    const int id = registered(3600, contact);
    core_transaction_t* challenged = last(id);
    // The send path resolved the registrar and moved on to its second address.
    std::strcpy(challenged->stack.host_record.addresses[0].address, "192.0.2.22");
    // Index and address are planted by hand in place of a real lookup. The resend has to inherit
    // both, which the checks of candidate_index and destination() confirm.
    challenged->stack.candidate_index = 1;
    const core_message_t* first = challenged->orig_request;
    const std::string first_branch = branch(first);
    answer(challenged, challenge_text(401, first, "Contact: <sip:alice@192.0.2.10>;sip.zolv1=" +
                                                      std::string("98765432") + "\r\n"));

    // A null request asks the send call to build the resend itself from the challenged
    // transaction.
    ASSERT_EQ(ecore_register_send_register(id, nullptr), 0);
    core_transaction_t* resend = last(id);
    ASSERT_NE(resend, challenged);
    EXPECT_TRUE(parked(challenged));
    EXPECT_EQ(resend->stack.candidate_index, 1);
    core_message_t* request = sent(resend);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(destination(resend), "192.0.2.22");
    EXPECT_EQ(cseq_number(request), "2");
    EXPECT_NE(branch(request), first_branch);
    // A 401 is answered with Authorization; the proxy list would be used for a 407 and must stay
    // empty.
    EXPECT_EQ(request->authorization_list.count, 1);
    EXPECT_EQ(request->proxy_authorization_list.count, 0);
    const std::string local_part = request->call_id->number;
    // The expected value is computed with the stack's own function from the Call-ID and the
    // server's number. The test thus shows that the right inputs reach the Contact, not that the
    // arithmetic is right.
    const std::string token = std::to_string(ecore_reg_zolv_answer(local_part.c_str(), "98765432"));
    EXPECT_EQ(buildtest::param(core_list_get_as<core_contact_t>(&request->contact_list, 0), "sip.zolv1"), token);
    // Here it is only checked that the initial 0 was replaced.
    EXPECT_NE(buildtest::param(core_list_get_as<core_contact_t>(&request->contact_list, 0), "sip.zolv2"), "0");
}

// Each pass sends three requests: the plain REGISTER with CSeq 1, the answer to the 401 with CSeq
// 2, and the refresh with CSeq 3. Only the refresh depends on rereg_auth; the challenge is
// answered in both passes.
TEST_F(RegisterTest, RefreshAfterSuccessAddsCachedCredentialsUnlessReRegAuthIsOff) {
    for (int rereg_auth : {1, 0}) {
        SCOPED_TRACE(rereg_auth);
        // The log checks below look for one line and for the absence of the other, so lines from
        // the previous pass must be gone.
        support::clear_log();
        line_.rereg_auth = rereg_auth;
        // The second pass uses the same address and registrar, so it replaces the registration of
        // the first and starts again at CSeq 1.
        const int id = registered();
        answer(last(id), challenge_text(401, last(id)->orig_request));
        ASSERT_EQ(ecore_register_send_register(id, nullptr), 0);
        const core_message_t* authorised = sent(last(id));
        ASSERT_NE(authorised, nullptr);
        answer(last(id), challenge_text(200, authorised));

        core_message_t* refresh = nullptr;
        ASSERT_EQ(ecore_register_build_register(id, 3600, &refresh), 0);
        keep(refresh);
        EXPECT_EQ(cseq_number(refresh), "3");
        EXPECT_EQ(refresh->authorization_list.count, rereg_auth == 1 ? 1 : 0);
        EXPECT_EQ(support::log_contains("] not add authentication header !"), rereg_auth == 0);
        EXPECT_EQ(support::log_contains("] add authentication header !"), rereg_auth == 1);
    }
}

// Both passes differ only in the server type. With 7 the resend empties the stored address, with 0
// it leaves it alone.
TEST_F(RegisterTest, RedirectedRegisterOfServerType7ForgetsTheRegisteredAddress) {
    for (int server_type : {7, 0}) {
        SCOPED_TRACE(server_type);
        context_->options2.server_type = server_type;
        // Set in each pass because the first one, with type 7, clears it.
        std::strcpy(context_->registered[0].address, "192.0.2.1");
        const int id = registered();
        // The mark is put on the request already sent, which is where the resend reads it from.
        last(id)->orig_request->app_type = 32;
        answer(last(id), challenge_text(200, last(id)->orig_request));
        ASSERT_EQ(ecore_register_send_register(id, nullptr), 0);
        EXPECT_EQ(std::string(context_->registered[0].address), server_type == 7 ? "" : "192.0.2.1");
    }
}

// Every resend is challenged again, so only the limit can end the series. Five passes are more
// than the three allowed, which gives the limit a chance to show.
TEST_F(RegisterTest, AutomaticActionsAnswerAtMostThreeChallenges) {
    const int id = registered();
    answer(last(id), challenge_text(401, last(id)->orig_request));
    int resends = 0;
    for (int pass = 0; pass < 5; ++pass) {
        // A resend shows up as a different last transaction. Once the limit is reached the pointer
        // stays the same and the pass is skipped.
        core_transaction_t* before = last(id);
        ecore_automatic_action();
        if (last(id) == before) continue;
        ++resends;
        const core_message_t* request = sent(last(id));
        ASSERT_NE(request, nullptr);
        answer(last(id), challenge_text(401, request));
    }
    EXPECT_EQ(resends, 3);
    // The first REGISTER had CSeq 1 and each of the three resends added one.
    EXPECT_EQ(cseq_number(last(id)->orig_request), "4");
}

}  // namespace
