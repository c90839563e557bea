// Registration load: 1 and 16 accounts of the sipua program, each on its own listening port,
// register with one sipp registrar that challenges every REGISTER once (qop=auth) and grants the
// second. Figures: the time from the program's start until every account is LS_REGISTERED (manual
// time, one run: the workers start 300 ms apart, so it is dominated by that pacing), the time
// from the first to the last LS_REGISTERED, the mean time of an account from LS_REGISTERING to
// LS_REGISTERED, the REGISTERs the registrar received (two per account expected), the time from
// each 401 the registrar sent to the REGISTER with credentials it received (sipp's message
// trace, mean and largest), and the program's memory once every account is registered (VmRSS,
// VmHWM and the address space VmSize, in KB, with its thread count). The program runs itself
// again inside netns-run, which gives the phone its eth0 address; without root it prints why it
// did nothing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "reg_peer.h"
#include "support/env.h"
#include "support/sipp.h"
#include "support/wait.h"

namespace {

using reg_peer::milliseconds;
using std::chrono::duration;
using std::chrono::steady_clock;

const char kPassword[] = "load-test-password";

// Kernel process information of the program, not a path of the phone's file tree.
constexpr char kProcesses[] = "/proc/";

// The "Name:   value kB" fields of /proc/<pid>/status, by name.
std::map<std::string, double> process_status(pid_t pid) {
    std::map<std::string, double> fields;
    std::ifstream status(kProcesses + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        fields[line.substr(0, colon)] = std::strtod(line.c_str() + colon + 1, nullptr);
    }
    return fields;
}

struct ChallengeDelays {
    double mean_ms = 0;
    double max_ms = 0;
    int count = 0;
};

// From each 401 sipp sent to the next REGISTER of the same Call-ID it received, read off the
// time stamps of its message trace ("----- 2026-12-27 12:26:32.263134" above each message).
ChallengeDelays challenge_delays(const std::string& trace) {
    const std::string separator = "----------------------------------------------- ";
    std::map<std::string, double> challenged_at;
    ChallengeDelays delays;
    double total = 0;
    for (size_t at = trace.find(separator); at != std::string::npos;) {
        const size_t next = trace.find(separator, at + separator.size());
        const std::string block = trace.substr(at, next == std::string::npos ? std::string::npos : next - at);
        at = next;
        int hours = 0, minutes = 0;
        double seconds = 0;
        if (std::sscanf(block.c_str() + separator.size(), "%*d-%*d-%*d %d:%d:%lf", &hours, &minutes, &seconds) != 3)
            continue;
        const double ms = 1000 * (3600.0 * hours + 60.0 * minutes + seconds);
        const size_t call_id = block.find("\nCall-ID: ");
        if (call_id == std::string::npos) continue;
        const std::string id = block.substr(call_id + 10, block.find('\n', call_id + 10) - call_id - 10);
        if (block.find("sent") != std::string::npos && block.find("\nSIP/2.0 401 ") != std::string::npos) {
            challenged_at[id] = ms;
        } else if (block.find("received") != std::string::npos && block.find("\nREGISTER ") != std::string::npos &&
                   challenged_at.count(id) != 0) {
            const double delay = ms - challenged_at[id];
            challenged_at.erase(id);
            total += delay;
            delays.max_ms = std::max(delays.max_ms, delay);
            ++delays.count;
        }
    }
    if (delays.count > 0) delays.mean_ms = total / delays.count;
    return delays;
}

void BM_RegisterAccounts(benchmark::State& state) {
    if (!support::sipp_available()) {
        state.SkipWithError("sipp is not installed");
        return;
    }
    const int accounts_count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        support::PhoneRoot root;
        support::SippServer::Options options = reg_peer::sipp_registrar("uas_register_once.xml");
        options.calls = accounts_count;
        options.globals = {{"user", "alice"}, {"password", kPassword}, {"expires", "3600"}};
        support::SippServer registrar(root, options);
        std::vector<reg_peer::Account> accounts;
        for (int index = 0; index < accounts_count; ++index) {
            reg_peer::Account account = reg_peer::account_at(registrar.port(), kPassword);
            account.index = index;
            account.expires = 3600;
            account.listen_port = 5060 + 2 * index;
            accounts.push_back(account);
        }
        reg_peer::Phone phone(root, accounts);

        const auto started = steady_clock::now();
        phone.start();
        // When the broadcasts were seen, polled every 5 ms.
        std::vector<steady_clock::time_point> registering_at(accounts_count), registered_at(accounts_count);
        int registered = 0;
        const auto seen = [&phone](int index, LPARAM line_state, steady_clock::time_point& at) {
            if (at != steady_clock::time_point() || !phone.wait_line_state(index, line_state, milliseconds(0)))
                return false;
            at = steady_clock::now();
            return true;
        };
        support::wait_until(
            [&] {
                for (int index = 0; index < accounts_count; ++index) {
                    seen(index, reg_peer::kRegistering, registering_at[index]);
                    if (seen(index, reg_peer::kRegistered, registered_at[index])) ++registered;
                }
                return registered == accounts_count;
            },
            milliseconds(60000), milliseconds(5));
        const auto ended = steady_clock::now();
        if (registered != accounts_count) {
            state.SkipWithError("not every account registered within 60 s");
            return;
        }
        const std::map<std::string, double> memory = process_status(phone.pid());
        registrar.wait(milliseconds(2000));
        const support::SippResult served = registrar.stop();
        const auto [first, last] = std::minmax_element(registered_at.begin(), registered_at.end());
        state.SetIterationTime(duration<double>(ended - started).count());
        state.counters["accounts"] = accounts_count;
        state.counters["registers"] = static_cast<double>(support::sipp_received(served.messages, "REGISTER "));
        state.counters["registers_per_account"] = state.counters["registers"] / accounts_count;
        state.counters["first_to_last_s"] = duration<double>(*last - *first).count();
        double registering_s = 0;
        for (int index = 0; index < accounts_count; ++index)
            registering_s += duration<double>(registered_at[index] - registering_at[index]).count();
        state.counters["registering_to_registered_ms"] = 1000 * registering_s / accounts_count;
        const ChallengeDelays delays = challenge_delays(served.messages);
        state.counters["401_to_resend_ms"] = delays.mean_ms;
        state.counters["401_to_resend_max_ms"] = delays.max_ms;
        for (const char* field : {"VmRSS", "VmHWM", "VmSize", "Threads"})
            state.counters[field] = memory.count(field) != 0 ? memory.at(field) : -1;
    }
}
BENCHMARK(BM_RegisterAccounts)->Arg(1)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!support::in_test_namespace()) {
        if (geteuid() != 0) {
            std::printf("bench_sipua_reg: needs root for its network namespace, nothing measured\n");
            return 0;
        }
        std::vector<char*> args = {const_cast<char*>(PHONE_NETNS_RUN)};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(PHONE_NETNS_RUN, args.data());
        std::perror("bench_sipua_reg: netns-run");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
