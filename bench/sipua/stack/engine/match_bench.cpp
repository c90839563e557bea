// Matching of incoming messages against the transactions of one engine, walked as the engine's
// lookup does, with the matching transaction last: responses by branch (client transactions)
// and branch-less ACKs by the dialog identifiers (server transactions).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_messages.h"
#include "msg/message_copy.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_transaction.h"

namespace {

using benchsip::message_of;

// Owns one engine and its transactions in ascending order of n, so the one built from count - 1 is
// at the back, where a lookup from the front reaches it last.
class Transactions {
public:
    Transactions(int count, int kind, const char* method, bool branch) {
        core_engine_init(&engine_);
        for (int n = 0; n < count; ++n) {
            core_message_t* request = message_of(n, method, 0, method, branch);
            core_transaction_t* tr = nullptr;
            core_transaction_init(&tr, kind, engine_, request);
            list_.push_back(tr);
            // The request is freed in the pass that built it, so only the transactions stay for
            // the destructor to free.
            core_message_free(request);
        }
    }
    // The transactions go first, because they were initialised with the engine that is freed after
    // them.
    ~Transactions() {
        for (core_transaction_t* tr : list_) core_transaction_free(tr);
        core_engine_free(engine_);
    }
    const std::vector<core_transaction_t*>& list() const { return list_; }

private:
    core_engine_t* engine_ = nullptr;
    std::vector<core_transaction_t*> list_;
};

// A match function returns 0 for a hit, and the first hit ends the pass. found is cleared before
// each pass so that an earlier result can't hide a miss.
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
    // This also catches a match that comes too early, since the break would leave found on an
    // earlier transaction. back() needs a non-empty list; the smallest count registered is 10.
    if (found != transactions.list().back()) state.SkipWithError("the last transaction did not match");
    // Items are comparisons: with 100 transactions, each iteration counts as 100.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MatchResponse(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Transactions transactions(count, NICT, "REGISTER", true);
    core_message_t* response = message_of(count - 1, "", 200, "REGISTER", true);
    walk(state, transactions, response, core_transaction_match_response);
    core_message_free(response);
}
BENCHMARK(BM_MatchResponse)->Arg(10)->Arg(100)->Arg(1000);

void BM_MatchAckWithoutBranch(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Transactions transactions(count, IST, "INVITE", false);
    core_message_t* ack = message_of(count - 1, "ACK", 0, "ACK", false);
    walk(state, transactions, ack, core_transaction_match_request);
    core_message_free(ack);
}
BENCHMARK(BM_MatchAckWithoutBranch)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace
