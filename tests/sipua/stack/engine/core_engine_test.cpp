/*
 * Exercises the parts of the engine that the transaction kinds share: transition tables, callback
 * registration, the timeout up to the next timer, event lookup and execution. An event enters a
 * transaction's queue through a lookup, a timer scan or a direct add, and a later execute pass
 * takes it out and runs the transition, which may call back into the recorder. The fixture
 * supplies the engine, a clock moved by hand and the recorder, so a timer fires after the clock is
 * advanced and a scan runs.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engine_fixture.h"
#include "msg/message_copy.h"
#include "stack/api/ecore_api.h"
#include "stack/api/ecore_tr_callbacks.h"
#include "stack/engine/core_event.h"
#include "stack/engine/core_fsm.h"
#include "support/sipua_fakes.h"

namespace {

using enginetest::EngineTest;
using enginetest::response_spec;
using stacktest::build;
using stacktest::MessageSpec;
using stacktest::request_spec;
using support::EngineCall;

// All engines share one set of tables. The three orders free the engine that built them first,
// last and in the middle, because the tables have to outlive their builder while another engine
// remains.
TEST(EngineSetUpTest, TablesAreBuiltByTheFirstEngineAndFreedWithTheLast) {
    const std::array<std::array<int, 3>, 3> orders{{{0, 1, 2}, {2, 1, 0}, {1, 0, 2}}};
    for (const auto& order : orders) {
        ASSERT_EQ(core_engine_transition_table(ICT), nullptr);
        std::array<core_engine_t*, 3> engines{};
        ASSERT_EQ(core_engine_init(&engines[0]), 0);
        const core_fsm_table_t* tables[4];
        for (int kind = 0; kind < 4; ++kind) {
            tables[kind] = core_engine_transition_table(kind);
            ASSERT_NE(tables[kind], nullptr);
        }
        ASSERT_EQ(core_engine_init(&engines[1]), 0);
        ASSERT_EQ(core_engine_init(&engines[2]), 0);
        // The pointers are compared before each free, thus with three, two and one engine left; a
        // table rebuilt too early would show up as a different address.
        for (int n = 0; n < 3; ++n) {
            for (int kind = 0; kind < 4; ++kind) EXPECT_EQ(core_engine_transition_table(kind), tables[kind]);
            core_engine_free(engines[order[n]]);
        }
        for (int kind = 0; kind < 4; ++kind) EXPECT_EQ(core_engine_transition_table(kind), nullptr);
    }
}

// The bounds are tested from both sides: 59 is the last message callback type and 3 the last
// transaction kind, while 60, 4 and -1 return -2 and log the value.
TEST_F(EngineTest, CallbackTypesAndKindsOutsideTheirRangesAreRefused) {
    auto callback = [](int, core_transaction_t*, core_message_t*) {};
    auto kill = [](int, core_transaction_t*) {};
    auto error = [](int, core_transaction_t*, int) {};
    for (int type : {60, -1}) {
        support::clear_log();
        EXPECT_EQ(core_set_message_callback(engine_, type, callback), -2);
        EXPECT_TRUE(support::log_contains("[-01] invalid callback type " + std::to_string(type) + "\n"));
    }
    for (int kind : {4, -1}) {
        support::clear_log();
        EXPECT_EQ(core_set_kill_transaction_callback(engine_, kind, kill), -2);
        EXPECT_EQ(core_set_transport_error_callback(engine_, kind, error), -2);
        EXPECT_TRUE(support::log_contains("invalid callback type " + std::to_string(kind)));
    }
    EXPECT_EQ(core_set_message_callback(engine_, 59, callback), 0);
    EXPECT_EQ(core_set_kill_transaction_callback(engine_, 3, kill), 0);
}

TEST_F(EngineTest, IdleTimeoutIsOneYear) {
    // Starting both fields at -5 shows that the call writes them. Without a transaction there is
    // no timer to wait for, and the result is 365 * 24 * 3600 = 31536000 seconds.
    core_timeval_t timeout{-5, -5};
    ASSERT_EQ(core_timers_get_timeout(engine_, &timeout), 0);
    EXPECT_EQ(timeout.tv_sec, 31536000);
    EXPECT_EQ(timeout.tv_usec, 0);
}

// The same queued event is given to a server and a client INVITE transaction. Just the client
// makes the timeout zero; an event waiting on the IST does not wake the caller at once.
TEST_F(EngineTest, OnlyAPendingInviteClientEventShortensTheTimeoutToZero) {
    core_transaction_t* ist = create(IST, request_spec("INVITE"));
    ASSERT_NE(ist, nullptr);
    core_transaction_add_event(ist, core_event_new(CORE_EVT_KILL_TRANSACTION, 0));
    core_timeval_t timeout{};
    core_timers_get_timeout(engine_, &timeout);
    EXPECT_NE(timeout.tv_sec, 0);

    core_transaction_t* ict = create(ICT, request_spec("INVITE", "UDP", "z9hG4bKict"));
    ASSERT_NE(ict, nullptr);
    core_transaction_add_event(ict, core_event_new(CORE_EVT_KILL_TRANSACTION, 0));
    core_timers_get_timeout(engine_, &timeout);
    EXPECT_EQ(timeout.tv_sec, 0);
    EXPECT_EQ(timeout.tv_usec, 0);
}

TEST_F(EngineTest, TimeoutFollowsTheEarliestRunningTimer) {
    start_client(NICT, request_spec("REGISTER", "TCP"));  // timer F only: 32 s
    core_timeval_t timeout{};
    core_timers_get_timeout(engine_, &timeout);
    EXPECT_EQ(timeout.tv_sec, 32);
    EXPECT_EQ(timeout.tv_usec, 0);
    // This leaves 32000 - 31250 = 750 ms, split into 0 seconds and 750000 microseconds.
    clock_.advance(31250);
    core_timers_get_timeout(engine_, &timeout);
    EXPECT_EQ(timeout.tv_sec, 0);
    EXPECT_EQ(timeout.tv_usec, 750000);
}

// Queues a message event of the given type; returns the find-and-queue result and frees an
// event that stayed the caller's.
int find_and_queue(core_engine_t* engine, const MessageSpec& spec, int type, int transaction_id = 0) {
    core_event_t* event = core_event_new(type, transaction_id);
    event->sip = build(spec);
    int rc = core_find_transaction_and_add_event(engine, event);
    // After a result of 0 the transaction's queue holds the event, so freeing it here would leave
    // a dangling entry.
    if (rc != 0) core_event_free(event);
    return rc;
}

// A result of 0 does not tell which transaction took the event, so successful lookups are also
// checked by queue length. No event is executed here, which is why the IST's queue grows to 2.
TEST_F(EngineTest, FindAndQueueChoosesTheListByEventTypeAndCSeqMethod) {
    MessageSpec reg = request_spec("REGISTER", "UDP", "z9hG4bKreg");
    MessageSpec invite = request_spec("INVITE", "UDP", "z9hG4bKinv");
    core_transaction_t* nict = create(NICT, reg);
    core_transaction_t* ict = create(ICT, invite);  // same branch method rule: not a server
    core_transaction_t* ist = create(IST, invite);
    ASSERT_TRUE(nict && ict && ist);

    // A 200 to the REGISTER: NICT, by branch and CSeq method.
    EXPECT_EQ(find_and_queue(engine_, response_spec(reg, 200), CORE_EVT_RCV_2XX), 0);
    EXPECT_EQ(core_fifo_size(nict->transactionff), 1);
    // Here the branch matches and the CSeq method does not; the next message has it the other way
    // round. Either mismatch alone is enough for -1.
    MessageSpec other_method = response_spec(reg, 200);
    other_method.cseq = "1 OPTIONS";
    EXPECT_EQ(find_and_queue(engine_, other_method, CORE_EVT_RCV_2XX), -1);
    MessageSpec other_branch = response_spec(request_spec("REGISTER", "UDP", "z9hG4bKzzz"), 200);
    EXPECT_EQ(find_and_queue(engine_, other_branch, CORE_EVT_RCV_2XX), -1);

    // An incoming ACK of the INVITE: the IST list.
    MessageSpec ack = invite;
    // The ACK keeps the INVITE's branch, which the ICT has too, so the empty ICT queue proves that
    // the event type decides the list.
    ack.method = "ACK";
    ack.cseq = "1 ACK";
    EXPECT_EQ(find_and_queue(engine_, ack, CORE_EVT_RCV_ACK), 0);
    EXPECT_EQ(core_fifo_size(ist->transactionff), 1);
    EXPECT_EQ(core_fifo_size(ict->transactionff), 0);

    // An outgoing 180: the IST, by transaction id only.
    MessageSpec ringing = response_spec(invite, 180);
    // The branch would fit the IST, yet id 0 finds nothing. The ICT's id fails as well, since an
    // outgoing response is looked up among server transactions.
    EXPECT_EQ(find_and_queue(engine_, ringing, CORE_EVT_SND_1XX, 0), -1);
    EXPECT_EQ(find_and_queue(engine_, ringing, CORE_EVT_SND_1XX, ict->transactionid), -1);
    EXPECT_EQ(find_and_queue(engine_, ringing, CORE_EVT_SND_1XX, ist->transactionid), 0);
    EXPECT_EQ(core_fifo_size(ist->transactionff), 2);

    // Timer and kill events are not looked up; nor is a message without CSeq.
    EXPECT_EQ(find_and_queue(engine_, response_spec(reg, 200), CORE_EVT_KILL_TRANSACTION), -1);
    MessageSpec no_cseq = response_spec(reg, 200);
    no_cseq.cseq = "1 ";
    EXPECT_EQ(find_and_queue(engine_, no_cseq, CORE_EVT_RCV_2XX), -1);
    EXPECT_EQ(core_find_transaction_and_add_event(engine_, nullptr), -1);
}

TEST_F(EngineTest, KillEventIsFreedWithoutTransitionOrCallback) {
    core_transaction_t* tr = create(NICT, request_spec("OPTIONS"));
    ASSERT_NE(tr, nullptr);
    core_event_t* event = core_event_new(CORE_EVT_KILL_TRANSACTION, 0);
    event->sip = build(request_spec("OPTIONS"));
    core_transaction_add_event(tr, event);
    run_turn();
    EXPECT_TRUE(recorder_->records().empty());
    EXPECT_EQ(tr->state, NICT_PRE_TRYING);
    EXPECT_EQ(core_fifo_size(tr->transactionff), 0);
}

// Lookup goes by branch and CSeq method and ignores the state, so receive() still returns 0 for
// the 200. The state matters at execution, where ICT_COMPLETED has no step for a 2xx and the
// stored 486 must survive.
TEST_F(EngineTest, ResponseWithoutTransitionIsDroppedSilently) {
    MessageSpec invite = request_spec("INVITE");
    core_transaction_t* tr = start_client(ICT, invite);
    ASSERT_EQ(receive(response_spec(invite, 486)), 0);
    ASSERT_EQ(tr->state, ICT_COMPLETED);
    recorder_->clear();
    ASSERT_EQ(receive(response_spec(invite, 200)), 0);
    EXPECT_TRUE(recorder_->records().empty());
    EXPECT_EQ(tr->state, ICT_COMPLETED);
    EXPECT_EQ(tr->last_response->status_code, 486);
}

// The recorder unlists a transaction inside the kill callback, while the engine is still walking
// that list. The walk must not lose its place, or some of the three would miss this pass. The
// pointers are read afterwards, so unlisting must not free a transaction.
TEST_F(EngineTest, CallbacksMayTakeTransactionsOutOfTheListDuringAPass) {
    recorder_->remove_on_kill(true);
    std::vector<core_transaction_t*> trs;
    for (const char* branch : {"z9hG4bKa", "z9hG4bKb", "z9hG4bKc"}) {
        MessageSpec spec = request_spec("OPTIONS", "TCP", branch);
        trs.push_back(start_client(NICT, spec));
        receive(response_spec(spec, 200));
    }
    EXPECT_EQ(core_list_size(&engine_->nict_transactions), 3);
    clock_.advance(1);
    run_turn();  // timer K of length 0 ends all three in one pass
    EXPECT_EQ(core_list_size(&engine_->nict_transactions), 0);
    EXPECT_EQ(recorder_->of(EngineCall::kill).size(), 3u);
    for (core_transaction_t* tr : trs) EXPECT_EQ(tr->state, NICT_TERMINATED);
}

// A timer whose event does not fit in the queue stays due, and the next scan raises it again. Scan
// and execution are called separately because the queue must be full for the first scan and
// drained before the second.
TEST_F(EngineTest, TimerEventRefusedByAFullQueueIsFreed) {
    core_transaction_t* tr = start_client(NICT, request_spec("OPTIONS", "TCP"));
    ASSERT_NE(tr, nullptr);
    for (int i = 0; i < CORE_FIFO_MAX_ITEMS; ++i)
        ASSERT_EQ(core_fifo_add(tr->transactionff, core_event_new(CORE_EVT_KILL_TRANSACTION, 0)), 0);
    clock_.advance(40000);  // timer F is due
    support::clear_log();
    core_timers_nict_execute(engine_);
    EXPECT_TRUE(support::log_contains("too much traffic in fifo"));
    EXPECT_EQ(core_fifo_size(tr->transactionff), CORE_FIFO_MAX_ITEMS);
    core_nict_execute(engine_);  // the kill events only
    EXPECT_EQ(tr->state, NICT_TRYING);
    core_timers_nict_execute(engine_);  // still due
    core_nict_execute(engine_);
    EXPECT_EQ(tr->state, NICT_TERMINATED);
}

// The stack's own callbacks replace the recorder's for NICT. The failed first send runs both: one
// logs the id, the other unlists the transaction without freeing it, as its id is still read
// below.
TEST_F(EngineTest, KillCallbackOfTheStackTakesTheTransactionOutOfItsList) {
    core_set_kill_transaction_callback(engine_, NICT, ecore_cb_kill_transaction);
    core_set_transport_error_callback(engine_, NICT, ecore_cb_transport_error);
    recorder_->script_sends({-3});
    core_transaction_t* tr = start_client(NICT, request_spec("OPTIONS"));
    EXPECT_EQ(core_list_size(&engine_->nict_transactions), 0);
    EXPECT_TRUE(support::log_contains("[-01] transport error (id=" + std::to_string(tr->transactionid) + ")"));
    support::clear_log();
    ecore_cb_kill_transaction(NICT, tr);  // no longer listed
    EXPECT_TRUE(support::log_contains("[-01] Could not remove transaction  (id=" +
                                      std::to_string(tr->transactionid) + ")"));
}

}  // namespace
