// Floods of strangers against a registered sipua program: the account registers (expiry 30 s, so
// it refreshes during the run) at kamailio, which also routes calls to it; one stranger sends
// OPTIONS at 200/s, another 500 INVITEs it never ends (the phone application lets each ring),
// and meanwhile 20 calls come through kamailio, each to ring and be cancelled. Printed, never
// asserted: the calls through the registrar that rang, the strangers' requests answered and
// refused with 503, whether the registration held (line states and kamailio's binding), and the
// program's resident memory when idle, at its peak and after the run. The full run floods for
// 30 s; with a minimal time below 1 s (the test tree's brief run) for 8 s. The program runs itself
// again inside netns-run, which gives the phone its eth0 address; without root it prints why it
// did nothing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "load_run.h"
#include "support/env.h"
#include "support/kamailio_registrar.h"
#include "support/phone_root.h"
#include "support/ports.h"
#include "support/queue_stub.h"
#include "support/sipp.h"
#include "support/sipua_peer.h"
#include "support/wait.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

namespace sip_peer = support::sip_peer;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr MSGID kGetWorkStatus = 0x30007;    // the phone application answers 1 once it is up
constexpr MSGID kLineStateChange = 0x10006;  // lParam 2: registered
constexpr LPARAM kRegistered = 2;
constexpr int kPhonePort = 5060;
constexpr const char* kOptionsStranger = "127.0.0.2";
constexpr const char* kInviteStranger = "127.0.0.3";
constexpr int kOptionsRate = 200;
constexpr int kStrangerInvites = 500;
constexpr int kRegistrarCalls = 20;

// Written once by main before the benchmark is registered. It sets the number of OPTIONS (200/s
// for 30 s makes 6000, for 8 s 1600), the sipp timeouts and the rate of the registrar's calls.
int g_flood_seconds = 30;

// Kernel process information of the program, not a path of the phone's file tree.
constexpr char kProcesses[] = "/proc/";

// Reads the resident size from the kernel's status text: the number starts after the six
// characters of "VmRSS:", strtod stops at the unit, and kB divided by 1024 gives MB, so 51200 kB
// becomes 50.
double rss_mb(pid_t pid) {
    std::ifstream status(kProcesses + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    // Reached when the process is gone or its status has no VmRSS line; the ratio printed at the
    // end guards against an idle value of 0.
    return 0;
}

std::string scenario(const char* name) { return std::string(PHONE_PEER_SCENARIOS) + "/" + name; }

support::SippOptions stranger(const char* name, const char* from, int calls, int rate, int seconds_limit) {
    support::SippOptions run;
    run.scenario = scenario(name);
    run.local_address = from;
    run.remote_address = sip_peer::kLocalAddress;
    run.remote_port = kPhonePort;
    run.calls = calls;
    run.rate = rate;
    // The limit of open calls equals their total, so calls that never finish do not hold back new
    // ones: all 500 INVITEs can be pending at once.
    run.limit = calls;
    run.timeout = std::chrono::seconds(seconds_limit);
    return run;
}

// One iteration is a whole scenario: start the registrar, the application stub and the program,
// wait for registration, measure idle memory, run both floods on threads while this thread places
// the registrar's calls, then join everything and evaluate the traces. The results are in the
// counters and the printed text, not in the iteration time.
void BM_StrangersFloodWhileTheRegistrarCalls(benchmark::State& state) {
    if (!support::sipp_available() || !support::KamailioRegistrar::available()) {
        state.SkipWithError("sipp or kamailio is not installed");
        return;
    }
    for (auto _ : state) {
        // Declared first and so destroyed last: the registrar, the stub and the program are all
        // built on this root and go before it.
        support::PhoneRoot root;
        support::KamailioRegistrar::Options options;
        options.address = sip_peer::kLocalAddress;
        options.port = support::pick_free_port(sip_peer::kLocalAddress);  // the phone listens on 5060
        options.config = std::string(PHONE_PEER_KAMAILIO) + "/call_proxy.cfg";
        support::KamailioRegistrar registrar(root, options);
        // Port, user and password come from the running registrar, so the account always matches
        // what kamailio was set up with.
        sip_peer::Account account = sip_peer::account_at(registrar.port(), registrar.account().password);
        account.user = registrar.account().user;
        account.expires = 30;
        account.listen_port = kPhonePort;
        account.sections = sip_peer::kPcmuSection;

        // Both answers are in place before the program starts, so that its first question to the
        // application already finds one.
        support::QueueStub app(root, "app_ziRazod");
        app.answer(kGetWorkStatus, 1);
        app.answer(PHONE_MSG_CALL_INCOME, 1);  // every call rings
        sip_peer::SipuaProgram program(root, {account});
        program.start();
        // Without a registration within 20 s no flood is started, since the figures would say
        // nothing about a registered phone.
        if (!app.wait_for(kLineStateChange, support::with_params(0, kRegistered), milliseconds(20000))) {
            state.SkipWithError("the account did not register");
            return;
        }
        // Gives the program a second to settle after registering, so that the idle figure is not
        // taken in the middle of start-up work.
        std::this_thread::sleep_for(milliseconds(1000));
        const pid_t pid = program.pid();
        const double idle = rss_mb(pid);

        // Shared with the sampler, which captures by reference; it must be joined before these
        // variables go out of scope.
        std::atomic<bool> running{true};
        std::atomic<double> peak{idle};
        std::thread sampler([&] {
            while (running.load()) {
                // The separate load and store lose no update because this thread is the sole
                // writer of peak once it runs.
                peak = std::max(peak.load(), rss_mb(pid));
                // Peaks shorter than the 200 ms between samples can be missed.
                std::this_thread::sleep_for(milliseconds(200));
            }
        });
        // Each result has one writer, the two floods their own threads and calls this thread; the
        // flood results are read after the joins.
        support::SippResult options_flood, invite_flood, calls;
        std::thread options_thread([&] {
            options_flood = support::run_sipp(root, stranger("uac_options_flood.xml", kOptionsStranger,
                                                             kOptionsRate * g_flood_seconds, kOptionsRate,
                                                             g_flood_seconds + 30));
        });
        // At 100/s the 500 INVITEs are out after about 5 s, so the unanswered calls pile up early
        // in the flood.
        std::thread invite_thread([&] {
            invite_flood = support::run_sipp(
                root, stranger("uac_invite_unanswered.xml", kInviteStranger, kStrangerInvites, 100, g_flood_seconds + 30));
        });
        // Lets the floods build up for 2 s before the first call through the registrar.
        std::this_thread::sleep_for(milliseconds(2000));
        support::SippOptions through_registrar;
        through_registrar.scenario = scenario("uac_call_cancelled.xml");
        through_registrar.local_address = sip_peer::kLocalAddress;
        through_registrar.remote_address = sip_peer::kLocalAddress;
        through_registrar.remote_port = registrar.port();
        through_registrar.user = account.user;
        through_registrar.calls = kRegistrarCalls;
        // Spreads the calls inside the flood: for 30 s, 20 / 24 is 0 in integers and is raised to
        // 1/s, about 20 s of calls; for 8 s, 20 / 2 gives 10/s, about 2 s. The inner max keeps the
        // divisor at 1 or more for floods of 6 s or less.
        through_registrar.rate = std::max(1, kRegistrarCalls / std::max(1, g_flood_seconds - 6));
        through_registrar.globals = {{"header", "Subject: load"}, {"caller", "carol"}};
        through_registrar.timeout = std::chrono::seconds(g_flood_seconds + 30);
        // Blocks this thread until sipp ends, so the joins below wait just for what is left of the
        // floods.
        calls = support::run_sipp(root, through_registrar);
        options_thread.join();
        invite_thread.join();
        // Taken before the pause, so the peak covers the load and not the second of rest that
        // follows, after which the closing figure is read.
        const double during = peak.load();
        std::this_thread::sleep_for(milliseconds(1000));
        running.store(false);
        sampler.join();
        const double after = rss_mb(pid);

        const size_t rang = support::sipp_received(calls.messages, "SIP/2.0 180 ");
        const size_t options_ok = support::sipp_received(options_flood.messages, "SIP/2.0 200 ");
        const size_t options_busy = support::sipp_received(options_flood.messages, "SIP/2.0 503 ");
        const size_t invites_rang = support::sipp_received(invite_flood.messages, "SIP/2.0 180 ");
        const size_t invites_busy = support::sipp_received(invite_flood.messages, "SIP/2.0 503 ");
        std::vector<LPARAM> states;
        for (const support::QueueMessage& message : app.messages())
            if (message.id == kLineStateChange && message.wparam == 0) states.push_back(message.lparam);
        // Registering, then registered, and nothing after.
        const bool held = states.size() >= 2 && std::all_of(states.begin() + 1, states.end(), [](LPARAM s) {
            // The first state is skipped and the rest must be 2: 1, 2, 2 holds because a refresh
            // may repeat the state, 1, 2, 1 does not. The size test before it also keeps begin() +
            // 1 within the vector.
            return s == kRegistered;
        });
        std::string bindings;
        // A failed control command does not end the run: its error text takes the place of the
        // dump and is searched for the account's AoR instead.
        try {
            bindings = registrar.control("ul.dump");
        } catch (const std::exception& error) {
            bindings = error.what();
        }
        const bool bound = bindings.find("AoR: " + account.user) != std::string::npos;
        std::printf("== strangers flood for %d s: OPTIONS at %d/s from %s, %d INVITEs left ringing from %s; "
                    "%d calls through kamailio\n",
                    g_flood_seconds, kOptionsRate, kOptionsStranger, kStrangerInvites, kInviteStranger,
                    kRegistrarCalls);
        std::printf("calls through the registrar that rang: %zu of %d (sipp exit %d)\n", rang, kRegistrarCalls,
                    calls.exit_code);
        std::printf("stranger OPTIONS: %zu answered 200, %zu answered 503\n", options_ok, options_busy);
        std::printf("stranger INVITEs: %zu rang, %zu answered 503\n", invites_rang, invites_busy);
        std::printf("registration held: %s (line states after the first registration all registered: %s, "
                    "kamailio binding: %s)\n",
                    held && bound ? "yes" : "no", held ? "yes" : "no", bound ? "yes" : "no");
        std::printf("sipua RSS: %.2f MB idle, %.2f MB peak (%.2fx), %.2f MB after\n", idle, during,
                    idle > 0 ? during / idle : 0.0, after);
        // Pushes the text out before the benchmark library prints its own report, which matters
        // when the output goes to a pipe or a file.
        std::fflush(stdout);
        state.counters["registrar_calls_rang"] = static_cast<double>(rang);
        state.counters["options_200"] = static_cast<double>(options_ok);
        state.counters["options_503"] = static_cast<double>(options_busy);
        state.counters["invites_rang"] = static_cast<double>(invites_rang);
        state.counters["invites_503"] = static_cast<double>(invites_busy);
        state.counters["registration_held"] = held && bound ? 1 : 0;
        state.counters["rss_idle_mb"] = idle;
        state.counters["rss_peak_mb"] = during;
        state.counters["rss_after_mb"] = after;
    }
}

}  // namespace

// Runs up to twice: outside the test namespace it replaces itself with netns-run, which starts the
// same program with the same arguments, and that second run passes the first test and measures.
int main(int argc, char** argv) {
    if (!support::in_test_namespace()) {
        if (geteuid() != 0) {
            std::printf("bench_sipua_reg_flood: needs root for its network namespace, nothing measured\n");
            return 0;
        }
        // execv needs the wrapper's own name first and a null pointer last: "bench --x" becomes
        // netns-run, bench, --x, null.
        std::vector<char*> args = {const_cast<char*>(PHONE_NETNS_RUN)};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(PHONE_NETNS_RUN, args.data());
        // Reached only if execv failed, as on success it does not return.
        std::perror("bench_sipua_reg_flood: netns-run");
        return 1;
    }
    // Has to come before Initialize, which removes the flags it recognises from argv, and before
    // the name is built, which carries the flood's length. That is why the benchmark is registered
    // here and not by a macro at file level.
    if (load_run::brief_run(argc, argv)) g_flood_seconds = 8;
    const std::string name = "BM_StrangersFloodWhileTheRegistrarCalls/seconds:" + std::to_string(g_flood_seconds);
    benchmark::RegisterBenchmark(name.c_str(), BM_StrangersFloodWhileTheRegistrarCalls)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
