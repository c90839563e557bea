// Busy-lamp load on one account worker on 127.0.0.1 (the test harness's stack instance with the
// user agent's subscription and NOTIFY handlers):
// - 270 BLF keys (30 memory keys, six modules of 40) subscribe at once, as right after the
//   registration, to a sipp notifier that accepts each and sends one idle NOTIFY. Figures: the
//   time until no key is 3, the peak depth of the 500-entry event queue (sampled every 0.2 ms),
//   the "event list is full" lines, the SUBSCRIBEs sipp received (resent ones included).
// - BLF list NOTIFYs of 10, 50, 100 and 200 resources (a list document and one dialog-info part
//   per resource), parsed from their text and handed to the list handler on the worker, one
//   after another. Figures per size: the body size, the mean and largest latency (parse and
//   handler), the stored copy's size, the list messages the phone application's stand-in got,
//   and the RSS after the first tenth of the run and its growth until the end (in the sanitizer
//   build of the test tree that includes the allocator's quarantine). Full run 60 s per size;
//   with a minimal time below 1 s (the test tree's brief run) 0.5 s per size.
// Nothing is asserted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "msg/message.h"
#include "msg/parser.h"
#include "orv_msg.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/engine/core_port.h"
#include "support/phone_root.h"
#include "support/sipp.h"
#include "support/stack_harness.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_phone_msg.h"
#include "ua/core/sipua_util.h"
#include "ua/sub/sipua_blf_api.h"
#include "ua/sub/sipua_notify_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace {

using std::chrono::duration;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr char kLoopback[] = "127.0.0.1";
constexpr int kModules = 6;
constexpr int kKeys = 30 + 40 * kModules;
constexpr int kUnknown = 3;
// Kernel process information of this program, not a path of the phone's file tree.
constexpr char kOwnStatus[] = "/proc/self/status";

double g_list_seconds = 60;
std::atomic<long> g_full_lines{0};
std::atomic<long> g_list_posts{0};

void count_full_lines(const char* line, int) {
    if (std::strstr(line, "event list is full") != nullptr) ++g_full_lines;
}

long vm_rss_kb() {
    std::ifstream status(kOwnStatus);
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

int six_modules(const char* device, unsigned long request, void*) {
    return std::strcmp(device, "/dev/lcd0") == 0 && request == 40 ? kModules : -1;
}

// Key n monitors k<n> at the notifier.
void write_keys(support::PhoneRoot& root, int port) {
    const auto key = [port](int n) {
        return "Line=0\nDKtype=16\nValue=k" + std::to_string(n) + "@" + kLoopback + ":" + std::to_string(port) + "\n";
    };
    std::string memory;
    for (int n = 0; n < 30; ++n) memory += "[memory" + std::to_string(n + 1) + "]\n" + key(n);
    root.write("/config/user/ziRazod.ini", memory);
    for (int m = 0; m < kModules; ++m) {
        std::string module;
        for (int k = 0; k < 40; ++k) module += "[Key" + std::to_string(k) + "]\n" + key(30 + 40 * m + k);
        root.write("/config/user/ExtPavo_0000000000000" + std::to_string(m + 1) + ".cfg", module);
    }
}

int unknown_keys() {
    PhoneContext* phone = sipua_phone_context_get();
    int unknown = 0;
    sipua_util_global_lock(__FILE__, __LINE__);
    for (int p = 0; phone != nullptr && phone->key_table != nullptr && p < kKeys; ++p)
        unknown += phone->key_table->status.status[p] == kUnknown;
    sipua_util_global_unlock();
    return unknown;
}

// The phone application's stand-in: counts the list messages and drops everything.
class PhoneApplication {
public:
    PhoneApplication() {
        thread_ = std::thread([this] {
            handle_ = msgRegistWorkThread("app_ziRazod", &PhoneApplication::on_message);
            registered_ = true;
            if (handle_ != 0) {
                msgDefaultThreadRun();
                msgUnregistWorkThread(0);
            }
        });
        while (!registered_) std::this_thread::sleep_for(milliseconds(1));
    }
    ~PhoneApplication() {
        if (handle_ != 0) msgPostMsgToThread(handle_, TM_QUIT, 0, 0);
        thread_.join();
    }

private:
    static LRESULT on_message(ORV_MsgQueueHelper::msgObject& msg) {
        if (msg.message == PHONE_MSG_BLF_LIST_UPDATE) ++g_list_posts;
        return 1;
    }

    std::atomic<bool> registered_{false};
    HTHREAD handle_ = 0;
    std::thread thread_;
};

// The account worker with the subscription and NOTIFY handlers, registered with the notifier.
std::unique_ptr<support::StackHarness> account_worker(int notifier_port) {
    auto harness = std::make_unique<support::StackHarness>();
    const auto locked = [](int (*handler)(ecore_event_t*)) {
        return [handler](ecore_event_t* event) {
            ecore_lock();
            handler(event);
            ecore_unlock();
        };
    };
    harness->set_policy(ECORE_SUBSCRIPTION_ANSWERED, locked(sipua_sub_on_answered));
    harness->set_policy(ECORE_SUBSCRIPTION_REQUESTFAILURE, locked(sipua_sub_on_failure));
    harness->set_policy(ECORE_SUBSCRIPTION_NOTIFY, locked(sipua_notify_dispatch));
    harness->run_on_worker([notifier_port] {
        LineContext* line = ecore_context_get()->line_context;
        line->active = 1;
        line->line_state = 2;
        line->blf.period = 600;
        std::strcpy(line->user_name, "alice");
        std::strcpy(line->server_host, kLoopback);
        line->server_port = static_cast<uint16_t>(notifier_port);
        std::strcpy(line->registrars[0].host, kLoopback);
        line->registrars[0].port = notifier_port;
    });
    return harness;
}

void BM_KeysSubscribeAfterRegistration(benchmark::State& state) {
    if (!support::sipp_available()) {
        state.SkipWithError("sipp is not installed");
        return;
    }
    for (auto _ : state) {
        support::PhoneRoot root;
        PhoneApplication application;
        support::SippServer::Options options;
        options.scenario = std::string(PHONE_PEER_SCENARIOS) + "/uas_blf_key_notifier.xml";
        options.address = kLoopback;
        options.calls = kKeys;
        options.timeout = std::chrono::seconds(90);
        support::SippServer notifier(root, options);
        sipua_cfg_hooks()->device_ioctl = six_modules;
        write_keys(root, notifier.port());
        sipua_cfg_load_key_table();
        std::unique_ptr<support::StackHarness> worker = account_worker(notifier.port());
        core_fifo_t* events = nullptr;
        worker->run_on_worker([&events] { events = ecore_context_get()->events; });

        g_full_lines = 0;
        std::atomic<bool> sampling{true};
        int peak = 0;
        std::thread sampler([&] {
            while (sampling) {
                peak = std::max(peak, core_fifo_size(events));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        const auto started = steady_clock::now();
        worker->run_on_worker([] { sipua_cfg_update_key_subscriptions(0); });
        while (unknown_keys() > 0 && steady_clock::now() - started < std::chrono::seconds(60))
            std::this_thread::sleep_for(milliseconds(1));
        const double seconds = duration<double>(steady_clock::now() - started).count();
        sampling = false;
        sampler.join();
        state.SetIterationTime(seconds);
        state.counters["keys"] = kKeys;
        state.counters["keys_left_at_3"] = unknown_keys();
        state.counters["until_no_key_3_ms"] = 1000 * seconds;
        state.counters["event_queue_peak"] = peak;
        state.counters["event_list_full_lines"] = static_cast<double>(g_full_lines.load());
        notifier.wait(milliseconds(5000));
        const support::SippResult served = notifier.stop();
        state.counters["subscribes_received"] = static_cast<double>(support::sipp_received(served.messages, "SUBSCRIBE "));
        worker.reset();
        sipua_phone_context_discard();
        sipua_cfg_reset_hooks();
    }
}
BENCHMARK(BM_KeysSubscribeAfterRegistration)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A list NOTIFY of `resources` resources, half of them on a confirmed call.
std::string list_notify(int resources) {
    const std::string boundary = "load-list-part";
    std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<list xmlns=\"urn:ietf:params:xml:ns:rlmi\" "
                       "uri=\"sip:load-keys@127.0.0.1\" version=\"1\" fullState=\"true\">\r\n";
    std::string parts;
    for (int n = 0; n < resources; ++n) {
        const std::string user = "r" + std::to_string(n);
        list += "<resource uri=\"sip:" + user + "@127.0.0.1\"><instance id=\"" + user + "-0\" state=\"active\" cid=\"" +
                user + "@load\"/></resource>\r\n";
        parts += "--" + boundary + "\r\nContent-Type: application/dialog-info+xml\r\nContent-ID: <" + user +
                 "@load>\r\n\r\n<?xml version=\"1.0\"?>\r\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" "
                 "version=\"1\" state=\"full\" entity=\"sip:" + user + "@127.0.0.1\">" +
                 (n % 2 == 0 ? "<dialog id=\"d" + user + "\" direction=\"recipient\"><state>confirmed</state></dialog>" : "") +
                 "</dialog-info>\r\n";
    }
    list += "</list>\r\n";
    const std::string body = "--" + boundary + "\r\nContent-Type: application/rlmi+xml\r\nContent-ID: <list@load>\r\n\r\n" +
                             list + parts + "--" + boundary + "--\r\n";
    return "NOTIFY sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-list\r\n"
           "From: <sip:load-keys@127.0.0.1>;tag=n\r\nTo: <sip:alice@127.0.0.1>;tag=a\r\nCall-ID: list@127.0.0.1\r\n"
           "CSeq: 2 NOTIFY\r\nEvent: dialog\r\nRequire: eventlist\r\nSubscription-State: active;expires=600\r\n"
           "Content-Type: multipart/related;type=\"application/rlmi+xml\";start=\"<list@load>\";boundary=\"" +
           boundary + "\"\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void BM_ListNotify(benchmark::State& state) {
    const int resources = static_cast<int>(state.range(0));
    const std::string text = list_notify(resources);
    for (auto _ : state) {
        support::PhoneRoot root;
        PhoneApplication application;
        std::unique_ptr<support::StackHarness> worker = account_worker(5070);
        g_list_posts = 0;
        long notifies = 0;
        double total_ms = 0;
        double max_ms = 0;
        int stored = 0;
        long rss_before = 0;
        const auto started = steady_clock::now();
        while (duration<double>(steady_clock::now() - started).count() < g_list_seconds) {
            // A batch per worker task, so that the worker's own ticks go on between batches.
            worker->run_on_worker([&] {
                for (int n = 0; n < 20; ++n) {
                    const auto begin = steady_clock::now();
                    core_message_t* notify = nullptr;
                    ecore_event_t* event = nullptr;
                    if (core_message_init(&notify) != 0) return;
                    core_message_parse(notify, text.c_str(), text.size());
                    ecore_event_init(&event, ECORE_SUBSCRIPTION_NOTIFY);
                    event->request = notify;
                    event->subscription_state = 2;
                    sipua_blf_on_notify_body(event);
                    ecore_event_free(event);
                    const double ms = 1000 * duration<double>(steady_clock::now() - begin).count();
                    total_ms += ms;
                    max_ms = std::max(max_ms, ms);
                    ++notifies;
                }
                stored = ecore_context_bound()->blf_list.length;
            });
            // The first batches warm the allocator up; growth counts from there.
            if (rss_before == 0 && duration<double>(steady_clock::now() - started).count() > g_list_seconds / 10)
                rss_before = vm_rss_kb();
        }
        const double seconds = duration<double>(steady_clock::now() - started).count();
        worker.reset();
        const long rss_after = vm_rss_kb();
        state.SetIterationTime(seconds);
        state.counters["resources"] = resources;
        state.counters["body_bytes"] = static_cast<double>(text.size() - text.find("\r\n\r\n") - 4);
        state.counters["notifies"] = static_cast<double>(notifies);
        state.counters["latency_mean_ms"] = notifies > 0 ? total_ms / notifies : 0;
        state.counters["latency_max_ms"] = max_ms;
        state.counters["stored_copy_bytes"] = stored;
        state.counters["list_posts"] = static_cast<double>(g_list_posts.load());
        state.counters["rss_before_kb"] = static_cast<double>(rss_before);
        state.counters["rss_growth_kb"] = static_cast<double>(rss_after - rss_before);
    }
}
BENCHMARK(BM_ListNotify)->Arg(10)->Arg(50)->Arg(100)->Arg(200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// True when a minimal time below 1 s is asked for (the test tree's brief run).
bool brief(int argc, char** argv) {
    const std::string option = "--benchmark_min_time=";
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind(option, 0) == 0) return std::atof(argv[i] + option.size()) < 1;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (brief(argc, argv)) g_list_seconds = 0.5;
    ecore_context_key_create();
    slog_init("SIP", 0, count_full_lines);
    slog_set_level(SLOG_MODULE_ANY, SLOG_LEVEL_ERROR);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
