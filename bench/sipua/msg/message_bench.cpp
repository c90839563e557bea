// Figures of the SIP message library: parse, write (cold and from the cache) and copy of a
// corpus of typical messages in ns per message, allocations per message, and the parse of a
// 64 KB datagram of tiny headers.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/serializer.h"
#include "msg/util.h"
#include "bench_corpus.h"

namespace {

long g_allocations = 0;

void* counting_malloc(size_t size) {
    ++g_allocations;
    return std::malloc(size);
}

void* counting_realloc(void* block, size_t size) {
    ++g_allocations;
    return std::realloc(block, size);
}

const std::vector<std::string>& messages() {
    static const std::vector<std::string> all = [] {
        core_parser_init();
        core_util_set_allocators(counting_malloc, counting_realloc, nullptr);
        return bench_corpus::messages();
    }();
    return all;
}

core_message_t* parse(const std::string& text) {
    core_message_t* message = nullptr;
    core_message_init(&message);
    if (core_message_parse(message, text.data(), text.size()) != 0) std::abort();
    return message;
}

// Reports time and allocations per message for an operation run over the whole corpus.
template <typename Operation>
void run_corpus(benchmark::State& state, Operation operation) {
    const auto& all = messages();
    long start_allocations = g_allocations;
    for (auto _ : state)
        for (const std::string& text : all) operation(text);
    double per_message = static_cast<double>(state.iterations()) * static_cast<double>(all.size());
    state.counters["ns_per_message"] =
        benchmark::Counter(per_message, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_message"] = static_cast<double>(g_allocations - start_allocations) / per_message;
}

void BM_Parse(benchmark::State& state) {
    run_corpus(state, [](const std::string& text) { core_message_free(parse(text)); });
}

void BM_WriteCold(benchmark::State& state) {
    std::vector<core_message_t*> parsed;
    for (const std::string& text : messages()) parsed.push_back(parse(text));
    size_t index = 0;
    run_corpus(state, [&](const std::string&) {
        core_message_t* message = parsed[index++ % parsed.size()];
        core_message_force_update(message);
        char* out = nullptr;
        size_t length = 0;
        core_message_to_str(message, &out, &length);
        core_util_free(out);
    });
    for (core_message_t* message : parsed) core_message_free(message);
}

void BM_WriteCached(benchmark::State& state) {
    std::vector<core_message_t*> parsed;
    for (const std::string& text : messages()) parsed.push_back(parse(text));
    size_t index = 0;
    run_corpus(state, [&](const std::string&) {
        char* out = nullptr;
        size_t length = 0;
        core_message_to_str(parsed[index++ % parsed.size()], &out, &length);
        core_util_free(out);
    });
    for (core_message_t* message : parsed) core_message_free(message);
}

void BM_Clone(benchmark::State& state) {
    std::vector<core_message_t*> parsed;
    for (const std::string& text : messages()) parsed.push_back(parse(text));
    size_t index = 0;
    run_corpus(state, [&](const std::string&) {
        core_message_t* copy = nullptr;
        core_message_clone(parsed[index++ % parsed.size()], &copy);
        core_message_free(copy);
    });
    for (core_message_t* message : parsed) core_message_free(message);
}

void BM_ParseDatagramOfTinyHeaders(benchmark::State& state) {
    messages();
    std::string text = "OPTIONS sip:h SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\n";
    while (text.size() < 65536 - 16) text += "X-" + std::to_string(text.size() % 97) + ": 1\r\n";
    text += "\r\n";
    for (auto _ : state) core_message_free(parse(text));
    state.counters["bytes"] = static_cast<double>(text.size());
}

BENCHMARK(BM_Parse);
BENCHMARK(BM_WriteCold);
BENCHMARK(BM_WriteCached);
BENCHMARK(BM_Clone);
BENCHMARK(BM_ParseDatagramOfTinyHeaders);

}  // namespace
