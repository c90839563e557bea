#pragma once
// Stack context for the registration and resend tests: the builders' context (UDP transport,
// IPv4 account at 192.0.2.10) with the account defaults ReRegAuth 1 and SubExpiresOverlap -1,
// credentials for alice, and helpers that answer a client transaction and read the request a new
// transaction sends.
#include <string>

#include "build_fixture.h"
#include "msg/records.h"
#include "stack/engine/core_transaction.h"

namespace regtest {

std::string branch(const core_message_t* message);
std::string cseq_number(const core_message_t* message);
// A 401 challenge of realm example.com for the request, with the extra header lines.
std::string challenge_text(int status, const core_message_t* request, const std::string& extra = "");

class RegTest : public buildtest::BuildTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Gives the transaction the parsed answer (owned by it) and the completed state.
    void answer(core_transaction_t* tr, const std::string& text);
    // Runs the machines so that the transaction's queued request goes out; its request.
    core_message_t* sent(core_transaction_t* tr);
};

}  // namespace regtest
