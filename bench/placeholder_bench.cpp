// Baseline figure of the benchmark frame: the cost of formatting a small number.
#include <benchmark/benchmark.h>

#include <cstdio>

static void BM_FormatIndex(benchmark::State& state) {
    char line[16];
    int index = 0;
    for (auto _ : state) {
        std::snprintf(line, sizeof line, "[%03d] ", index++ & 0xff);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_FormatIndex);
