// Load of outgoing calls from the sipua program: a registered account places 10 calls/s to a sipp
// UAS on eth0's address (180, then 200 with the answer), and the phone application's stand-in hangs
// each up once it is established, so the calls follow each other. Printed, never asserted: the
// setup latency (from the posted SIP_MSG_CALL_INVITE to PHONE_MSG_CALL_ESTABLISHED at the stand-in)
// as percentiles, the calls failed or never established, the "event list is full" lines of the
// program's log, the call records left in the program right after the run and once the stack may
// have released them (each call's id is hung up again: "cth call no found" means its record is
// gone), and the program's resident memory after the first call, every 100 calls and at the end.
// The full run places 1,000 calls (100 s); with a minimal time below 1 s (the test tree's brief
// run) 20. The program runs itself again inside netns-run, which gives the phone its eth0 address;
// without root it prints why it did nothing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "load_run.h"
#include "support/env.h"
#include "support/phone_root.h"
#include "support/queue_stub.h"
#include "support/sipp.h"
#include "support/sipua_peer.h"
#include "support/wait.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

namespace sip_peer = support::sip_peer;
using std::chrono::duration;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr MSGID kGetWorkStatus = 0x30007;     // the phone application answers 1 once it is up
constexpr MSGID kLineStateChange = 0x10006;   // lParam 2: registered
constexpr LPARAM kRegistered = 2;
constexpr int kFirstCallId = 1001;
constexpr int kRate = 10;                      // calls per second
// The stack drops a call's dialog once its BYE transaction has ended (T4, 5 s, after the 200) and
// the call 10 s after its INVITE transaction completed.
constexpr milliseconds kReleaseWait(15000);

// The account's one codec.
constexpr char kPcmu[] = "[Audio0]\nenable=1\nPayloadType=PCMU\nrtpmap=0\npriority=1\nrate=8000\n";

int g_seconds = 100;

// Kernel process information of the program, not a path of the phone's file tree.
constexpr char kProcesses[] = "/proc/";

double rss_mb(pid_t pid) {
    std::ifstream status(kProcesses + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The calls as the phone application's stand-in sees them.
class Calls {
public:
    void posted(int call_id) {
        std::lock_guard<std::mutex> hold(mutex_);
        posted_at_[call_id] = steady_clock::now();
    }
    // Established: the setup time is taken; true the first time for the call.
    bool established(int call_id) {
        const auto now = steady_clock::now();
        std::lock_guard<std::mutex> hold(mutex_);
        const auto found = posted_at_.find(call_id);
        if (found == posted_at_.end() || setup_ms_.count(call_id) != 0) return false;
        setup_ms_[call_id] = duration<double, std::milli>(now - found->second).count();
        return true;
    }
    void failed(int call_id) {
        std::lock_guard<std::mutex> hold(mutex_);
        failed_.push_back(call_id);
    }
    std::vector<double> setup_ms() const {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<double> figures;
        for (const auto& [id, ms] : setup_ms_) figures.push_back(ms);
        std::sort(figures.begin(), figures.end());
        return figures;
    }
    size_t failed_count() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return failed_.size();
    }
    size_t ended() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return setup_ms_.size() + failed_.size();
    }

private:
    mutable std::mutex mutex_;
    std::map<int, steady_clock::time_point> posted_at_;
    std::map<int, double> setup_ms_;
    std::vector<int> failed_;
};

// Hangs up every call id once more and counts the records that were still there: the worker logs
// "cth call no found" for each id without one. The query of the line state behind the hang-ups
// tells when the worker has taken them all.
size_t records_left(const sip_peer::SipuaProgram& program, const support::QueueStub& app, int calls) {
    const size_t gone_before = occurrences(program.output(), "cth call no found");
    const int queries = app.count(kLineStateChange);
    for (int id = kFirstCallId; id < kFirstCallId + calls; ++id) program.post(0, SIP_MSG_CALL_HANGUP, id, 0);
    program.post(0, SIP_MSG_QUERY_LINE_STATE, 0, 0);
    support::wait_until([&] { return app.count(kLineStateChange) > queries; }, milliseconds(10000));
    std::this_thread::sleep_for(milliseconds(300));  // the log lines come through a pipe
    const size_t gone = occurrences(program.output(), "cth call no found") - gone_before;
    return static_cast<size_t>(calls) - std::min(gone, static_cast<size_t>(calls));
}

void BM_OutgoingCalls(benchmark::State& state) {
    if (!support::sipp_available()) {
        state.SkipWithError("sipp is not installed");
        return;
    }
    const int calls = kRate * g_seconds;
    for (auto _ : state) {
        support::PhoneRoot root;
        support::SippServer registrar(root, sip_peer::sipp_registrar("uas_register_grant_all.xml"));
        support::SippServer::Options uas_options;
        uas_options.scenario = OUTGOING_LOAD_SCENARIO;
        uas_options.address = sip_peer::kLocalAddress;
        uas_options.calls = calls;
        uas_options.timeout = std::chrono::seconds(g_seconds + 60);
        support::SippServer uas(root, uas_options);
        sip_peer::Account account = sip_peer::account_at(registrar.port(), "unused");
        account.expires = 3600;
        account.sections = kPcmu;

        Calls seen;
        support::QueueStub app(root, "app_ziRazod");
        app.answer(kGetWorkStatus, 1);
        sip_peer::SipuaProgram program(root, {account});
        app.answer(PHONE_MSG_CALL_ESTABLISHED, [&](const support::QueueMessage& message, int) -> LRESULT {
            const int id = static_cast<int>(message.wparam);
            if (seen.established(id)) program.post(0, SIP_MSG_CALL_HANGUP, id, 0);
            return 0;
        });
        app.answer(PHONE_MSG_CALL_FAIL, [&](const support::QueueMessage& message, int) -> LRESULT {
            seen.failed(static_cast<int>(message.wparam));
            return 0;
        });
        program.start();
        if (!app.wait_for(kLineStateChange, support::with_params(0, kRegistered), milliseconds(20000))) {
            state.SkipWithError("the account did not register");
            return;
        }

        const std::string target = "sip:bob@" + std::string(sip_peer::kLocalAddress) + ":" + std::to_string(uas.port());
        const pid_t pid = program.pid();
        const double rss_idle = rss_mb(pid);
        double rss_first = 0;
        std::vector<double> rss_every_100;
        const auto started = steady_clock::now();
        for (int n = 0; n < calls; ++n) {
            std::this_thread::sleep_until(started + milliseconds(1000 * n / kRate));
            if (n == 1) rss_first = rss_mb(pid);  // the first call is over by now
            if (n > 0 && n % 100 == 0) rss_every_100.push_back(rss_mb(pid));
            seen.posted(kFirstCallId + n);
            program.post(0, SIP_MSG_CALL_INVITE, kFirstCallId + n, 0, target);
        }
        support::wait_until([&] { return seen.ended() >= static_cast<size_t>(calls); }, milliseconds(10000));
        const bool uas_done = uas.wait(milliseconds(10000));
        const auto ended = steady_clock::now();
        const std::string during = program.output();
        const size_t left_at_end = records_left(program, app, calls);
        std::this_thread::sleep_for(kReleaseWait);
        const size_t left_later = records_left(program, app, calls);
        const double rss_end = rss_mb(pid);
        const support::SippResult served = uas.stop();

        const std::vector<double> setup = seen.setup_ms();
        const size_t failed = seen.failed_count();
        const size_t never = static_cast<size_t>(calls) - std::min(seen.ended(), static_cast<size_t>(calls));
        const size_t full_lines = occurrences(during, "event list is full");
        std::printf("== %d calls/s for %d s from the sipua program to a sipp UAS (sipp %s, exit %d)\n", kRate,
                    g_seconds, uas_done ? "ended" : "still running", served.exit_code);
        std::printf("setup INVITE posted->established: %s\n", load_run::percentiles(setup).c_str());
        std::printf("failed calls: %zu, never established nor failed: %zu\n", failed, never);
        std::printf("event list full lines: %zu\n", full_lines);
        std::printf("call records left: %zu right after the run, %zu after %lld s more\n", left_at_end, left_later,
                    static_cast<long long>(kReleaseWait.count() / 1000));
        std::string curve;
        for (size_t i = 0; i < rss_every_100.size(); ++i) {
            char figure[32];
            std::snprintf(figure, sizeof figure, "%s%zu: %.2f", i == 0 ? "" : ", ", (i + 1) * 100, rss_every_100[i]);
            curve += figure;
        }
        std::printf("sipua RSS: %.2f MB registered, %.2f MB after the first call, %.2f MB after %d calls "
                    "(%+.2f MB)\n",
                    rss_idle, rss_first, rss_end, calls, rss_end - rss_first);
        if (!curve.empty()) std::printf("sipua RSS by calls placed (MB): %s\n", curve.c_str());
        std::fflush(stdout);
        state.SetIterationTime(duration<double>(ended - started).count());
        state.counters["calls"] = calls;
        state.counters["setup_p50_ms"] = load_run::at(setup, 0.5);
        state.counters["setup_p90_ms"] = load_run::at(setup, 0.9);
        state.counters["setup_p99_ms"] = load_run::at(setup, 0.99);
        state.counters["failed_calls"] = static_cast<double>(failed);
        state.counters["never_ended"] = static_cast<double>(never);
        state.counters["event_list_full"] = static_cast<double>(full_lines);
        state.counters["records_left"] = static_cast<double>(left_at_end);
        state.counters["records_left_later"] = static_cast<double>(left_later);
        state.counters["rss_first_call_mb"] = rss_first;
        state.counters["rss_end_mb"] = rss_end;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!support::in_test_namespace()) {
        if (geteuid() != 0) {
            std::printf("bench_sipua_call_out_load: needs root for its network namespace, nothing measured\n");
            return 0;
        }
        std::vector<char*> args = {const_cast<char*>(PHONE_NETNS_RUN)};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(PHONE_NETNS_RUN, args.data());
        std::perror("bench_sipua_call_out_load: netns-run");
        return 1;
    }
    if (load_run::brief_run(argc, argv)) g_seconds = 2;
    const std::string name = "BM_OutgoingCalls/rate:" + std::to_string(kRate) + "/seconds:" + std::to_string(g_seconds);
    benchmark::RegisterBenchmark(name.c_str(), BM_OutgoingCalls)->Iterations(1)->UseManualTime()->Unit(
        benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
