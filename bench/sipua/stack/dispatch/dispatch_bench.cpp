// Incoming entry: an OPTIONS text parsed, dispatched into a new non-INVITE server transaction,
// answered 200 and sent on a counting transport, with the transaction released again (messages
// per second); a retransmission matched among 10 and 400 live transactions; and a load run of a
// flood of out-of-dialog requests with the memory before, at its peak and after the release.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "msg/list.h"
#include "msg/util.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/dispatch/ecore_incoming.h"
#include "stack/dispatch/ecore_release.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_port.h"
#include "stack/engine/core_transaction.h"

namespace {

int g_sent = 0;
int g_refused = 0;       // of them 503
int64_t g_clock_ms = 0;  // the engine clock of the benchmarks

int64_t bench_clock() { return g_clock_ms; }

int count_send(core_transaction_t*, core_message_t* message, char*, int, int) {
    ++g_sent;
    if (message->status_code == 503) ++g_refused;
    return 0;
}

const std::string kOptions =
    "OPTIONS sip:bob@127.0.0.1 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.2:5060;branch=z9hG4bKbench1\r\n"
    "Max-Forwards: 70\r\n"
    "From: <sip:alice@127.0.0.2>;tag=f1\r\n"
    "To: <sip:bob@127.0.0.1>\r\n"
    "Call-ID: bench1@127.0.0.2\r\n"
    "CSeq: 1 OPTIONS\r\n"
    "Accept: application/sdp\r\n"
    "Content-Length: 0\r\n\r\n";

// A stack context of the incoming entry on a counting transport.
class BenchStack {
public:
    BenchStack() {
        core_clock_set_source(bench_clock);
        ecore_context_key_create();
        context_ = ecore_context_alloc();
        context_->lock = core_mutex_init();
        core_engine_init(&context_->engine);
        ecore_set_callbacks(context_->engine);
        context_->udp.send = count_send;
        context_->events = static_cast<core_fifo_t*>(core_util_malloc(sizeof(core_fifo_t)));
        core_fifo_init(context_->events);
        context_->event_pipe = ecore_pipe_new();
        context_->wakeup_pipe = ecore_pipe_new();
        g_sent = 0;
        g_refused = 0;
    }
    ~BenchStack() {
        drain();
        while (core_list_size(&context_->transactions) > 0) {
            auto* tr = static_cast<core_transaction_t*>(core_list_get(&context_->transactions, 0));
            core_list_remove(&context_->transactions, 0);
            core_transaction_free(tr);
        }
        core_fifo_free(context_->events);
        ecore_pipe_free(context_->event_pipe);
        ecore_pipe_free(context_->wakeup_pipe);
        core_engine_free(context_->engine);
        core_mutex_destroy(context_->lock);
        ecore_context_free();
        core_clock_set_source(nullptr);
    }
    ecore_context_t* context() const { return context_; }

    // Hands the text to the incoming entry (from that source address) and lets the server
    // transactions answer.
    void receive(const std::string& text, const std::string& source = "127.0.0.2") {
        std::string copy = text;
        ecore_handle_incoming_message(&copy[0], static_cast<int>(copy.size()), 3, source.c_str(), 5060);
        core_nist_execute(context_->engine);
    }
    // One pass of the stack thread's timers and release, a millisecond on.
    void timer_pass() {
        ++g_clock_ms;
        core_timers_nist_execute(context_->engine);
        core_nist_execute(context_->engine);
        release_terminated_calls();
        drain();
    }
    // Drops the stack events and wake-ups the entry queued.
    void drain() {
        while (void* event = core_fifo_tryget(context_->events)) ecore_event_free(static_cast<ecore_event_t*>(event));
        for (ecore_pipe_t* pipe : {context_->wakeup_pipe, context_->event_pipe}) {
            pollfd ready{pipe->read_fd, POLLIN, 0};
            char bytes[512];
            while (poll(&ready, 1, 0) > 0) ecore_pipe_read(pipe, bytes, sizeof bytes);
        }
    }

private:
    ecore_context_t* context_ = nullptr;
};

// An out-of-dialog OPTIONS of its own branch and Call-ID: parked until the phone answers it.
std::string options(long n) {
    const std::string id = std::to_string(n);
    return "OPTIONS sip:bob@127.0.0.1 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.2:5060;branch=z9hG4bKopt" + id + "\r\n"
           "From: <sip:alice@127.0.0.2>;tag=f" + id + "\r\n"
           "To: <sip:bob@127.0.0.1>\r\n"
           "Call-ID: opt" + id + "@127.0.0.2\r\n"
           "CSeq: 1 OPTIONS\r\n"
           "Content-Length: 0\r\n\r\n";
}

// The n-th of many source addresses.
std::string source(long n) { return "10.0." + std::to_string(n / 200) + "." + std::to_string(n % 200 + 1); }

// An out-of-dialog BYE of its own branch and Call-ID: answered 481 by the dispatch.
std::string bye(long n) {
    const std::string id = std::to_string(n);
    return "BYE sip:bob@127.0.0.1 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.2:5060;branch=z9hG4bKlive" + id + "\r\n"
           "From: <sip:alice@127.0.0.2>;tag=f" + id + "\r\n"
           "To: <sip:bob@127.0.0.1>;tag=t" + id + "\r\n"
           "Call-ID: live" + id + "@127.0.0.2\r\n"
           "CSeq: 2 BYE\r\n"
           "Content-Length: 0\r\n\r\n";
}

void BM_IncomingOptionsTo200(benchmark::State& state) {
    BenchStack stack;
    ecore_context_t* context = stack.context();
    std::string text;
    for (auto _ : state) {
        text = kOptions;
        ecore_handle_incoming_message(&text[0], static_cast<int>(text.size()), 3, "127.0.0.2", 5060);
        auto* tr = static_cast<core_transaction_t*>(core_list_get(&context->transactions, 0));
        core_nist_execute(context->engine);  // the server transaction takes its request
        ecore_send_default_answer(nullptr, tr, nullptr, 200, nullptr);
        core_nist_execute(context->engine);
        core_list_remove(&context->transactions, 0);
        core_transaction_free(tr);
        stack.drain();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["answers_sent"] = g_sent;
}
BENCHMARK(BM_IncomingOptionsTo200);

// A retransmitted request while the stack holds live server transactions (OPTIONS of as many
// sources waiting for their answer): matching it to its transaction costs the same with few and
// with many.
void BM_RetransmissionAmongLiveTransactions(benchmark::State& state) {
    BenchStack stack;
    const long live = state.range(0);
    for (long n = 0; n < live; ++n) {
        stack.receive(options(n), source(n));
        stack.drain();
    }
    const std::string retransmission = options(live / 2);
    const std::string from = source(live / 2);
    for (auto _ : state) {
        stack.receive(retransmission, from);
        stack.drain();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["live_transactions"] = static_cast<double>(live);
}
BENCHMARK(BM_RetransmissionAmongLiveTransactions)->Arg(10)->Arg(400)->Unit(benchmark::kMicrosecond);

// Kernel process information of this program, not a path of the phone's file tree.
constexpr char kOwnMemory[] = "/proc/self/statm";

// Resident set size in MB.
double rss_mb() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen(kOwnMemory, "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Load run: a flood of 10,000 out-of-dialog BYEs from one source, each answered 481 at once (the
// stack thread's timer pass every 100), then 2,000 OPTIONS from 100 sources that stay
// unanswered. Printed: the memory before, at the peak and after the release limits have run (the
// engine clock moved past them), the answers 481 and 503, and the live transactions and records
// of answered ones at the peak.
void BM_FloodOfOutOfDialogRequests(benchmark::State& state) {
    for (auto _ : state) {
        BenchStack stack;
        ecore_context_t* context = stack.context();
        const double before = rss_mb();
        double peak = before;
        constexpr long kByes = 10000;
        constexpr long kOptions = 2000;
        for (long n = 0; n < kByes; ++n) {
            stack.receive(bye(n));
            stack.drain();
            if (n % 100 == 99) stack.timer_pass();
            if (n % 500 == 0) peak = std::max(peak, rss_mb());
        }
        const int answered = g_sent - g_refused;
        for (long n = 0; n < kOptions; ++n) {
            stack.receive(options(n), source(n % 100));
            stack.drain();
            if (n % 500 == 0) peak = std::max(peak, rss_mb());
        }
        peak = std::max(peak, rss_mb());
        int live_at_peak = 0;
        int unused = 0;
        core_engine_count_live_server_transactions(context->engine, nullptr, &live_at_peak, &unused);
        const int records_at_peak = core_engine_retired_count(context->engine);
        g_clock_ms += 200 * 1000;  // past timer J and the 180 s release limit
        stack.timer_pass();
        state.counters["rss_before_mb"] = before;
        state.counters["rss_peak_mb"] = peak;
        state.counters["rss_after_mb"] = rss_mb();
        state.counters["answered_481"] = answered;
        state.counters["refused_503"] = g_refused;
        state.counters["live_at_peak"] = live_at_peak;
        state.counters["records_at_peak"] = records_at_peak;
        state.counters["transactions_after"] = core_engine_server_transaction_count(context->engine);
    }
}
BENCHMARK(BM_FloodOfOutOfDialogRequests)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
