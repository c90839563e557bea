// Transaction engine: the timer scans with the smallest time-out over many transactions, one
// execute pass, and find-and-queue from two engines on two threads (the list mutexes are
// process-wide). Figures are per transaction.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_messages.h"
#include "msg/message_copy.h"
#include "msg/util.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_event.h"
#include "stack/engine/core_transaction.h"

namespace {

using benchsip::message_of;

// The clock stands still, so that no timer falls due while the figures are taken.
int64_t still_clock() { return 0; }

int send_nothing(core_transaction_t*, core_message_t*, const char*, int, int) { return 0; }

// An engine with started non-INVITE client transactions over UDP (timers E and F running).
class StartedEngine {
public:
    explicit StartedEngine(int count) {
        core_clock_set_source(still_clock);
        core_engine_init(&engine_);
        core_set_cb_send_message(engine_, send_nothing);
        for (int n = 0; n < count; ++n) {
            core_message_t* request = message_of(n, "OPTIONS", 0, "OPTIONS", true);
            core_transaction_t* tr = nullptr;
            core_transaction_init(&tr, NICT, engine_, request);
            core_transaction_add_event(tr, core_new_outgoing_sipmessage(request));
            list_.push_back(tr);
        }
        core_nict_execute(engine_);
    }
    ~StartedEngine() {
        for (core_transaction_t* tr : list_) core_transaction_free(tr);
        core_engine_free(engine_);
        core_clock_set_source(nullptr);
    }
    core_engine_t* engine() const { return engine_; }
    const std::vector<core_transaction_t*>& list() const { return list_; }

private:
    core_engine_t* engine_ = nullptr;
    std::vector<core_transaction_t*> list_;
};

void BM_TimerScanAndTimeout(benchmark::State& state) {
    StartedEngine started(static_cast<int>(state.range(0)));
    core_timeval_t timeout{};
    for (auto _ : state) {
        core_timers_ict_execute(started.engine());
        core_timers_nict_execute(started.engine());
        core_timers_ist_execute(started.engine());
        core_timers_nist_execute(started.engine());
        core_timers_get_timeout(started.engine(), &timeout);
        benchmark::DoNotOptimize(timeout);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TimerScanAndTimeout)->Arg(100)->Arg(1000)->Arg(5000);

// One pass with one queued event per transaction (a kill event: no transition runs).
void BM_ExecutePass(benchmark::State& state) {
    StartedEngine started(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (core_transaction_t* tr : started.list())
            core_transaction_add_event(tr, core_event_new(CORE_EVT_KILL_TRANSACTION, 0));
        core_nict_execute(started.engine());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExecutePass)->Arg(100)->Arg(1000);

constexpr int kQueueTransactions = 100;
StartedEngine* g_engines[2] = {};

// Each thread queues outgoing events for the last transaction of its own engine and takes them
// out again; the walk holds the process-wide NICT mutex.
void BM_FindAndQueueTwoEngines(benchmark::State& state) {
    if (state.thread_index() == 0) {
        for (StartedEngine*& engine : g_engines) engine = new StartedEngine(kQueueTransactions);
    }
    core_message_t* message = message_of(0, "OPTIONS", 0, "OPTIONS", true);
    for (auto _ : state) {
        // Read inside the loop: its start waits for thread 0's set-up.
        StartedEngine* own = g_engines[state.thread_index()];
        core_transaction_t* last = own->list().back();
        core_event_t* event = core_event_new(CORE_EVT_SND_REQUEST, last->transactionid);
        event->sip = message;
        if (core_find_transaction_and_add_event(own->engine(), event) != 0) {
            state.SkipWithError("no transaction found");
            core_util_free(event);
            break;
        }
        core_util_free(core_fifo_tryget(last->transactionff));  // the message stays shared
    }
    core_message_free(message);
    state.SetItemsProcessed(state.iterations() * kQueueTransactions);
    if (state.thread_index() == 0) {
        for (StartedEngine*& engine : g_engines) {
            delete engine;
            engine = nullptr;
        }
    }
}
BENCHMARK(BM_FindAndQueueTwoEngines)->Threads(2);

}  // namespace
