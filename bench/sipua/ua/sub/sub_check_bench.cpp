// The periodic subscription check (flags 255) with 270 busy-lamp keys of the account, each with
// its live subscription: every key is looked up in the subscription list.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_objects.h"
#include "stack/api/ecore_subscribe.h"
#include "stack/engine/core_port.h"
#include "stack/engine/core_transaction.h"
#include "support/phone_root.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/sub/sipua_sub_api.h"

namespace {

constexpr int kModules = 6;
// 30 memory keys and six modules of 40 give 270. write_keys() and make_subscription() both number
// them 0 to 269.
constexpr int kKeys = 30 + 40 * kModules;

// The value must name the same user and host as the request URI built in make_subscription(), so
// that key n and subscription n belong together.
std::string key_section(int n) { return "Line=0\nDKtype=16\nValue=k" + std::to_string(n) + "@hosta\n"; }

void write_keys(support::PhoneRoot& root) {
    std::string memory;
    for (int n = 0; n < 30; ++n) memory += "[memory" + std::to_string(n + 1) + "]\n" + key_section(n);
    root.write("/config/user/ziRazod.ini", memory);
    for (int m = 0; m < kModules; ++m) {
        std::string module;
        // Module keys go on after the 30 memory keys: module 0 starts at k30, and key 39 of module
        // 5 is 30 + 200 + 39 = k269.
        for (int k = 0; k < 40; ++k) module += "[Key" + std::to_string(k) + "]\n" + key_section(30 + 40 * m + k);
        root.write("/config/user/ExtPavo_0000000000000" + std::to_string(m + 1) + ".cfg", module);
    }
}

// Answers only request 40 on /dev/lcd0, with the module count; any other device or request gets
// -1.
int six_modules(const char* device, unsigned long request, void*) {
    return std::strcmp(device, "/dev/lcd0") == 0 && request == 40 ? kModules : -1;
}

// A live subscription with a dialog whose SUBSCRIBE went to the key's URI.
struct live_subscription {
    ecore_subscribe_t* record = nullptr;
    core_transaction_t* subscribe = nullptr;
    ecore_dialog_t* dialog = nullptr;
};

// Builds the subscription by hand, without sending anything. The record, the transaction, its
// request and the dialog are separate allocations that pass to the caller, which has to free each
// of them.
live_subscription make_subscription(int n) {
    const std::string user = "k" + std::to_string(n);
    const std::string text = "SUBSCRIBE sip:" + user + "@hosta SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.10;branch=z9hG4bK" +
                             user + "\r\nFrom: <sip:alice@hosta>;tag=a\r\nTo: <sip:" + user +
                             "@hosta>\r\nCall-ID: " + user + "@192.0.2.10\r\nCSeq: 1 SUBSCRIBE\r\nEvent: dialog\r\n"
                             "Content-Length: 0\r\n\r\n";
    live_subscription made;
    ecore_subscribe_init(&made.record);
    made.subscribe = static_cast<core_transaction_t*>(core_util_malloc(sizeof(core_transaction_t)));
    // The structure is zeroed so that the fields not set below are null or 0 instead of leftover
    // memory.
    std::memset(made.subscribe, 0, sizeof *made.subscribe);
    core_message_init(&made.subscribe->orig_request);
    core_message_parse(made.subscribe->orig_request, text.c_str(), text.size());
    // Set on the parsed message, because no header in the text above carries this type.
    made.subscribe->orig_request->app_type = SIPUA_SUB_TYPE_BLF;
    made.dialog = static_cast<ecore_dialog_t*>(core_util_malloc(sizeof(ecore_dialog_t)));
    std::memset(made.dialog, 0, sizeof *made.dialog);
    made.record->outgoing_subscribe = made.subscribe;
    made.record->dialogs = made.dialog;
    made.record->state = 2;
    return made;
}

void BM_CheckTimerFullKeyTable(benchmark::State& state) {
    support::PhoneRoot root;
    slog_set_level(SLOG_MODULE_ANY, SLOG_LEVEL_EMERG);
    core_parser_init();
    ecore_context_key_create();
    ecore_context_t* context = ecore_context_alloc();
    LineContext line{};
    line.active = 1;
    context->line_context = &line;
    // The hook and the key files have to be in place before the key table is loaded.
    sipua_cfg_hooks()->device_ioctl = six_modules;
    write_keys(root);
    sipua_cfg_load_key_table();
    std::vector<live_subscription> live;
    for (int n = 0; n < kKeys; ++n) {
        live.push_back(make_subscription(n));
        // Each record goes in at the head, so the list runs from k269 down to k0: a walk from the
        // front meets k0 only after 269 others.
        live.back().record->next = context->subscriptions;
        context->subscriptions = live.back().record;
    }
    // One iteration is a whole check over the 270 keys, so the reported time is per check and not
    // per key.
    for (auto _ : state) sipua_sub_check_timer(0, 255);
    state.counters["keys"] = kKeys;
    state.counters["subscriptions"] = kKeys;
    for (live_subscription& s : live) {
        core_message_free(s.subscribe->orig_request);
        core_util_free(s.subscribe);
        core_util_free(s.dialog);
        core_util_free(s.record);
    }
    // The records are freed by now and line is a local variable, so both pointers are cleared
    // before the context itself is freed.
    context->subscriptions = nullptr;
    context->line_context = nullptr;
    ecore_context_free();
    sipua_phone_context_discard();
    sipua_cfg_reset_hooks();
}
BENCHMARK(BM_CheckTimerFullKeyTable)->Unit(benchmark::kMicrosecond);

}  // namespace
