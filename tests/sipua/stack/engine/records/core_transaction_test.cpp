/*
 * Tests transaction records on their own: creation for the four kinds, timer setup, choice of
 * destination, matching of responses and requests, the event queue and release. No engine turn is
 * run; the tests create transactions from message specs and look at the fields and return codes.
 * TransactionTest owns one engine and frees the transactions noted in created_, and
 * CountedTransactionTest adds counting allocators to find leaks. Transaction ids are counted for
 * the whole process, so the first test depends on running before any other that creates a
 * transaction.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/util.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_event.h"
#include "stack/engine/core_transaction.h"
#include "stack_messages.h"
#include "support/alloc_hooks.h"
#include "support/sip_clock_hook.h"
#include "support/sip_ua_hooks.h"
#include "support/sipua_fakes.h"

namespace {

using stacktest::build;
using stacktest::MessageSpec;
using stacktest::request_spec;

// Gives each test a fresh engine. A transaction made by create, or pushed to created_ by hand, is
// freed in TearDown; one that a test frees itself must stay out of that list, or it would be freed
// twice.
class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::reset_sipua_fakes();
        ASSERT_EQ(core_engine_init(&engine_), 0);
    }
    void TearDown() override {
        // Freeing a transaction also takes it out of its engine's list, so the engine has to
        // outlive the transactions.
        for (core_transaction_t* tr : created_) core_transaction_free(tr);
        core_engine_free(engine_);
    }

    // Creates a transaction of the kind from the message description; the request stays the test's.
    core_transaction_t* create(int kind, const MessageSpec& spec) {
        core_message_t* request = build(spec);
        if (request == nullptr) return nullptr;
        core_transaction_t* tr = nullptr;
        EXPECT_EQ(core_transaction_init(&tr, kind, engine_, request), 0);
        // The transaction keeps its own copies of what it needs, so the request can go at once,
        // whether creation succeeded or not.
        core_message_free(request);
        if (tr != nullptr) created_.push_back(tr);
        return tr;
    }

    core_engine_t* engine_ = nullptr;
    std::vector<core_transaction_t*> created_;
};

// Must stay the first test of the program that creates transactions.
TEST_F(TransactionTest, FirstTransactionsOfTheProcessGetOneAndTwo) {
    // A second engine shows that ids are counted per process: the first transaction of this engine
    // gets 2, not 1.
    core_engine_t* other = nullptr;
    ASSERT_EQ(core_engine_init(&other), 0);
    core_transaction_t* first = create(NICT, request_spec("REGISTER"));
    ASSERT_NE(first, nullptr);
    core_message_t* request = build(request_spec("OPTIONS"));
    core_transaction_t* second = nullptr;
    ASSERT_EQ(core_transaction_init(&second, NIST, other, request), 0);
    EXPECT_EQ(first->transactionid, 1);
    EXPECT_EQ(second->transactionid, 2);
    EXPECT_EQ(core_list_size(&engine_->nict_transactions), 1);
    EXPECT_EQ(core_list_size(&other->nist_transactions), 1);
    // This transaction belongs to the other engine and is not in created_, so it is freed here,
    // before that engine.
    EXPECT_EQ(core_transaction_free(second), 0);
    EXPECT_EQ(core_list_size(&other->nist_transactions), 0);
    core_message_free(request);
    core_engine_free(other);
}

// Input and result of one creator thread. The ids are written by that thread alone and read only
// after the join, so they need no lock.
struct CreatorArgs {
    core_engine_t* engine;
    core_message_t* request;
    std::vector<int> ids;
};

void* create_many(void* arg) {
    auto* args = static_cast<CreatorArgs*>(arg);
    for (int i = 0; i < 300; ++i) {
        core_transaction_t* tr = nullptr;
        // A failed creation adds no id and does not stop the thread; it shows up later as fewer
        // than 300 ids.
        if (core_transaction_init(&tr, NICT, args->engine, args->request) != 0) continue;
        args->ids.push_back(tr->transactionid);
        core_transaction_free(tr);
    }
    return nullptr;
}

TEST_F(TransactionTest, ConcurrentCreationGivesNoDuplicateId) {
    core_engine_t* other = nullptr;
    ASSERT_EQ(core_engine_init(&other), 0);
    // Each thread has its own engine and its own request, so the threads compete for the
    // process-wide id counter and not for an engine list.
    CreatorArgs a{engine_, build(request_spec("MESSAGE")), {}};
    CreatorArgs b{other, build(request_spec("MESSAGE")), {}};
    core_thread_t* ta = core_thread_create(0, create_many, &a);
    core_thread_t* tb = core_thread_create(0, create_many, &b);
    ASSERT_NE(ta, nullptr);
    ASSERT_NE(tb, nullptr);
    core_thread_join(ta);
    core_thread_join(tb);
    std::set<int> ids(a.ids.begin(), a.ids.end());
    ids.insert(b.ids.begin(), b.ids.end());
    EXPECT_EQ(a.ids.size(), 300u);
    EXPECT_EQ(b.ids.size(), 300u);
    // The set drops duplicates, so 300 and 300 ids give 600 entries only if no id was handed out
    // twice, within a thread or across the two.
    EXPECT_EQ(ids.size(), 600u);
    core_message_free(a.request);
    core_message_free(b.request);
    core_engine_free(other);
}

TEST_F(TransactionTest, EngineListsRemoveByIdOnly) {
    core_transaction_t* tr = create(IST, request_spec("INVITE"));
    ASSERT_NE(tr, nullptr);
    // Removal takes the transaction out of the list without freeing it, which is why tr can still
    // be used in the lines below.
    EXPECT_EQ(core_remove_transaction(engine_, tr), 0);
    EXPECT_EQ(core_list_size(&engine_->ist_transactions), 0);
    EXPECT_EQ(core_remove_transaction(engine_, tr), -1);  // absent
    EXPECT_EQ(core_remove_transaction(engine_, nullptr), -2);
    int kind = tr->ctx_type;
    // 7 is none of the four kinds, so no list can be chosen and the call is refused with -2,
    // unlike the -1 for a transaction that is absent from its list. The real kind is put back
    // because the later release needs it.
    tr->ctx_type = 7;
    EXPECT_EQ(core_remove_transaction(engine_, tr), -2);
    tr->ctx_type = kind;
    EXPECT_EQ(core_add_ist_transaction(engine_, tr), 0);  // back, so that the fixture frees it
    EXPECT_EQ(core_add_ist_transaction(nullptr, tr), -2);
}

// ---- Kind contexts -----------------------------------------------------------------------------

constexpr int kNotUsed = -1;

// Expected timers of an INVITE client for one transport and T1. a_running tells whether timer A
// has a start time; kNotUsed is the length of a timer that the transport does not need.
struct IctCase {
    const char* transport;
    int t1;
    int a_length;
    bool a_running;
    int d_length;
};

// Timer D on UDP is 64*T1 but at least 32000 ms: a T1 of 600 gives 38400, while 250 would give
// 16000 and is raised to 32000. On reliable transports timer A is off and D is 0. The spellings
// "tls" and "Sctp" show that the transport name is compared without case.
TEST_F(TransactionTest, InviteClientTimersByTransportAndT1) {
    const IctCase cases[] = {
        {"UDP", 500, 500, true, 32000},  {"UDP", 600, 600, true, 38400},  {"UDP", 250, 250, true, 32000},
        {"TCP", 500, kNotUsed, false, 0}, {"tls", 500, kNotUsed, false, 0}, {"Sctp", 500, kNotUsed, false, 0},
    };
    support::SipClockHook clock(1000);  // engine clock 301 s
    for (const IctCase& c : cases) {
        // The values must be set before create, since the lengths are worked out at creation. The
        // object lives for one pass, so each case starts with its own T1.
        support::SipTimerValues timers(c.t1);
        core_transaction_t* tr = create(ICT, request_spec("INVITE", c.transport));
        ASSERT_NE(tr, nullptr) << c.transport;
        ASSERT_NE(tr->ict_context, nullptr);
        EXPECT_EQ(tr->nict_context, nullptr);
        EXPECT_EQ(tr->state, ICT_PRE_CALLING);
        const core_ict_context_t* ctx = tr->ict_context;
        EXPECT_EQ(ctx->timer_a_length, c.a_length) << c.transport << " " << c.t1;
        EXPECT_EQ(ctx->timer_a_start.tv_sec != -1, c.a_running) << c.transport;
        if (c.a_running) {
            // The clock stands at a full second, so the microseconds of the deadline are those of
            // T1 alone: 250 ms gives 250000.
            EXPECT_EQ(ctx->timer_a_start.tv_usec, c.t1 * 1000 % 1000000);
        }
        EXPECT_EQ(ctx->timer_d_length, c.d_length) << c.transport << " " << c.t1;
        EXPECT_EQ(ctx->timer_d_start.tv_sec, -1);
        EXPECT_EQ(ctx->timer_b_length, 64 * c.t1);
        // Timer B runs from creation. With T1 at 500 it ends at 301 + 32 = 333 s; with 600 the
        // 38.4 s are cut to 38, giving 339, as only the seconds are compared.
        EXPECT_EQ(ctx->timer_b_start.tv_sec, 301 + 64 * c.t1 / 1000);
        EXPECT_EQ(ctx->timer_provisional_length, -1);
        EXPECT_EQ(ctx->timer_provisional_start.tv_sec, -1);
        EXPECT_EQ(tr->birth_time, 301);
    }
}

TEST_F(TransactionTest, OtherKindsTimersByTransport) {
    support::SipClockHook clock(0);
    support::SipTimerValues timers(400, 4000, 6000);
    for (const char* transport : {"UDP", "TCP"}) {
        bool reliable = std::string(transport) == "TCP";
        core_transaction_t* nict = create(NICT, request_spec("REGISTER", transport));
        ASSERT_NE(nict, nullptr);
        EXPECT_EQ(nict->state, NICT_PRE_TRYING);
        EXPECT_EQ(nict->nict_context->timer_e_length, reliable ? -1 : 400) << transport;
        EXPECT_EQ(nict->nict_context->timer_k_length, reliable ? 0 : 6000) << transport;
        EXPECT_EQ(nict->nict_context->timer_f_length, 25600);
        // The clock reads 300 s at raw time 0, so 25600 ms later is 325 s and 600000 us.
        EXPECT_EQ(nict->nict_context->timer_f_start.tv_sec, 325);
        EXPECT_EQ(nict->nict_context->timer_f_start.tv_usec, 600000);
        EXPECT_EQ(nict->nict_context->timer_e_start.tv_sec, -1);
        EXPECT_EQ(nict->nict_context->timer_k_start.tv_sec, -1);

        core_transaction_t* ist = create(IST, request_spec("INVITE", transport));
        ASSERT_NE(ist, nullptr);
        EXPECT_EQ(ist->state, IST_PRE_PROCEEDING);
        EXPECT_EQ(ist->ist_context->timer_g_length, reliable ? -1 : 400) << transport;
        EXPECT_EQ(ist->ist_context->timer_i_length, reliable ? 0 : 6000) << transport;
        EXPECT_EQ(ist->ist_context->timer_h_length, 25600);
        EXPECT_EQ(ist->ist_context->timer_g_start.tv_sec, -1);
        EXPECT_EQ(ist->ist_context->timer_h_start.tv_sec, -1);
        EXPECT_EQ(ist->ist_context->timer_i_start.tv_sec, -1);

        core_transaction_t* nist = create(NIST, request_spec("OPTIONS", transport));
        ASSERT_NE(nist, nullptr);
        EXPECT_EQ(nist->state, NIST_PRE_TRYING);
        EXPECT_EQ(nist->nist_context->timer_j_length, reliable ? 0 : 25600) << transport;
        EXPECT_EQ(nist->nist_context->timer_j_start.tv_sec, -1);
    }
    // Two transports were run, so each list holds two. This also shows that each kind goes into
    // its own list.
    EXPECT_EQ(core_list_size(&engine_->nict_transactions), 2);
    EXPECT_EQ(core_list_size(&engine_->ist_transactions), 2);
    EXPECT_EQ(core_list_size(&engine_->nist_transactions), 2);
}

// ---- Destination -------------------------------------------------------------------------------

struct DestinationCase {
    const char* name;
    int kind;
    // Set through SipPhoneType before the transaction is created. Type 2 changes which Route entry
    // is used, though not for INVITE.
    int phone_type;
    const char* uri;
    std::vector<std::string> routes;
    const char* host;
    // 0 means that the request URI names no port. A loose route without a port gives 5060 instead.
    int port;
};

// A Route with the lr parameter decides the destination; one without it is passed over and the
// request URI is used. In the URI, maddr goes before the host. Normally the first route counts,
// but with phone type 2 a request other than INVITE takes the last.
TEST_F(TransactionTest, ClientDestination) {
    const DestinationCase cases[] = {
        {"loose route", ICT, 0, "sip:bob@example.com", {"<sip:proxy.example.net;lr>"}, "proxy.example.net", 5060},
        {"loose route with port", NICT, 0, "sip:bob@example.com", {"<sip:p1.example.net:5070;lr>"},
         "p1.example.net", 5070},
        {"strict route ignored", ICT, 0, "sip:bob@example.com:5080", {"<sip:proxy.example.net>"}, "example.com",
         5080},
        {"maddr wins", NICT, 0, "sip:bob@example.com;maddr=192.0.2.7", {}, "192.0.2.7", 0},
        {"no port", ICT, 0, "sip:bob@example.com", {}, "example.com", 0},
        {"first route", NICT, 0, "sip:bob@example.com", {"<sip:first.example.net;lr>", "<sip:last.example.net;lr>"},
         "first.example.net", 5060},
        {"type 2 takes last", NICT, 2, "sip:bob@example.com",
         {"<sip:first.example.net;lr>", "<sip:last.example.net:5090;lr>"}, "last.example.net", 5090},
        {"type 2 INVITE takes first", ICT, 2, "sip:bob@example.com",
         {"<sip:first.example.net;lr>", "<sip:last.example.net;lr>"}, "first.example.net", 5060},
    };
    for (const DestinationCase& c : cases) {
        support::SipPhoneType phone(c.phone_type);
        MessageSpec spec = request_spec(c.kind == ICT ? "INVITE" : "SUBSCRIBE");
        spec.uri = c.uri;
        spec.routes = c.routes;
        core_transaction_t* tr = create(c.kind, spec);
        ASSERT_NE(tr, nullptr) << c.name;
        // Each client kind keeps host and port in its own context, and the context of the other
        // kind is null, so the kind must be checked before reading.
        const char* host = c.kind == ICT ? tr->ict_context->destination : tr->nict_context->destination;
        int port = c.kind == ICT ? tr->ict_context->port : tr->nict_context->port;
        EXPECT_STREQ(host, c.host) << c.name;
        EXPECT_EQ(port, c.port) << c.name;
    }
}

TEST_F(TransactionTest, SetDestinationReplacesTheHost) {
    core_transaction_t* tr = create(NICT, request_spec("REGISTER"));
    ASSERT_NE(tr, nullptr);
    // The context takes over the allocated string, so the test does not free it. The host chosen
    // at creation is replaced by it.
    EXPECT_EQ(core_nict_set_destination(tr->nict_context, core_util_strdup("192.0.2.1"), 5062), 0);
    EXPECT_STREQ(tr->nict_context->destination, "192.0.2.1");
    EXPECT_EQ(tr->nict_context->port, 5062);
    EXPECT_EQ(core_nict_set_destination(nullptr, nullptr, 0), -2);
    EXPECT_EQ(core_ict_set_destination(nullptr, nullptr, 0), -2);
}

// The service record is not allocated at creation but on the first call of
// core_transaction_service_record; later calls return the same one. Merely having a record does
// not count as having a service, since that needs a candidate with a host.
TEST_F(TransactionTest, ServiceRecordIsTakenOnFirstUseAndCopiedWithTheDestinations) {
    core_transaction_t* tr = create(NICT, request_spec("REGISTER"));
    core_transaction_t* copy = create(NICT, request_spec("REGISTER"));
    ASSERT_NE(tr, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(tr->stack.service_record, nullptr);
    EXPECT_FALSE(core_transaction_has_service(&tr->stack));

    core_dns_service_t* service = core_transaction_service_record(&tr->stack);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(core_transaction_service_record(&tr->stack), service);
    EXPECT_FALSE(core_transaction_has_service(&tr->stack));  // taken zeroed: no candidate yet
    std::strcpy(service->candidates[0].host, "sip1.pbx.test");
    std::strcpy(service->candidates[1].host, "sip2.pbx.test");
    std::strcpy(tr->stack.host_record.addresses[0].address, "192.0.2.1");
    // An index other than 0 makes it visible that the copy takes over the position as well as the
    // hosts.
    tr->stack.candidate_index = 3;
    EXPECT_TRUE(core_transaction_has_service(&tr->stack));
    EXPECT_TRUE(core_transaction_has_further_destination(tr));

    // The copy gets a record of its own, not the source's pointer, so each transaction can release
    // its record independently.
    core_transaction_copy_destinations(&copy->stack, &tr->stack);
    ASSERT_NE(copy->stack.service_record, nullptr);
    EXPECT_NE(copy->stack.service_record, service);
    EXPECT_STREQ(copy->stack.service_record->candidates[1].host, "sip2.pbx.test");
    EXPECT_STREQ(copy->stack.host_record.addresses[0].address, "192.0.2.1");
    EXPECT_EQ(copy->stack.candidate_index, 3);

    // A source without service answer leaves none in the copy either.
    core_transaction_drop_service_record(&tr->stack);
    EXPECT_EQ(tr->stack.service_record, nullptr);
    // The target still holds a record from the first copy. It has to be dropped, or it would go on
    // offering hosts that the source no longer has.
    core_transaction_copy_destinations(&copy->stack, &tr->stack);
    EXPECT_EQ(copy->stack.service_record, nullptr);
    EXPECT_FALSE(core_transaction_has_further_destination(copy));
}

TEST_F(TransactionTest, ServiceRecordCopyWithoutMemoryKeepsNone) {
    core_transaction_t* tr = create(NICT, request_spec("REGISTER"));
    core_transaction_t* copy = create(NICT, request_spec("REGISTER"));
    ASSERT_NE(tr, nullptr);
    ASSERT_NE(copy, nullptr);
    // The source record is made before the failing allocator is installed, so that the failure
    // hits the copy and not this step.
    std::strcpy(core_transaction_service_record(&tr->stack)->candidates[0].host, "sip1.pbx.test");
    core_util_set_allocators(support::hook_malloc, support::hook_realloc, support::hook_free);
    // The argument selects which allocation fails, counted from this call. 1 is the first one, the
    // record of the copy.
    support::alloc_reset(1);
    core_transaction_copy_destinations(&copy->stack, &tr->stack);
    // The result is read before the default allocators return and before the checks run.
    const bool failed = support::alloc_failed();
    core_util_set_allocators(nullptr, nullptr, nullptr);
    EXPECT_TRUE(failed);
    EXPECT_EQ(copy->stack.service_record, nullptr);
}

// ---- Response matching -------------------------------------------------------------------------

MessageSpec response_spec(int status, const std::string& cseq, const std::string& via) {
    // The method stays empty, which makes this a response. An empty via adds no Via header at all,
    // so the missing-header case can be built with the same helper.
    MessageSpec spec;
    spec.status = status;
    spec.cseq = cseq;
    spec.to = "<sip:bob@example.com>;tag=b2";
    if (!via.empty()) spec.vias.push_back(via);
    return spec;
}

// One response with its expected match result: 0 for a match, -1 for another transaction. The Via
// text is given whole so that branch, transport and sent-by can vary separately.
struct ResponseCase {
    const char* name;
    std::string cseq;
    std::string via;
    int expected;
};

// Branch and CSeq method must both be equal, with case. Host and transport in the Via are not
// looked at: a response naming TCP and other.example.org still matches if its branch does. A
// branch without a value is an ordinary mismatch with -1, not the -5 of a missing parameter.
TEST_F(TransactionTest, ResponseMatchesByBranchAndMethod) {
    core_transaction_t* tr = create(NICT, request_spec("REGISTER", "UDP", "z9hG4bKnashds7"));
    ASSERT_NE(tr, nullptr);
    const ResponseCase cases[] = {
        {"same branch and method", "1 REGISTER", "SIP/2.0/UDP pc33.example.com:5060;branch=z9hG4bKnashds7", 0},
        {"sent-by is not compared", "1 REGISTER", "SIP/2.0/TCP other.example.org;branch=z9hG4bKnashds7", 0},
        {"branch case differs", "1 REGISTER", "SIP/2.0/UDP pc33.example.com:5060;branch=z9hG4bKNASHDS7", -1},
        {"other branch", "1 REGISTER", "SIP/2.0/UDP pc33.example.com:5060;branch=z9hG4bKother", -1},
        {"method case differs", "1 register", "SIP/2.0/UDP pc33.example.com:5060;branch=z9hG4bKnashds7", -1},
        {"other method", "1 OPTIONS", "SIP/2.0/UDP pc33.example.com:5060;branch=z9hG4bKnashds7", -1},
        {"branch without value", "1 REGISTER", "SIP/2.0/UDP pc33.example.com:5060;branch", -1},
    };
    for (const ResponseCase& c : cases) {
        core_message_t* response = build(response_spec(200, c.cseq, c.via));
        ASSERT_NE(response, nullptr) << c.name;
        EXPECT_EQ(core_transaction_match_response(tr, response), c.expected) << c.name;
        core_message_free(response);
    }
}

TEST_F(TransactionTest, ResponseWithoutViaOrBranchIsRefusedAndLogged) {
    // The line index appears in the log as "[002]", so the expected messages also prove that the
    // line is named.
    support::set_line_index(2);
    core_transaction_t* tr = create(ICT, request_spec("INVITE"));
    ASSERT_NE(tr, nullptr);

    core_message_t* no_via = build(response_spec(180, "1 INVITE", ""));
    EXPECT_EQ(core_transaction_match_response(tr, no_via), -5);
    EXPECT_TRUE(support::log_contains("[002] Remote UA is not compliant: missing a Via header!\n"));

    core_message_t* no_branch = build(response_spec(180, "1 INVITE", "SIP/2.0/UDP pc33.example.com:5060"));
    EXPECT_EQ(core_transaction_match_response(tr, no_branch), -5);
    EXPECT_TRUE(support::log_contains("[002] Remote UA is not compliant: missing a branch parameter in  Via header!\n"));

    // Creation accepts a request without a branch. Only matching reports it, with -5, even though
    // the response itself is complete.
    core_transaction_t* without_branch = create(ICT, request_spec("INVITE", "UDP", ""));
    ASSERT_NE(without_branch, nullptr);
    core_message_t* good = build(response_spec(180, "1 INVITE", "SIP/2.0/UDP pc33.example.com:5060;branch=z9hG4bK1"));
    EXPECT_EQ(core_transaction_match_response(without_branch, good), -5);
    EXPECT_TRUE(support::log_contains("[002] You created a transaction without any branch! THIS IS NOT ALLOWED\n"));

    // A server transaction, or a response without CSeq method, is no candidate.
    core_transaction_t* server = create(IST, request_spec("INVITE"));
    // The same response gives -5 or a match with client transactions, so the -2 here comes from
    // the kind of the transaction.
    EXPECT_EQ(core_transaction_match_response(server, good), -2);
    EXPECT_EQ(core_transaction_match_response(tr, nullptr), -2);
    core_message_free(no_via);
    core_message_free(no_branch);
    core_message_free(good);
}

// ---- Request matching --------------------------------------------------------------------------

struct RequestCase {
    // One request to be matched against the same server transaction. CSeq and Via are given
    // separately from the method, because an ACK must match the INVITE although its own method
    // differs.
    const char* name;
    std::string method;
    std::string cseq;
    std::string via;
    int expected;
};

// With a branch starting with z9hG4bK, the branch, the sent-by and the method decide. ACK counts
// as INVITE here, while CANCEL with the same branch does not. A missing port equals 5060 but not
// 5061. If only one side has a branch the result is -5, not the -1 of a plain mismatch.
TEST_F(TransactionTest, RequestMatchesByCookieBranch) {
    MessageSpec invite = request_spec("INVITE", "UDP", "z9hG4bK74bf9");
    // The spec's own Via is replaced because this test needs a transaction whose sent-by has no
    // port.
    invite.vias = {"SIP/2.0/UDP pc33.example.com;branch=z9hG4bK74bf9"};  // sent-by without port
    core_transaction_t* tr = create(IST, invite);
    ASSERT_NE(tr, nullptr);
    const RequestCase cases[] = {
        {"ACK of the INVITE", "ACK", "1 ACK", "SIP/2.0/UDP pc33.example.com;branch=z9hG4bK74bf9", 0},
        {"retransmitted INVITE", "INVITE", "1 INVITE", "SIP/2.0/UDP pc33.example.com;branch=z9hG4bK74bf9", 0},
        {"port 5060 against none", "ACK", "1 ACK", "SIP/2.0/UDP pc33.example.com:5060;branch=z9hG4bK74bf9", 0},
        {"port 5061 against none", "ACK", "1 ACK", "SIP/2.0/UDP pc33.example.com:5061;branch=z9hG4bK74bf9", -1},
        {"other host", "ACK", "1 ACK", "SIP/2.0/UDP pc34.example.com;branch=z9hG4bK74bf9", -1},
        {"other branch", "ACK", "1 ACK", "SIP/2.0/UDP pc33.example.com;branch=z9hG4bK74bf8", -1},
        {"longer branch", "ACK", "1 ACK", "SIP/2.0/UDP pc33.example.com;branch=z9hG4bK74bf99", -1},
        {"CANCEL is another transaction", "CANCEL", "1 CANCEL", "SIP/2.0/UDP pc33.example.com;branch=z9hG4bK74bf9",
         -1},
        {"branch on one side only", "ACK", "1 ACK", "SIP/2.0/UDP pc33.example.com", -5},
    };
    for (const RequestCase& c : cases) {
        MessageSpec spec = request_spec(c.method);
        spec.cseq = c.cseq;
        spec.vias = {c.via};
        core_message_t* request = build(spec);
        ASSERT_NE(request, nullptr) << c.name;
        EXPECT_EQ(core_transaction_match_request(tr, request), c.expected) << c.name;
        core_message_free(request);
    }
}

// A missing port is treated as 5060, but two ports that are both present are compared as strings.
// "05060" therefore differs from "5060", although the number is the same.
TEST_F(TransactionTest, BothPortsMustBeEqualAsText) {
    core_transaction_t* tr = create(NIST, request_spec("OPTIONS"));  // sent-by port 5060
    ASSERT_NE(tr, nullptr);
    for (const auto& [via, expected] : std::vector<std::pair<std::string, int>>{
             {"SIP/2.0/UDP pc33.example.com:5060;branch=z9hG4bK776asdhds", 0},
             {"SIP/2.0/UDP pc33.example.com;branch=z9hG4bK776asdhds", 0},
             {"SIP/2.0/UDP pc33.example.com:05060;branch=z9hG4bK776asdhds", -1},
         }) {
        MessageSpec spec = request_spec("OPTIONS");
        spec.vias = {via};
        core_message_t* request = build(spec);
        EXPECT_EQ(core_transaction_match_request(tr, request), expected) << via;
        core_message_free(request);
    }
}

// Without a branch on either side the match uses Call-ID, From tag, CSeq number, top Via and To
// tag. An ACK may carry a To tag that the INVITE lacked, because the tag is added by the response
// in between. A repeated INVITE must have the same To as the first, so one with a new tag is
// refused.
TEST_F(TransactionTest, RequestWithoutCookieFallsBackToDialogIdentifiers) {
    const std::string via = "SIP/2.0/UDP pc33.example.com:5060";
    MessageSpec invite = request_spec("INVITE", "UDP", "");
    core_transaction_t* tr = create(IST, invite);  // To without tag
    ASSERT_NE(tr, nullptr);

    struct FallbackCase {
        const char* name;
        MessageSpec spec;
        int expected;
    };
    // Builds an ACK that matches the transaction. Each failing case below changes a single field
    // of it, so the result can be traced to that field.
    auto ack = [&] {
        MessageSpec spec = request_spec("ACK", "UDP", "");
        spec.cseq = "1 ACK";
        spec.to = "<sip:bob@example.com>;tag=b2";
        return spec;
    };
    std::vector<FallbackCase> cases;
    cases.push_back({"ACK with a To tag", ack(), 0});
    cases.push_back({"other Call-ID", ack(), -1});
    cases.back().spec.call_id = "c2@host.example.com";
    cases.push_back({"other From tag", ack(), -1});
    cases.back().spec.from = "<sip:alice@example.com>;tag=zz";
    cases.push_back({"other CSeq number", ack(), -1});
    cases.back().spec.cseq = "2 ACK";
    cases.push_back({"other top Via", ack(), -1});
    cases.back().spec.vias = {"SIP/2.0/UDP pc33.example.com:5062"};
    cases.push_back({"branch only in the request", ack(), -5});
    cases.back().spec.vias = {"SIP/2.0/UDP pc33.example.com:5060;branch=z9hG4bKnew"};
    cases.push_back({"retransmitted INVITE", request_spec("INVITE", "UDP", ""), 0});
    cases.push_back({"INVITE with a To tag", request_spec("INVITE", "UDP", ""), -1});
    cases.back().spec.to = "<sip:bob@example.com>;tag=b2";
    for (const FallbackCase& c : cases) {
        core_message_t* request = build(c.spec);
        ASSERT_NE(request, nullptr) << c.name;
        EXPECT_EQ(core_transaction_match_request(tr, request), c.expected) << c.name;
        core_message_free(request);
    }

    // A transaction whose To has a tag refuses an ACK without one.
    MessageSpec tagged = request_spec("INVITE", "UDP", "");
    tagged.to = "<sip:bob@example.com>;tag=b2";
    tagged.call_id = "c3@host.example.com";
    // This is an INVITE inside a dialog, with its own Call-ID. The ACK shares that Call-ID, so the
    // missing To tag is the only reason for its refusal.
    core_transaction_t* reinvite = create(IST, tagged);
    MessageSpec untagged_ack = ack();
    untagged_ack.to = "<sip:bob@example.com>";
    untagged_ack.call_id = "c3@host.example.com";
    core_message_t* request = build(untagged_ack);
    EXPECT_EQ(core_transaction_match_request(reinvite, request), -1);
    core_message_free(request);
}

TEST_F(TransactionTest, RequestWithoutViaIsRefusedAndLogged) {
    core_transaction_t* tr = create(NIST, request_spec("OPTIONS"));
    MessageSpec spec = request_spec("OPTIONS");
    // The Via is removed after the transaction has been created from a complete request, so the
    // refusal concerns the incoming message alone.
    spec.vias.clear();
    core_message_t* request = build(spec);
    EXPECT_EQ(core_transaction_match_request(tr, request), -5);
    EXPECT_TRUE(support::log_contains("[-01] Remote UA is not compliant: missing a Via header!\n"));
    core_transaction_t* client = create(NICT, request_spec("OPTIONS"));
    // The request still has no Via, yet the result is -2 and not -5: the kind of the transaction
    // is checked before the headers.
    EXPECT_EQ(core_transaction_match_request(client, request), -2);
    core_message_free(request);
}

// ---- Creation errors and release ---------------------------------------------------------------

class CountedTransactionTest : public TransactionTest {
protected:
    // The counting allocators are installed after the base SetUp, so the allocations of the engine
    // setup are made before counting starts.
    void SetUp() override {
        TransactionTest::SetUp();
        core_util_set_allocators(support::hook_malloc, support::hook_realloc, support::hook_free);
    }
    void TearDown() override {
        // The base TearDown runs while the hooks are still installed, so what the test allocated
        // through them is also released through them. Only then do the default allocators return.
        TransactionTest::TearDown();
        core_util_set_allocators(nullptr, nullptr, nullptr);
    }
};

// Checks three things after a failed creation: the output pointer is null, no allocation is left
// over and the engine list is unchanged. The request is complete apart from the one part each case
// removes.
TEST_F(CountedTransactionTest, FailedCreationLeavesNothingBehind) {
    core_transaction_t* before = create(NICT, request_spec("REGISTER"));
    ASSERT_NE(before, nullptr);

    struct ErrorCase {
        const char* name;
        MessageSpec spec;
        bool drop_call_id_number;
        int expected;
    };
    std::vector<ErrorCase> cases;
    cases.push_back({"no Call-ID", request_spec("REGISTER"), false, -2});
    cases.back().spec.call_id.clear();
    cases.push_back({"Call-ID without number", request_spec("REGISTER"), true, -2});
    cases.push_back({"no Via", request_spec("REGISTER"), false, -5});
    cases.back().spec.vias.clear();
    for (const ErrorCase& c : cases) {
        core_message_t* request = build(c.spec);
        ASSERT_NE(request, nullptr) << c.name;
        // A spec cannot describe a Call-ID header without its number, so the number is taken out
        // of the finished message. It is set to null, since freeing the message would otherwise
        // release it a second time.
        if (c.drop_call_id_number) {
            core_util_free(request->call_id->number);
            request->call_id->number = nullptr;
        }
        // Counting starts after the request has been built, so the balance covers
        // core_transaction_init alone.
        support::alloc_reset();
        // A pointer that is not null shows that the failing call writes null itself. The address
        // serves only as a marker and is not read through.
        core_transaction_t* tr = reinterpret_cast<core_transaction_t*>(&cases);
        EXPECT_EQ(core_transaction_init(&tr, NICT, engine_, request), c.expected) << c.name;
        EXPECT_EQ(tr, nullptr) << c.name;
        EXPECT_EQ(support::alloc_balance(), 0) << c.name;
        core_message_free(request);
    }
    EXPECT_EQ(core_list_size(&engine_->nict_transactions), 1);
    EXPECT_EQ(core_transaction_init(nullptr, NICT, engine_, nullptr), -2);

    // Only the creation that failed after allocating (no Via) took an id.
    core_transaction_t* after = create(NICT, request_spec("REGISTER"));
    ASSERT_NE(after, nullptr);
    // If before has id n, the case without Via used n + 1 and this one gets n + 2. Both Call-ID
    // cases are refused before an id is taken. A failed creation may thus leave a gap in the
    // numbering.
    EXPECT_EQ(after->transactionid, before->transactionid + 2);
}

// Repeats the same creation while allocation 1, then 2, then 3 and so on fails. Each pass must
// return an error, leave the pointer null and bring the balance back to 0, so the cleanup is
// tested after each partial setup.
TEST_F(CountedTransactionTest, EveryAllocationFailureIsCleanedUp) {
    core_message_t* request = build(request_spec("INVITE"));
    ASSERT_NE(request, nullptr);
    for (long fail_at = 1;; ++fail_at) {
        support::alloc_reset(fail_at);
        core_transaction_t* tr = nullptr;
        int rc = core_transaction_init(&tr, ICT, engine_, request);
        // No failure means that fail_at is larger than the number of allocations a complete
        // creation needs. That creation succeeds, is freed and ends the loop, so the count need
        // not be known here.
        if (!support::alloc_failed()) {
            ASSERT_EQ(rc, 0);
            core_transaction_free(tr);
            break;
        }
        EXPECT_NE(rc, 0) << fail_at;
        EXPECT_EQ(tr, nullptr) << fail_at;
        EXPECT_EQ(support::alloc_balance(), 0) << fail_at;
    }
    EXPECT_EQ(core_list_size(&engine_->ict_transactions), 0);
    core_message_free(request);
}

TEST_F(CountedTransactionTest, DestroyFreesQueuedEventsWithTheirMessages) {
    // Counting starts before the request is built, so the final balance of 0 includes the request
    // and both events.
    support::alloc_reset();
    core_transaction_t* tr = nullptr;
    core_message_t* request = build(request_spec("INVITE"));
    ASSERT_EQ(core_transaction_init(&tr, ICT, engine_, request), 0);
    // The event takes the request over and the queue takes the event. The test must not free
    // either of them; core_transaction_free does so for whatever is still queued.
    EXPECT_EQ(core_transaction_add_event(tr, core_new_outgoing_sipmessage(request)), 0);
    EXPECT_EQ(core_transaction_add_event(tr, core_event_new(CORE_EVT_TIMEOUT_A, 0)), 0);
    EXPECT_EQ(core_fifo_size(tr->transactionff), 2);
    EXPECT_EQ(core_transaction_free(tr), 0);
    EXPECT_EQ(support::alloc_balance(), 0);
    EXPECT_EQ(core_transaction_free(nullptr), -2);
    EXPECT_EQ(core_transaction_destroy(nullptr), -2);
}

// A full queue is not reported to the caller: the event is freed, the log gets a line and the
// result is still 0. After a 0 the caller must therefore not touch the event, as it may already be
// gone.
TEST_F(CountedTransactionTest, RefusedEventIsFreedAndReportedAsQueued) {
    core_transaction_t* tr = create(NICT, request_spec("REGISTER"));
    ASSERT_NE(tr, nullptr);
    for (int i = 0; i < CORE_FIFO_MAX_ITEMS; ++i)
        ASSERT_EQ(core_transaction_add_event(tr, core_event_new(CORE_EVT_TIMEOUT_E, 0)), 0);
    // Taken with the queue full and before the refused event is made, so an equal value afterwards
    // proves that the event and its message were both released.
    long balance = support::alloc_balance();
    core_event_t* refused = core_new_outgoing_sipmessage(build(request_spec("REGISTER")));
    EXPECT_EQ(core_transaction_add_event(tr, refused), 0);
    EXPECT_EQ(support::alloc_balance(), balance);  // the event and its message are gone
    EXPECT_EQ(core_fifo_size(tr->transactionff), CORE_FIFO_MAX_ITEMS);
    EXPECT_TRUE(support::log_contains("too much traffic in fifo."));

    core_event_t* event = core_event_new(CORE_EVT_TIMEOUT_E, 0);
    // With a null argument the result is -2 and the event stays with the caller, which is why it
    // is freed below.
    EXPECT_EQ(core_transaction_add_event(nullptr, event), -2);
    EXPECT_EQ(core_transaction_add_event(tr, nullptr), -2);
    core_event_free(event);
}

TEST_F(TransactionTest, QueuedEventsCarryTheTransactionId) {
    core_transaction_t* tr = create(NIST, request_spec("OPTIONS"));
    ASSERT_NE(tr, nullptr);
    // The event is made with id 0, and adding it to the queue writes in the id of the transaction.
    core_event_t* event = core_event_new(CORE_EVT_TIMEOUT_J, 0);
    ASSERT_EQ(core_transaction_add_event(tr, event), 0);
    EXPECT_EQ(event->transactionid, tr->transactionid);
    // Taking the event out of the queue hands it back to the test, which has to free it. Left in
    // the queue it would be released with the transaction.
    EXPECT_EQ(core_fifo_tryget(tr->transactionff), event);
    core_event_free(event);
}

// The setters return 0 and store the value, and with a null transaction they return -2. The owner
// getter returns null in that case, as it has no error code to give.
TEST_F(TransactionTest, AccessorsRefuseNull) {
    core_transaction_t* tr = create(NIST, request_spec("OPTIONS"));
    ASSERT_NE(tr, nullptr);
    int owner = 0;
    // The owner is kept as a plain pointer, and the test expects the same address back. The
    // transaction does not release it, so a local variable will do.
    EXPECT_EQ(core_transaction_set_owner(tr, &owner), 0);
    EXPECT_EQ(core_transaction_get_owner(tr), &owner);
    EXPECT_EQ(core_transaction_set_state(tr, NIST_TRYING), 0);
    EXPECT_EQ(tr->state, NIST_TRYING);
    EXPECT_EQ(core_transaction_set_in_socket(tr, 7), 0);
    EXPECT_EQ(core_transaction_set_out_socket(tr, 8), 0);
    EXPECT_EQ(tr->in_socket, 7);
    EXPECT_EQ(tr->out_socket, 8);

    EXPECT_EQ(core_transaction_set_owner(nullptr, &owner), -2);
    EXPECT_EQ(core_transaction_get_owner(nullptr), nullptr);
    EXPECT_EQ(core_transaction_set_state(nullptr, 0), -2);
    EXPECT_EQ(core_transaction_set_in_socket(nullptr, 0), -2);
    EXPECT_EQ(core_transaction_set_out_socket(nullptr, 0), -2);
    EXPECT_EQ(core_transaction_set_topvia(nullptr, tr->topvia), -2);
    EXPECT_EQ(core_transaction_set_cseq(nullptr, tr->cseq), -2);
    // A failed copy leaves the field empty.
    EXPECT_NE(core_transaction_set_cseq(tr, nullptr), 0);
    EXPECT_EQ(tr->cseq, nullptr);
}

}  // namespace

namespace {

// Parses a complete message text; the caller frees the result. An engine must have been
// initialised first, because that sets up the parser's table, so this is for use inside a
// TransactionTest.
core_message_t* parse(const char* text) {
    core_message_t* message = nullptr;
    EXPECT_EQ(core_message_init(&message), 0);
    EXPECT_EQ(core_message_parse(message, text, std::strlen(text)), 0) << text;
    return message;
}

// Messages as they come off the wire, after the parser (engines set its table up).
TEST_F(TransactionTest, ParsedAckAndResponseFindTheirTransactions) {
    core_message_t* invite = parse(
        "INVITE sip:bob@biloxi.example.com SIP/2.0\r\n"
        "Via: SIP/2.0/UDP client.atlanta.example.com:5060;branch=z9hG4bK74bf9\r\n"
        "Max-Forwards: 70\r\n"
        "From: Alice <sip:alice@atlanta.example.com>;tag=9fxced76sl\r\n"
        "To: Bob <sip:bob@biloxi.example.com>\r\n"
        "Call-ID: 3848276298220188511@atlanta.example.com\r\n"
        "CSeq: 1 INVITE\r\n"
        "Content-Length: 0\r\n\r\n");
    core_transaction_t* ist = nullptr;
    ASSERT_EQ(core_transaction_init(&ist, IST, engine_, invite), 0);
    // This transaction was not made by create, so it is entered here by hand for TearDown to free.
    created_.push_back(ist);
    core_message_t* ack = parse(
        "ACK sip:bob@biloxi.example.com SIP/2.0\r\n"
        "Via: SIP/2.0/UDP client.atlanta.example.com:5060;branch=z9hG4bK74bf9\r\n"
        "Max-Forwards: 70\r\n"
        "From: Alice <sip:alice@atlanta.example.com>;tag=9fxced76sl\r\n"
        "To: Bob <sip:bob@biloxi.example.com>;tag=8321234356\r\n"
        "Call-ID: 3848276298220188511@atlanta.example.com\r\n"
        "CSeq: 1 ACK\r\n"
        "Content-Length: 0\r\n\r\n");
    // The ACK has a To tag that the INVITE lacks. It matches all the same, because both carry the
    // same branch and sent-by.
    EXPECT_EQ(core_transaction_match_request(ist, ack), 0);

    core_transaction_t* ict = nullptr;
    // The same INVITE serves for a client transaction too, as creating the first one did not take
    // it over.
    ASSERT_EQ(core_transaction_init(&ict, ICT, engine_, invite), 0);
    created_.push_back(ict);
    core_message_t* ringing = parse(
        "SIP/2.0 180 Ringing\r\n"
        "Via: SIP/2.0/UDP client.atlanta.example.com:5060;branch=z9hG4bK74bf9;received=192.0.2.101\r\n"
        "From: Alice <sip:alice@atlanta.example.com>;tag=9fxced76sl\r\n"
        "To: Bob <sip:bob@biloxi.example.com>;tag=8321234356\r\n"
        "Call-ID: 3848276298220188511@atlanta.example.com\r\n"
        "CSeq: 1 INVITE\r\n"
        "Content-Length: 0\r\n\r\n");
    // The Via of the response has an additional received parameter, as a server adds it. The
    // branch is unchanged, and it decides together with the CSeq method.
    EXPECT_EQ(core_transaction_match_response(ict, ringing), 0);
    EXPECT_STREQ(ict->ict_context->destination, "biloxi.example.com");
    // There is no Route, so the destination comes from the request URI, which names no port and
    // therefore gives 0.
    EXPECT_EQ(ict->ict_context->port, 0);
    core_message_free(invite);
    core_message_free(ack);
    core_message_free(ringing);
}

}  // namespace
