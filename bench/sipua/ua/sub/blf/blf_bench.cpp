// Busy-lamp field: parsing a dialog-info body of 10 dialogs, and mapping its record over a full
// table of 270 busy-lamp keys of the account.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "msg/parser.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "support/phone_root.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_util.h"
#include "ua/sub/sipua_blf_api.h"

namespace {

// 30 + 240 = 270 keys.
constexpr int kKeys = 30 + 40 * 6;

// Even dialogs are "recipient" and odd ones "initiator"; dialog 7 is "early" and the other nine
// "confirmed", so the parser meets both directions and two states. The entity is k200@hosta.
std::string ten_dialogs() {
    std::string text = "<?xml version=\"1.0\"?>\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" "
                       "version=\"3\" state=\"full\" entity=\"sip:k200@hosta\">\n";
    for (int i = 0; i < 10; ++i) {
        const std::string n = std::to_string(i);
        text += "<dialog id=\"d" + n + "\" call-id=\"call" + n + "@hosta\" local-tag=\"l" + n + "\" remote-tag=\"r" + n +
                "\" direction=\"" + (i % 2 == 0 ? "recipient" : "initiator") + "\">\n<state>" +
                (i == 7 ? "early" : "confirmed") + "</state>\n<local><identity>sip:k200@hosta</identity>"
                "<target uri=\"sip:k200@10.0.0.1\"/></local>\n<remote><identity display=\"Party " + n +
                "\">sip:p" + n + "@hosta</identity><target uri=\"sip:p" + n + "@10.0.0.2\"/></remote>\n</dialog>\n";
    }
    return text + "</dialog-info>\n";
}

void BM_ParseTenDialogs(benchmark::State& state) {
    slog_set_level(SLOG_MODULE_ANY, SLOG_LEVEL_EMERG);
    const std::string body = ten_dialogs();
    // One record serves all iterations, so each parse starts from what the last one left.
    sipua_blf_dialog_info_t record;
    for (auto _ : state) {
        sipua_blf_parse_body("dialog-info+xml", body.data(), static_cast<int>(body.size()), &record);
        benchmark::DoNotOptimize(record.state);
    }
    state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_ParseTenDialogs)->Unit(benchmark::kMicrosecond);

void BM_MapOver270Keys(benchmark::State& state) {
    support::PhoneRoot root;
    slog_set_level(SLOG_MODULE_ANY, SLOG_LEVEL_EMERG);
    core_parser_init();
    ecore_context_key_create();
    ecore_context_t* context = ecore_context_alloc();
    // Lives on this stack frame, so the context must let go of it before it is freed at the end.
    LineContext line{};
    line.active = 1;
    std::strcpy(line.server_host, "hosta");
    context->line_context = &line;
    sipua_cfg_hooks()->device_ioctl = [](const char* device, unsigned long request, void*) {
        return std::strcmp(device, "/dev/lcd0") == 0 && request == 40 ? 6 : -1;
    };
    PhoneContext* phone = sipua_phone_context_get();
    sipua_key_table_t* table = nullptr;
    sipua_cfg_key_table_create(&table);
    // Bounded by the table's own size as well, so a smaller table is not overrun. The values run
    // from k0@hosta to k269@hosta, and exactly one, at p = 200, equals the entity of the body.
    for (int p = 0; p < kKeys && p < static_cast<int>(table->count); ++p) {
        table->entries[p].line = 0;
        table->entries[p].type = 16;
        table->entries[p].value = strdup(("k" + std::to_string(p) + "@hosta").c_str());
    }
    // The lock covers just the exchange of the pointer; the old table is freed after the unlock,
    // when the phone context no longer refers to it.
    sipua_util_global_lock(__FILE__, __LINE__);
    sipua_key_table_t* old = phone->key_table;
    phone->key_table = table;
    sipua_util_global_unlock();
    sipua_cfg_key_table_free(old);
    const std::string body = ten_dialogs();
    sipua_blf_dialog_info_t record;
    // Parsed once up front, so the loop times the mapping alone.
    sipua_blf_parse_body("dialog-info+xml", body.data(), static_cast<int>(body.size()), &record);
    for (auto _ : state) sipua_blf_update_keys(0, &record, nullptr);
    // Reports the table's real size, which may differ from kKeys.
    state.counters["keys"] = table->count;
    context->line_context = nullptr;
    ecore_context_free();
    sipua_phone_context_discard();
    // Last, so the hook stays in place while both contexts are torn down.
    sipua_cfg_reset_hooks();
}
BENCHMARK(BM_MapOver270Keys)->Unit(benchmark::kMicrosecond);

}  // namespace
