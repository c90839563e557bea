/*
 * Times copying, assigning, appending, replacing and formatting with the library's string class,
 * each in its own function. The last function formats the same line with snprintf and std::string
 * for comparison. DoNotOptimize keeps the compiler from dropping results that nothing reads.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "ORVLib/_chString.h"

namespace {

using String = ORV_StringHelper::chReferenceStringT<char>;

void BM_CopyShared(benchmark::State& state) {
    const String source("a text of some forty characters in length");
    for (auto _ : state) {
        String copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyShared);

void BM_AssignText(benchmark::State& state) {
    String target;
    for (auto _ : state) {
        target = "a text of some forty characters in length";
        benchmark::DoNotOptimize(target);
    }
}
BENCHMARK(BM_AssignText);

void BM_AppendOneUnit(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    unsigned long reallocs = 0;
    for (auto _ : state) {
        // Reset on every pass, so the reported figure is the reallocations of one string growing
        // to count units, not a sum over passes.
        orvx_string_alloc_reset();
        String s;
        for (int i = 0; i < count; ++i) s += 'x';
        reallocs = orvx_string_alloc_get_stats().realloc_calls;
        benchmark::DoNotOptimize(s);
    }
    state.counters["reallocs"] = static_cast<double>(reallocs);
}
BENCHMARK(BM_AppendOneUnit)->Arg(10000);

void BM_Replace4K(benchmark::State& state) {
    // Grows by 11 characters at a time, ending at 373 repeats or 4103 characters.
    std::string text;
    while (text.size() < 4096) text += "key=value; ";
    for (auto _ : state) {
        // Built anew each pass because Replace leaves no "value" to find the next time; the
        // construction is therefore timed too.
        String s(text.c_str());
        s.Replace("value", "other");
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_Replace4K);

void BM_FormatLogLine(benchmark::State& state) {
    String s;
    for (auto _ : state) {
        s.Format("[%03d] call %d from %s:%d state %s", 1, 101, "192.168.0.10", 5060, "ringing");
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_FormatLogLine);

void BM_SnprintfLogLine(benchmark::State& state) {
    for (auto _ : state) {
        char buffer[256];
        // n is 51 here, without the terminator, so the line fits the buffer whole.
        int n = std::snprintf(buffer, sizeof buffer, "[%03d] call %d from %s:%d state %s", 1, 101, "192.168.0.10",
                              5060, "ringing");
        std::string s(buffer, static_cast<std::size_t>(n));
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_SnprintfLogLine);

}  // namespace
