// Figures of the SIP message library: parse, write (cold and from the cache) and copy of a
// corpus of typical messages in ns per message, allocations per message, the parse of a
// 64 KB datagram of tiny headers, and the parse of messages of a growing number of headers
// (the time per header shows whether the cost of a parse grows faster than its size), and the
// parse of one header of a growing number of comma-separated elements.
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

void BM_ParseManyHeaders(benchmark::State& state) {
    messages();
    const long headers = state.range(0);
    std::string text = "OPTIONS sip:h SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\n";
    for (long i = 0; i < headers; ++i) text += "X-" + std::to_string(i % 97) + ": 1\r\n";
    text += "\r\n";
    for (auto _ : state) core_message_free(parse(text));
    state.counters["ns_per_header"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(headers),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One header of many comma-separated elements: a Via of n values (split by the parser) or an
// Authorization of n parameters (read by the credentials parser). The time per element shows
// whether the cost grows with the length alone.
void BM_ParseOneLongHeader(benchmark::State& state) {
    messages();
    const bool via = state.range(0) == 0;
    const long elements = state.range(1);
    std::string text = "OPTIONS sip:h SIP/2.0\r\n";
    if (via) {
        text += "Via: SIP/2.0/UDP h;branch=z9hG4bK0";
        for (long i = 1; i < elements; ++i) text += ", SIP/2.0/UDP h" + std::to_string(i) + ";branch=z9hG4bK" + std::to_string(i);
    } else {
        text += "Via: SIP/2.0/UDP h;branch=z9hG4bK0\r\n"
                "Authorization: Digest username=\"a\", realm=\"r\", nonce=\"n\", uri=\"sip:h\", response=\"0\"";
        for (long i = 5; i < elements; ++i) text += ", p" + std::to_string(i) + "=v";
    }
    text += "\r\n\r\n";
    for (auto _ : state) core_message_free(parse(text));
    state.SetLabel(via ? "Via values" : "Authorization parameters");
    state.counters["ns_per_element"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(elements),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Parse);
BENCHMARK(BM_WriteCold);
BENCHMARK(BM_WriteCached);
BENCHMARK(BM_Clone);
BENCHMARK(BM_ParseDatagramOfTinyHeaders);
BENCHMARK(BM_ParseManyHeaders)->Arg(125)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseOneLongHeader)
    ->ArgsProduct({{0, 1}, {1000, 4000, 16000}})
    ->ArgNames({"authorization", "elements"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
