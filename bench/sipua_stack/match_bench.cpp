// Matching of incoming messages against the transactions of one engine, walked as the engine's
// lookup does, with the matching transaction last: responses by branch (client transactions)
// and branch-less ACKs by the dialog identifiers (server transactions).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "msg/from.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "stack/core_engine.h"
#include "stack/core_transaction.h"

namespace {

// A message of transaction n: status 0 makes a request of the method.
core_message_t* message_of(int n, const char* method, int status, const char* cseq_method, bool branch) {
    core_message_t* message = nullptr;
    core_message_init(&message);
    // The status picks the start line: 0 sets a method and request URI, anything else only a
    // status code, and then the method argument is not put into the message.
    if (status == 0) {
        core_message_set_method(message, core_util_strdup(method));
        core_uri_t* uri = nullptr;
        core_uri_init(&uri);
        core_uri_parse(uri, "sip:bob@example.com");
        core_message_set_req_uri(message, uri);
    } else {
        core_message_set_status_code(message, status);
    }
    std::string id = std::to_string(n);
    std::string via = "SIP/2.0/UDP 192.0.2.10:5060";
    if (branch) via += ";branch=z9hG4bK" + id;
    core_message_set_via(message, via.c_str());
    core_message_set_from(message, ("<sip:alice@example.com>;tag=" + id).c_str());
    // Responses and ACKs carry the tag of the answering side; a request that opens a transaction
    // has none yet.
    core_message_set_to(message, status != 0 || std::string(method) == "ACK" ? "<sip:bob@example.com>;tag=b"
                                                                              : "<sip:bob@example.com>");
    core_message_set_call_id(message, (id + "@192.0.2.10").c_str());
    // The CSeq method is a separate argument because a response has no method in its start line.
    core_message_set_cseq(message, (std::string("1 ") + cseq_method).c_str());
    return message;
}

// Owns the engine and one transaction per number from 0 to count - 1, in that order, so the one
// for count - 1 is last. The destructor frees the transactions before the engine they were created
// with.
class Transactions {
public:
    Transactions(int count, int kind, const char* method, bool branch) {
        core_engine_init(&engine_);
        for (int n = 0; n < count; ++n) {
            core_message_t* request = message_of(n, method, 0, method, branch);
            core_transaction_t* tr = nullptr;
            core_transaction_init(&tr, kind, engine_, request);
            list_.push_back(tr);
            core_message_free(request);
        }
    }
    ~Transactions() {
        for (core_transaction_t* tr : list_) core_transaction_free(tr);
        core_engine_free(engine_);
    }
    const std::vector<core_transaction_t*>& list() const { return list_; }

private:
    core_engine_t* engine_ = nullptr;
    std::vector<core_transaction_t*> list_;
};

// A match function returns 0 for a match, and the walk stops at the first one.
template <typename Match>
void walk(benchmark::State& state, const Transactions& transactions, const core_message_t* message, Match match) {
    const core_transaction_t* found = nullptr;
    for (auto _ : state) {
        found = nullptr;
        for (const core_transaction_t* tr : transactions.list()) {
            if (match(tr, message) == 0) {
                found = tr;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    // A hit further forward would shorten the walk and a miss would time something else, so either
    // makes the run an error. The list must not be empty here.
    if (found != transactions.list().back()) state.SkipWithError("the last transaction did not match");
    // Items are single comparisons: with 100 transactions each iteration counts 100, which makes
    // the rates of the three sizes comparable.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MatchResponse(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Transactions transactions(count, NICT, "REGISTER", true);
    // Built with the number of the last transaction, 99 for a count of 100, so that every earlier
    // one is tried first.
    core_message_t* response = message_of(count - 1, "", 200, "REGISTER", true);
    walk(state, transactions, response, core_transaction_match_response);
    core_message_free(response);
}
BENCHMARK(BM_MatchResponse)->Arg(10)->Arg(100)->Arg(1000);

void BM_MatchAckWithoutBranch(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    // Neither the stored INVITEs nor the ACK has a branch, so the number shows only in the From
    // tag and the Call-ID.
    Transactions transactions(count, IST, "INVITE", false);
    core_message_t* ack = message_of(count - 1, "ACK", 0, "ACK", false);
    walk(state, transactions, ack, core_transaction_match_request);
    core_message_free(ack);
}
BENCHMARK(BM_MatchAckWithoutBranch)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace
