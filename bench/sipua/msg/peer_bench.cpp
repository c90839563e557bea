// Parse and write of one corpus with this library and with the SIP stacks a user would pick
// instead (sofia-sip, libre), and a single pass over the same bytes that only finds the line ends
// and each line's colon (the floor no parser can beat), with our time over theirs as a ratio. The
// corpus: the typical messages of bench_corpus.h and the messages of the parser's fuzz corpus
// that all three stacks accept. The peers are linked into this benchmark only.
#include <benchmark/benchmark.h>
#include <re.h>
#include <sofia-sip/msg.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/su_alloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench_corpus.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/serializer.h"
#include "msg/util.h"

namespace {

bool ours_accepts(const std::string& text) {
    core_message_t* message = nullptr;
    core_message_init(&message);
    const bool parsed = core_message_parse(message, text.data(), text.size()) == 0;
    core_message_free(message);
    return parsed;
}

bool sofia_accepts(const std::string& text) {
    msg_t* message = msg_make(sip_default_mclass(), 0, text.data(), static_cast<ssize_t>(text.size()));
    if (message == nullptr) return false;
    msg_destroy(message);
    return true;
}

bool libre_accepts(const std::string& text) {
    mbuf* buffer = mbuf_alloc(text.size());
    mbuf_write_mem(buffer, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    buffer->pos = 0;
    sip_msg* message = nullptr;
    const bool parsed = sip_msg_decode(&message, buffer) == 0;
    mem_deref(message);
    mem_deref(buffer);
    return parsed;
}

const std::vector<std::string>& corpus() {
    static const std::vector<std::string> all = [] {
        core_parser_init();
        std::vector<std::string> messages = bench_corpus::messages();
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(PHONE_SIP_CORPUS, error)) {
            std::ifstream file(entry.path(), std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (!text.empty() && ours_accepts(text) && sofia_accepts(text) && libre_accepts(text))
                messages.push_back(text);
        }
        std::printf("peer corpus: %zu messages\n", messages.size());
        return messages;
    }();
    return all;
}

void ours_parse(const std::string& text) {
    if (!ours_accepts(text)) std::abort();
}

void ours_parse_write(const std::string& text) {
    core_message_t* message = nullptr;
    core_message_init(&message);
    if (core_message_parse(message, text.data(), text.size()) != 0) std::abort();
    char* out = nullptr;
    size_t length = 0;
    core_message_to_str(message, &out, &length);
    core_util_free(out);
    core_message_free(message);
}

void sofia_parse(const std::string& text) {
    if (!sofia_accepts(text)) std::abort();
}

void sofia_parse_write(const std::string& text) {
    msg_t* message = msg_make(sip_default_mclass(), 0, text.data(), static_cast<ssize_t>(text.size()));
    if (message == nullptr) std::abort();
    size_t length = 0;
    char* out = msg_as_string(msg_home(message), message, nullptr, 0, &length);
    su_free(msg_home(message), out);
    msg_destroy(message);
}

void libre_parse(const std::string& text) {
    if (!libre_accepts(text)) std::abort();
}

// The floor: one pass that finds every line end and the first colon of each line.
void floor_scan(const std::string& text) {
    size_t lines = 0, colons = 0;
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end) {
        const char* line_end = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        if (line_end == nullptr) line_end = end;
        if (std::memchr(at, ':', static_cast<size_t>(line_end - at)) != nullptr) ++colons;
        ++lines;
        at = line_end + 1;
    }
    benchmark::DoNotOptimize(lines);
    benchmark::DoNotOptimize(colons);
}

using operation_t = void (*)(const std::string&);

double ns_per_message(operation_t operation, int rounds) {
    const auto& all = corpus();
    auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round)
        for (const std::string& text : all) operation(text);
    std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / (static_cast<double>(rounds) * static_cast<double>(all.size()));
}

void run(benchmark::State& state, operation_t operation) {
    const auto& all = corpus();
    for (auto _ : state)
        for (const std::string& text : all) operation(text);
    state.counters["ns_per_message"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(all.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Our time over the peer's, measured in one run over the same corpus: the two alternate, and the
// best time of each counts, so that a burst of load on a shared machine does not decide it.
void ratio(benchmark::State& state, operation_t ours, operation_t theirs) {
    double best_ours = 0, best_theirs = 0;
    for (auto _ : state) {
        const double ours_ns = ns_per_message(ours, 200);
        const double theirs_ns = ns_per_message(theirs, 200);
        if (best_ours == 0 || ours_ns < best_ours) best_ours = ours_ns;
        if (best_theirs == 0 || theirs_ns < best_theirs) best_theirs = theirs_ns;
    }
    state.counters["ours_over_theirs"] = best_ours / best_theirs;
}

BENCHMARK_CAPTURE(run, parse_ours, ours_parse);
BENCHMARK_CAPTURE(run, parse_sofia, sofia_parse);
BENCHMARK_CAPTURE(run, parse_libre, libre_parse);
BENCHMARK_CAPTURE(run, parse_write_ours, ours_parse_write);
BENCHMARK_CAPTURE(run, parse_write_sofia, sofia_parse_write);
BENCHMARK_CAPTURE(run, floor_scan, floor_scan);
BENCHMARK_CAPTURE(ratio, parse_vs_sofia, ours_parse, sofia_parse)->Iterations(5);
BENCHMARK_CAPTURE(ratio, parse_vs_libre, ours_parse, libre_parse)->Iterations(5);
BENCHMARK_CAPTURE(ratio, parse_write_vs_sofia, ours_parse_write, sofia_parse_write)->Iterations(5);
BENCHMARK_CAPTURE(ratio, parse_vs_floor, ours_parse, floor_scan)->Iterations(5);

}  // namespace
