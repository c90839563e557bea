// The periodic subscription check (flags 255) with 270 busy-lamp keys of the account, each with
// its live subscription on the stack driver: every key is looked up in the subscription list.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"
#include "support/phone_root.h"
#include "support/stack_driver.h"
#include "ua/sipua_account_file.h"
#include "ua/sipua_config.h"
#include "ua/sipua_sub_api.h"

namespace {

constexpr int kModules = 6;
constexpr int kKeys = 30 + 40 * kModules;

std::string key_section(int n) { return "Line=0\nDKtype=16\nValue=k" + std::to_string(n) + "@hosta\n"; }

void write_keys(support::PhoneRoot& root) {
    std::string memory;
    for (int n = 0; n < 30; ++n) memory += "[memory" + std::to_string(n + 1) + "]\n" + key_section(n);
    root.write("/config/user/ziRazod.ini", memory);
    for (int m = 0; m < kModules; ++m) {
        std::string module;
        for (int k = 0; k < 40; ++k) module += "[Key" + std::to_string(k) + "]\n" + key_section(30 + 40 * m + k);
        root.write("/config/user/ExtPavo_0000000000000" + std::to_string(m + 1) + ".cfg", module);
    }
}

int six_modules(const char* device, unsigned long request, void*) {
    return std::strcmp(device, "/dev/lcd0") == 0 && request == 40 ? kModules : -1;
}

void BM_CheckTimerFullKeyTable(benchmark::State& state) {
    support::PhoneRoot root;
    support::StackDriver driver;
    slog_set_level(SLOG_MODULE_ANY, SLOG_LEVEL_EMERG);
    sipua_cfg_hooks()->device_ioctl = six_modules;
    write_keys(root);
    sipua_cfg_load_key_table();
    LineContext* line = driver.context()->line_context;
    line->active = 1;
    std::strcpy(line->server_host, support::kDriverPeerHost);
    for (int n = 0; n < kKeys; ++n) {
        const std::string to = "<sip:k" + std::to_string(n) + "@hosta>";
        sipua_sub_subscribe(SIPUA_SUB_TYPE_BLF, to.c_str(), "<sip:alice@hosta>", "dialog", nullptr, 600, 0);
        driver.run();
        const core_transaction_t* subscribe = driver.context()->subscriptions->outgoing_subscribe;
        driver.receive(support::StackDriver::response_text(subscribe, 200, "t" + std::to_string(n), "Expires: 600\r\n"));
        driver.take_events();
    }
    for (auto _ : state) sipua_sub_check_timer(0, 255);
    state.counters["keys"] = kKeys;
    state.counters["lookups/s"] = benchmark::Counter(kKeys, benchmark::Counter::kIsIterationInvariantRate);
    sipua_phone_context_discard();
    sipua_cfg_reset_hooks();
}
BENCHMARK(BM_CheckTimerFullKeyTable)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
