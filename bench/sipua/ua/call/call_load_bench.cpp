// Load of incoming calls on one account worker on 127.0.0.1: sipp calls at a fixed rate
// (early offer, ACK, BYE), the phone application's stand-in replies 1 to PHONE_MSG_CALL_INCOME
// (at once, or after 200 ms) and the call is answered as soon as the reply is given. Each run
// prints and counts the failed calls, INVITE->180 and INVITE->200 percentiles, the "event list is
// full" lines and the RSS before and after; nothing is asserted. The full run: 10, 20 and 50
// calls/s for 60 s each, replying at once and after 200 ms; with a minimal time below 1 s (the
// test tree's brief run) one run of 2 s at 10 calls/s replying at once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "load_run.h"
#include "msg/util.h"
#include "orv_msg.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "support/phone_root.h"
#include "support/queue_stub.h"
#include "support/sipp.h"
#include "support/stack_harness.h"
#include "ua/call/sipua_call_api_answer.h"
#include "ua/call/sipua_call_api_incoming.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

using load_run::at;
using load_run::percentiles;

// Kernel process information of this program, not a path of the phone's file tree.
constexpr char kOwnStatus[] = "/proc/self/status";

struct run_t {
    int rate;
    int seconds;
    int reply_delay_ms;
};

// Atomic because the log callback may run on another thread than the one that resets and prints
// the count.
std::atomic<int> g_full_lines{0};
void count_line(const char* line, int) {
    if (std::strstr(line, "event list is full") != nullptr) ++g_full_lines;
}

// Resident memory in kB. The number is read from offset 6, just past "VmRSS:", and strtol skips
// the blanks before it; 0 means that no such line was found.
long rss_kb() {
    std::ifstream file(kOwnStatus);
    std::string line;
    while (std::getline(file, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

void configure(LineContext& line) {
    support::use_alice_with_pcmu(line);
    line.internal_message_sync = 1;
    line.dtmf.inband_transfer = 1;
    line.dtmf.payload = 101;
    line.ptime = 20;
}

// Answers the calls whose reply was given, on the worker (never from the stand-in's thread, which
// the worker may be waiting for).
class Answerer {
public:
    explicit Answerer(support::StackHarness& harness) : harness_(harness), thread_([this] { loop(); }) {}
    // The flag is set under the mutex so that the loop can't miss it between testing its condition
    // and going to sleep. Calls still queued are handed to the worker before the join returns.
    ~Answerer() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stop_ = true;
        }
        ready_.notify_all();
        thread_.join();
    }
    void push(int call_id) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            calls_.push_back(call_id);
        }
        ready_.notify_all();
    }

private:
    void loop() {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            ready_.wait(hold, [this] { return stop_ || !calls_.empty(); });
            // An empty queue after the wait means stop was requested. With calls left the loop
            // goes on, even after stop.
            if (calls_.empty()) return;
            const int call_id = calls_.front();
            calls_.pop_front();
            hold.unlock();
            harness_.run_on_worker([call_id] {
                ORV_MsgQueueHelper::msgObject msg(SIP_MSG_ANSWER_CALL, call_id, 0, nullptr, 0, nullptr);
                sipua_call_on_answer_msg(msg);
            });
            hold.lock();
        }
    }

    support::StackHarness& harness_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<int> calls_;
    bool stop_ = false;
    // Declared last so that it is initialised last: the loop starts at once and uses the mutex,
    // the condition, the queue and the flag above.
    std::thread thread_;
};

// failed stays -1 when the statistics hold no such column, which tells a missing figure from a run
// with 0 failures.
struct figures_t {
    double failed = -1;
    std::vector<double> ringing, answered;  // ms
};

// sipp's figures of the run: the last statistics line's failed calls, and the response times
// of rtd 1 and 2 (rtt file: date;time;rtd), sorted.
figures_t sipp_figures(const std::string& dir) {
    figures_t figures;
    std::ifstream stats(dir + "/stat.csv");
    std::string header, line, last;
    std::getline(stats, header);
    while (std::getline(stats, line))
        if (!line.empty()) last = line;
    // Names and values are paired by their position in the two rows, and the shorter row ends the
    // search. line serves only as scratch space for the fields here.
    std::vector<std::string> names, values;
    for (std::stringstream in(header); std::getline(in, line, ';');) names.push_back(line);
    for (std::stringstream in(last); std::getline(in, line, ';');) values.push_back(line);
    for (size_t i = 0; i < names.size() && i < values.size(); ++i)
        if (names[i] == "FailedCall(C)") figures.failed = std::atof(values[i].c_str());
    // The shell expands the pattern, so the rest of the file's name need not be known. Without a
    // match the output is empty and both lists stay empty.
    const std::string command = "cat " + dir + "/*_rtt.csv 2>/dev/null";
    if (FILE* rtt = popen(command.c_str(), "r")) {
        char row[256];
        while (std::fgets(row, sizeof row, rtt) != nullptr) {
            double date = 0, time = 0;
            char rtd[32] = {};
            // A row that doesn't start with two numbers, such as a heading, is skipped. The width
            // 31 leaves room for the terminator in rtd. A row ending in "12.5;1" adds 12.5 to
            // ringing; any other rtd than 1 goes to answered.
            if (std::sscanf(row, "%lf;%lf;%31[^;\n]", &date, &time, rtd) != 3) continue;
            (std::strcmp(rtd, "1") == 0 ? figures.ringing : figures.answered).push_back(time);
        }
        pclose(rtt);
    }
    // at() and percentiles() pick by index and need ascending order: of 20 figures, p50 is the one
    // at index 10.
    std::sort(figures.ringing.begin(), figures.ringing.end());
    std::sort(figures.answered.begin(), figures.answered.end());
    return figures;
}

void run(const run_t& run, benchmark::State& state) {
    support::PhoneRoot root;
    support::QueueStub app(root, "app_ziRazod");
    support::StackHarness::Options options;
    options.account_index = 1;
    options.configure_line = configure;
    support::StackHarness harness(options);
    if (harness.port() <= 0) {
        state.SkipWithError("the worker does not listen");
        return;
    }
    harness.set_policy(ECORE_CALL_INVITE, [](ecore_event_t* event) {
        ecore_lock();
        sipua_call_on_invite(event);
        ecore_unlock();
    });
    harness.set_policy(ECORE_CALL_ACK, [](ecore_event_t* event) {
        ecore_lock();
        sipua_call_on_ack(event);
        ecore_unlock();
    });
    // Declared after the harness, so it is destroyed first and its thread is joined while the
    // harness it refers to still exists.
    Answerer answerer(harness);
    const int delay = run.reply_delay_ms;
    app.answer(PHONE_MSG_CALL_INCOME, [&answerer, delay](const support::QueueMessage& message, int) -> LRESULT {
        // The sleep comes before the push, so the delay holds back the answer as well as the
        // reply.
        if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        answerer.push(static_cast<int>(message.wparam));
        return 1;
    });

    const std::string dir = root.path("/run/load");
    // The command below begins with a cd into this directory, which must exist by then or sipp is
    // not started.
    root.write("/run/load/.keep", "");
    const long rss_before = rss_kb();
    g_full_lines = 0;
    // The total number of calls ends the run: 20 calls/s for 60 s stop after 1200. The timeout of
    // 30 s beyond the planned time, here 90 s, bounds a run whose calls don't finish.
    const std::string command = "cd " + dir + " && " + support::sipp_program() + " 127.0.0.1:" +
                                std::to_string(harness.port()) + " -sf " + CALL_LOAD_SCENARIO + " -i 127.0.0.1 -r " +
                                std::to_string(run.rate) + " -m " + std::to_string(run.rate * run.seconds) +
                                " -l 2000 -timeout " + std::to_string(run.seconds + 30) +
                                "s -trace_stat -stf stat.csv -trace_rtt -rtt_freq 1 -nostdin > sipp.out 2>&1";
    // Blocks until the shell and sipp are done, so the result files are complete when they are
    // read. The wait status is decoded for printing, with -1 for an end other than a normal exit.
    const int status = std::system(command.c_str());
    std::printf("== %d calls/s for %d s, reply after %d ms (sipp exit %d)\n", run.rate, run.seconds, delay,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    const figures_t figures = sipp_figures(dir);
    const long rss_after = rss_kb();
    std::printf("failed calls: %.0f\nINVITE->180: %s\nINVITE->200: %s\n", figures.failed,
                percentiles(figures.ringing).c_str(), percentiles(figures.answered).c_str());
    std::printf("event list full lines: %d\nRSS: %ld kB before, %ld kB after\n", g_full_lines.load(), rss_before,
                rss_after);
    std::fflush(stdout);
    // The counters repeat the printed figures for the benchmark's own report; -1 stands for a
    // figure that sipp did not deliver.
    state.counters["failed_calls"] = figures.failed;
    state.counters["ringing_p50_ms"] = at(figures.ringing, 0.5);
    state.counters["ringing_p99_ms"] = at(figures.ringing, 0.99);
    state.counters["answered_p50_ms"] = at(figures.answered, 0.5);
    state.counters["answered_p99_ms"] = at(figures.answered, 0.99);
    state.counters["event_list_full"] = g_full_lines.load();
    state.counters["rss_before_kb"] = static_cast<double>(rss_before);
    state.counters["rss_after_kb"] = static_cast<double>(rss_after);
}

void BM_IncomingCalls(benchmark::State& state, run_t load) {
    if (!support::sipp_available()) {
        state.SkipWithError("sipp is not installed");
        return;
    }
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        run(load, state);
        // The time reported is the wall time of the whole run, including the setup and teardown of
        // the harness, not a call's latency.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
}

}  // namespace

int main(int argc, char** argv) {
    ecore_context_key_create();
    slog_init("SIP", 0, count_line);
    slog_set_level(SLOG_MODULE_ANY, SLOG_LEVEL_ERROR);
    std::vector<run_t> runs;
    // Looked up before benchmark::Initialize, which removes the flags it recognises from argv.
    if (load_run::brief_run(argc, argv)) {
        runs.push_back({10, 2, 0});
    } else {
        // Six runs: the three rates replying at once, then the same three after 200 ms.
        for (int delay : {0, 200})
            for (int rate : {10, 20, 50}) runs.push_back({rate, 60, delay});
    }
    for (const run_t& each : runs) {
        const std::string name = "BM_IncomingCalls/rate:" + std::to_string(each.rate) + "/seconds:" +
                                 std::to_string(each.seconds) + "/reply_after_ms:" + std::to_string(each.reply_delay_ms);
        // The fixed single iteration keeps the library from repeating a run of a minute to reach
        // its minimal time.
        benchmark::RegisterBenchmark(name.c_str(), BM_IncomingCalls, each)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
