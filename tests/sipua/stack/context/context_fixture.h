#pragma once
// A stack context bound to the test thread with a lock and an engine, and parsed messages and
// transactions that the fixture frees again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msg/records.h"
#include "stack/context/ecore_context.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_transaction.h"

namespace contexttest {

// A request of the method with one Via, the given From, Call-ID and To, and extra header lines.
std::string request_text(const std::string& method, const std::string& call_id = "c1@pc33.example.com",
                         const std::string& from = "<sip:alice@example.com>;tag=f1", const std::string& extra = "",
                         const std::string& to = "<sip:bob@example.com>");
// A response of the status to the method.
std::string response_text(int status, const std::string& method, const std::string& extra = "");

class ContextTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Parsed message, freed with the fixture; fails the test when it does not parse.
    core_message_t* parse(const std::string& text);
    // A transaction of the kind for the request text; the fixture frees it unless it went to
    // the context's transactions list (freed there) or the test takes it over.
    core_transaction_t* transaction(int kind, const std::string& text);

    ecore_context_t* context_ = nullptr;
    core_engine_t* engine_ = nullptr;
    std::vector<core_message_t*> messages_;
    std::vector<core_transaction_t*> transactions_;
};

}  // namespace contexttest
