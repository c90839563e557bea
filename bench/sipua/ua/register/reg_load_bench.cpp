// Registration load: 16 accounts of the sipua program, each on its own listening port, register
// with one sipp registrar that challenges every REGISTER once (qop=auth) and grants the second.
// Figures: the time from the program's start until every account is LS_REGISTERED (manual
// time, one run: the workers start 300 ms apart, so it is dominated by that pacing), the time
// from the first to the last LS_REGISTERED, the mean time of an account from LS_REGISTERING to
// LS_REGISTERED, and the REGISTERs the registrar received (two per account expected). The
// program runs itself again inside netns-run, which gives the phone its eth0 address; without
// root it prints why it did nothing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "reg_peer.h"
#include "support/env.h"
#include "support/sipp.h"
#include "support/wait.h"

namespace {

using reg_peer::milliseconds;
using std::chrono::duration;
using std::chrono::steady_clock;

constexpr int kAccounts = 16;
const char kPassword[] = "load-test-password";

void BM_RegisterAccounts(benchmark::State& state) {
    if (!support::sipp_available()) {
        state.SkipWithError("sipp is not installed");
        return;
    }
    for (auto _ : state) {
        support::PhoneRoot root;
        support::SippServer::Options options = reg_peer::sipp_registrar("uas_register_once.xml");
        options.calls = kAccounts;
        options.globals = {{"user", "alice"}, {"password", kPassword}, {"expires", "3600"}};
        support::SippServer registrar(root, options);
        std::vector<reg_peer::Account> accounts;
        for (int index = 0; index < kAccounts; ++index) {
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
        std::vector<steady_clock::time_point> registering_at(kAccounts), registered_at(kAccounts);
        int registered = 0;
        const auto seen = [&phone](int index, LPARAM line_state, steady_clock::time_point& at) {
            if (at != steady_clock::time_point() || !phone.wait_line_state(index, line_state, milliseconds(0)))
                return false;
            at = steady_clock::now();
            return true;
        };
        support::wait_until(
            [&] {
                for (int index = 0; index < kAccounts; ++index) {
                    seen(index, reg_peer::kRegistering, registering_at[index]);
                    if (seen(index, reg_peer::kRegistered, registered_at[index])) ++registered;
                }
                return registered == kAccounts;
            },
            milliseconds(60000), milliseconds(5));
        const auto ended = steady_clock::now();
        if (registered != kAccounts) {
            state.SkipWithError("not every account registered within 60 s");
            return;
        }
        registrar.wait(milliseconds(2000));
        const support::SippResult served = registrar.stop();
        const auto [first, last] = std::minmax_element(registered_at.begin(), registered_at.end());
        state.SetIterationTime(duration<double>(ended - started).count());
        state.counters["accounts"] = kAccounts;
        state.counters["registers"] = static_cast<double>(support::sipp_received(served.messages, "REGISTER "));
        state.counters["registers_per_account"] = state.counters["registers"] / kAccounts;
        state.counters["first_to_last_s"] = duration<double>(*last - *first).count();
        double registering_s = 0;
        for (int index = 0; index < kAccounts; ++index)
            registering_s += duration<double>(registered_at[index] - registering_at[index]).count();
        state.counters["registering_to_registered_ms"] = 1000 * registering_s / kAccounts;
    }
}
BENCHMARK(BM_RegisterAccounts)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
