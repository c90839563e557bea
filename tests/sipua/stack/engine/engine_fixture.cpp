/*
 * Implements the engine fixture, which turns message specs into transactions and events and steps
 * the engine by hand under a steered clock. A message enters either directly into a known
 * transaction's queue (start_client, start_server, send_in) or through the engine's matching
 * (receive), and run_turn then processes it. Since the clock moves only when run_until advances
 * it, recorded times are repeatable.
 */
#include "engine_fixture.h"

#include "msg/message_copy.h"
#include "stack/engine/core_event.h"
#include "support/sipua_fakes.h"

namespace enginetest {

using stacktest::build;
using stacktest::MessageSpec;

MessageSpec response_spec(const MessageSpec& request, int status, const std::string& to_tag) {
    MessageSpec response = request;
    // A response has a status in place of method and URI, so the fields copied from the request
    // that belong to requests are emptied.
    response.method.clear();
    response.uri.clear();
    response.routes.clear();
    response.contacts.clear();
    response.status = status;
    response.to = request.to + (to_tag.empty() ? "" : ";tag=" + to_tag);
    // The method comes from the request because response.method is already empty here; an OPTIONS
    // request without CSeq gives "1 OPTIONS".
    response.cseq = request.cseq.empty() ? "1 " + request.method : request.cseq;
    return response;
}

void EngineTest::SetUp() {
    support::reset_sipua_fakes();
    // Transactions read their timer lengths when they are created, so the values must be in place
    // first. With T1 at 500 the 64*T1 timers last 32000 ms.
    timers_ = std::make_unique<support::SipTimerValues>(500, 4000, 5000);
    ASSERT_EQ(core_engine_init(&engine_), 0);
    recorder_ = std::make_unique<support::EngineRecorder>(engine_);
    start_ms_ = core_getsystemtime_ms();
}

void EngineTest::TearDown() {
    // Transactions are freed here and not when the engine reports them killed, which lets a test
    // still read tr->state after termination. They go before the engine whose lists hold them.
    for (core_transaction_t* tr : created_) core_transaction_free(tr);
    recorder_.reset();
    core_engine_free(engine_);
}

core_transaction_t* EngineTest::create(int kind, const MessageSpec& spec) {
    core_message_t* request = build(spec);
    if (request == nullptr) return nullptr;
    core_transaction_t* tr = nullptr;
    EXPECT_EQ(core_transaction_init(&tr, kind, engine_, request), 0);
    core_message_free(request);
    if (tr != nullptr) created_.push_back(tr);
    return tr;
}

core_transaction_t* EngineTest::start_client(int kind, const MessageSpec& spec) {
    core_transaction_t* tr = create(kind, spec);
    if (tr == nullptr) return nullptr;
    send_in(tr, spec);
    return tr;
}

core_transaction_t* EngineTest::start_server(int kind, const MessageSpec& spec) {
    core_transaction_t* tr = create(kind, spec);
    if (tr == nullptr) return nullptr;
    // The event needs a message of its own, since create has already freed the one it built. It is
    // queued directly because a first request has no earlier transaction to be matched with.
    core_message_t* request = build(spec);
    core_event_t* event = core_event_new(core_event_type_received(request), 0);
    event->sip = request;
    EXPECT_EQ(core_transaction_add_event(tr, event), 0);
    run_turn();
    return tr;
}

void EngineTest::send_in(core_transaction_t* tr, const MessageSpec& spec) {
    core_event_t* event = core_new_outgoing_sipmessage(build(spec));
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(core_transaction_add_event(tr, event), 0);
    run_turn();
}

int EngineTest::receive(const MessageSpec& spec) {
    core_message_t* message = build(spec);
    core_event_t* event = core_event_new(core_event_type_received(message), 0);
    event->sip = message;
    int rc = core_find_transaction_and_add_event(engine_, event);
    // With a result other than 0 the event was not queued and still belongs to this method; with 0
    // the queue owns it.
    if (rc != 0) core_event_free(event);
    run_turn();
    return rc;
}

void EngineTest::run_turn() {
    // The scans run first, so that a timeout they queue is handled by the execute passes of the
    // same turn.
    core_timers_ict_execute(engine_);
    core_timers_nict_execute(engine_);
    core_timers_ist_execute(engine_);
    core_timers_nist_execute(engine_);
    core_nist_execute(engine_);
    core_nict_execute(engine_);
    core_ict_execute(engine_);
    core_ist_execute(engine_);
}

void EngineTest::run_until(int64_t end_ms) {
    for (;;) {
        core_timeval_t timeout{};
        core_timers_get_timeout(engine_, &timeout);
        // Microseconds are rounded up: 1 us gives 1 ms. Rounding down could wake the driver before
        // the deadline, and the minimum of 1 ms keeps the loop moving.
        int64_t wait = int64_t{timeout.tv_sec} * 1000 + (timeout.tv_usec + 999) / 1000;
        if (wait < 1) wait = 1;
        int64_t now = elapsed_ms();
        if (now >= end_ms) return;
        // The last step is cut to end exactly at end_ms: at 0 with a wait of 500 and an end of
        // 300, the clock advances by 300.
        clock_.advance(now + wait > end_ms ? end_ms - now : wait);
        run_turn();
    }
}

int64_t EngineTest::elapsed_ms() const { return core_getsystemtime_ms() - start_ms_; }

std::vector<int64_t> EngineTest::times_of(support::EngineCall call, int type) const {
    std::vector<int64_t> times;
    for (const support::EngineRecord& record : recorder_->records())
        if (record.call == call && (type < 0 || record.type == type)) times.push_back(record.time_ms - start_ms_);
    return times;
}

void expect_times(const std::vector<int64_t>& actual, const std::vector<int64_t>& expected, int64_t tolerance) {
    // The sizes are asserted first because the loop indexes both vectors by the length of actual.
    ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(actual);
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_GE(actual[i], expected[i]) << "entry " << i;
        EXPECT_LE(actual[i], expected[i] + tolerance) << "entry " << i;
    }
}

}  // namespace enginetest
