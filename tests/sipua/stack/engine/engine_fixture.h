#pragma once
// Fixture of the engine tests: one engine with recording callbacks, a steered clock and
// account timers, transactions made from message specs, and a driver that runs the engine the
// way the stack thread does.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "stack/engine/core_engine.h"
#include "stack/engine/core_transaction.h"
#include "stack_messages.h"
#include "support/sip_clock_hook.h"
#include "support/sip_engine_recorder.h"
#include "support/sip_ua_hooks.h"

namespace enginetest {

// A response to the request of the message description: same Vias, From, Call-ID and CSeq; To with the tag.
stacktest::MessageSpec response_spec(const stacktest::MessageSpec& request, int status,
                                     const std::string& to_tag = "b7");

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A transaction of the kind made from the message description; the test's request copy is freed.
    core_transaction_t* create(int kind, const stacktest::MessageSpec& spec);
    // Creates a client transaction and queues and runs its outgoing request event.
    core_transaction_t* start_client(int kind, const stacktest::MessageSpec& spec);
    // Creates a server transaction and queues and runs its incoming request event.
    core_transaction_t* start_server(int kind, const stacktest::MessageSpec& spec);
    // Hands a received message to the engine and runs a turn; the find-and-queue result.
    int receive(const stacktest::MessageSpec& spec);
    // Queues a message to send in the transaction and runs a turn.
    void send_in(core_transaction_t* tr, const stacktest::MessageSpec& spec);
    // One turn of the stack thread: the four timer scans, then the four execute passes.
    void run_turn();
    // Runs turns, sleeping as long as the engine allows, until the clock reaches the time.
    void run_until(int64_t elapsed_ms);
    // Milliseconds since the fixture started.
    int64_t elapsed_ms() const;
    // Times of the records of a kind (and message callback type when given), in ms since start.
    std::vector<int64_t> times_of(support::EngineCall call, int type = -1) const;

    support::SipClockHook clock_{0};
    std::unique_ptr<support::SipTimerValues> timers_;
    core_engine_t* engine_ = nullptr;
    std::unique_ptr<support::EngineRecorder> recorder_;
    int64_t start_ms_ = 0;
    std::vector<core_transaction_t*> created_;
};

// Expects each time within tolerance after the expected one (the driver wakes 1 ms late).
void expect_times(const std::vector<int64_t>& actual, const std::vector<int64_t>& expected, int64_t tolerance = 15);

}  // namespace enginetest
