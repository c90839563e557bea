/*
 * Builds SIP message texts and gives each test a fresh stack context with a lock and an engine.
 * Messages and transactions made through the fixture are recorded in its two vectors, and TearDown
 * frees them from there. A transaction that a test puts on the context's own list is then in two
 * places, and TearDown takes care to free it once.
 */
#include "context_fixture.h"

#include <algorithm>
#include <cstring>

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/util.h"
#include "support/sipua_fakes.h"

namespace contexttest {

// The extra text goes in as it is, so it must consist of whole header lines that each end in CRLF.
// The branch is made of method and Call-ID, so requests that differ in either get different
// branches.
std::string request_text(const std::string& method, const std::string& call_id, const std::string& from,
                         const std::string& extra, const std::string& to) {
    return method +
           " sip:bob@example.com SIP/2.0\r\n"
           "Via: SIP/2.0/UDP pc33.example.com:5060;branch=z9hG4bK" +
           method + call_id +
           "\r\n"
           "From: " +
           from +
           "\r\n"
           "To: " +
           to +
           "\r\n"
           "Call-ID: " +
           call_id +
           "\r\n"
           "CSeq: 1 " +
           method +
           "\r\n"
           "Contact: <sip:alice@192.0.2.4>\r\n" +
           extra + "Content-Length: 0\r\n\r\n";
}

// The reason phrase is "OK" for every status. From tag and Call-ID equal the defaults of
// request_text, but the branch is a fixed one and does not match that of a request built there.
std::string response_text(int status, const std::string& method, const std::string& extra) {
    return "SIP/2.0 " + std::to_string(status) +
           " OK\r\n"
           "Via: SIP/2.0/UDP pc33.example.com:5060;branch=z9hG4bK1\r\n"
           "From: <sip:alice@example.com>;tag=f1\r\n"
           "To: <sip:bob@example.com>;tag=t1\r\n"
           "Call-ID: c1@pc33.example.com\r\n"
           "CSeq: 1 " +
           method +
           "\r\n"
           "Contact: <sip:bob@192.0.2.5>\r\n" +
           extra + "Content-Length: 0\r\n\r\n";
}

void ContextTest::SetUp() {
    // Has to come first, because the context is bound to the thread through that key.
    support::reset_sipua_fakes();  // also creates the context key
    context_ = ecore_context_alloc();
    context_->lock = core_mutex_init();
    ASSERT_EQ(core_engine_init(&engine_), 0);
    context_->engine = engine_;
}

void ContextTest::TearDown() {
    while (context_->transactions.count > 0) {
        auto* tr = static_cast<core_transaction_t*>(core_list_get(&context_->transactions, 0));
        core_list_remove(&context_->transactions, 0);
        // Takes the transaction out of the vector as well, or the loop below would free it a
        // second time. Nothing happens if it was not in there.
        transactions_.erase(std::remove(transactions_.begin(), transactions_.end(), tr), transactions_.end());
        // The owner is read from the transaction, so it has to be freed before the transaction is.
        core_util_free(core_transaction_get_owner(tr));
        core_transaction_free(tr);
    }
    for (core_transaction_t* tr : transactions_) {
        core_util_free(core_transaction_get_owner(tr));
        core_transaction_free(tr);
    }
    for (core_message_t* message : messages_) core_message_free(message);
    core_engine_free(engine_);
    // The lock is reached through the context and so goes before it.
    core_mutex_destroy(context_->lock);
    ecore_context_free();
    // Removes allocator hooks that a test may have left behind.
    core_util_set_allocators(nullptr, nullptr, nullptr);
    support::reset_sipua_fakes();
}

core_message_t* ContextTest::parse(const std::string& text) {
    core_message_t* message = nullptr;
    core_message_init(&message);
    EXPECT_EQ(core_message_parse(message, text.c_str(), text.size()), 0) << text;
    // Recorded even when parsing failed, so the message is freed in either case.
    messages_.push_back(message);
    return message;
}

core_transaction_t* ContextTest::transaction(int kind, const std::string& text) {
    core_message_t* request = nullptr;
    core_message_init(&request);
    EXPECT_EQ(core_message_parse(request, text.c_str(), text.size()), 0) << text;
    core_transaction_t* tr = nullptr;
    EXPECT_EQ(ecore_transaction_init(&tr, kind, engine_, request), 0);
    if (tr == nullptr) {
        // Without a transaction nothing else holds the request. Otherwise it is attached as
        // orig_request below and is not recorded in messages_.
        core_message_free(request);
        return nullptr;
    }
    tr->orig_request = request;
    transactions_.push_back(tr);
    return tr;
}

}  // namespace contexttest
