// Load run of whole calls: sipp calls the phone through kamailio, one call after another, and the
// phone (sipua and guiapp's call logic) answers each by itself (intercom auto answer, 300 ms);
// the caller ends each call at once. Printed, never asserted: the INVITE -> 180 and INVITE -> 200
// times off sipp's trace (percentiles), the calls that got no 200, and the resident memory of
// sipua and guiapp before the calls and after each tenth of them, with the rise per call over the
// second half. 1,000 calls; with a minimal time below 1 s (the test tree's
// brief run) 5. The program runs itself again inside netns-run, which gives the phone its eth0
// address; without root it prints why it did nothing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "CallScenario.h"
#include "load_run.h"
#include "support/env.h"

namespace {

using std::chrono::duration;
using std::chrono::steady_clock;

int g_calls = 1000;
constexpr int kSteps = 10;

// The programs' resident memory after a number of calls.
struct MemoryMark {
    int calls;
    long sipua_kb, guiapp_kb;
};
// The host's process table: the programs' memory is the host's figure, not one of the root.
constexpr char kProcDir[] = "/proc/";

// VmRSS of the process in kB; -1 when it cannot be read.
long resident_kb(pid_t pid) {
    std::ifstream status(std::string(kProcDir) + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// One call as sipp's trace shows it (seconds of the day).
struct CallTimes {
    double invite = -1, ringing = -1, answered = -1;
};

std::map<std::string, CallTimes> call_times(const std::string& trace) {
    std::map<std::string, CallTimes> calls;
    for (const call_peer::TracedMessage& message : call_peer::read_trace(trace)) {
        CallTimes& call = calls[message.header("Call-ID")];
        if (!message.received && message.is_request("INVITE") && call.invite < 0) call.invite = message.at;
        if (message.received && message.is_response(180) && call.ringing < 0) call.ringing = message.at;
        if (message.received && message.is_response(200) && message.header("CSeq").find("INVITE") != std::string::npos &&
            call.answered < 0)
            call.answered = message.at;
    }
    return calls;
}

void BM_AutoAnsweredCalls(benchmark::State& state) {
    for (auto _ : state) {
        if (!support::sipp_available() || !support::KamailioRegistrar::available()) {
            state.SkipWithError("sipp or kamailio is not installed");
            return;
        }
        call_peer::CallPhone phone(call_peer::settings({{"IntercomAllowance", "1"}, {"SaveCallLogSwitch", "1"}}));
        const long sipua_before = resident_kb(phone.sipua_pid());
        const long guiapp_before = resident_kb(phone.guiapp_pid());

        // The calls in kSteps runs of sipp, the memory read after each: a plateau after the first
        // runs is the programs' warm-up, a steady rise a cost per call.
        const int steps = std::min(kSteps, g_calls);
        std::string trace;
        int exit_code = 0;
        std::vector<MemoryMark> marks = {{0, sipua_before, guiapp_before}};
        double elapsed = 0;
        for (int step = 0; step < steps; ++step) {
            support::SippOptions run;
            run.scenario = CALL_LOAD_SCENARIO;
            run.local_address = call_peer::kCallerAddress;
            run.remote_address = call_peer::kProxyAddress;
            run.remote_port = call_peer::kProxyPort;
            run.user = call_peer::kPhoneUser;
            run.calls = g_calls * (step + 1) / steps - g_calls * step / steps;
            run.limit = 1;  // one call after another
            run.rate = 100;
            run.timeout = std::chrono::seconds(30 + run.calls);
            const auto started = steady_clock::now();
            const support::SippResult result = support::run_sipp(phone.root(), run);
            elapsed += duration<double>(steady_clock::now() - started).count();
            trace += result.messages;
            if (exit_code == 0) exit_code = result.exit_code;
            marks.push_back({g_calls * (step + 1) / steps, resident_kb(phone.sipua_pid()), resident_kb(phone.guiapp_pid())});
        }
        const long sipua_after = marks.back().sipua_kb;
        const long guiapp_after = marks.back().guiapp_kb;

        std::vector<double> ringing, answered;
        size_t failed = 0;
        for (const auto& [id, call] : call_times(trace)) {
            if (call.invite < 0) continue;
            if (call.ringing >= 0) ringing.push_back((call.ringing - call.invite) * 1000);
            if (call.answered >= 0)
                answered.push_back((call.answered - call.invite) * 1000);
            else
                ++failed;
        }
        std::sort(ringing.begin(), ringing.end());
        std::sort(answered.begin(), answered.end());
        failed += static_cast<size_t>(g_calls) - std::min(static_cast<size_t>(g_calls), ringing.size() + failed);
        std::printf("== %d calls one after another from sipp through kamailio, auto-answered (sipp exit %d)\n", g_calls,
                    exit_code);
        std::printf("INVITE->180: %s\n", load_run::percentiles(ringing).c_str());
        std::printf("INVITE->200: %s\n", load_run::percentiles(answered).c_str());
        std::printf("calls without 200: %zu\n", failed);
        std::printf("resident memory: sipua %ld -> %ld kB, guiapp %ld -> %ld kB\n", sipua_before, sipua_after,
                    guiapp_before, guiapp_after);
        for (const MemoryMark& mark : marks)
            std::printf("  after %4d calls: sipua %ld kB, guiapp %ld kB\n", mark.calls, mark.sipua_kb, mark.guiapp_kb);
        // The rise over the second half of the calls, past the warm-up.
        const MemoryMark& half = marks[marks.size() / 2];
        const int later_calls = marks.back().calls - half.calls;
        if (later_calls > 0)
            std::printf("second half: sipua %+.2f kB, guiapp %+.2f kB per call\n",
                        static_cast<double>(sipua_after - half.sipua_kb) / later_calls,
                        static_cast<double>(guiapp_after - half.guiapp_kb) / later_calls);
        std::fflush(stdout);
        state.SetIterationTime(elapsed);
        state.counters["calls"] = g_calls;
        state.counters["ringing_p50_ms"] = load_run::at(ringing, 0.5);
        state.counters["ringing_p99_ms"] = load_run::at(ringing, 0.99);
        state.counters["answer_p50_ms"] = load_run::at(answered, 0.5);
        state.counters["answer_p99_ms"] = load_run::at(answered, 0.99);
        state.counters["failed_calls"] = static_cast<double>(failed);
        state.counters["sipua_rss_growth_kb"] = static_cast<double>(sipua_after - sipua_before);
        state.counters["guiapp_rss_growth_kb"] = static_cast<double>(guiapp_after - guiapp_before);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!support::in_test_namespace()) {
        if (geteuid() != 0) {
            std::printf("bench_talk_call_load: needs root for its network namespace, nothing measured\n");
            return 0;
        }
        std::vector<char*> args = {const_cast<char*>(PHONE_NETNS_RUN)};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(PHONE_NETNS_RUN, args.data());
        std::perror("bench_talk_call_load: netns-run");
        return 1;
    }
    if (load_run::brief_run(argc, argv)) g_calls = 5;
    const std::string name = "BM_AutoAnsweredCalls/calls:" + std::to_string(g_calls);
    benchmark::RegisterBenchmark(name.c_str(), BM_AutoAnsweredCalls)->Iterations(1)->UseManualTime()->Unit(
        benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
