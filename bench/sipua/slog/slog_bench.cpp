// Cost of a log line: below its module's threshold (one comparison, nothing allocated) against
// a line that is formatted and handed to an output; and the account prefix of a worker's line,
// formatted by hand from the stack context against SLOG_LINE.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "slog/slog.h"
#include "stack/context/ecore_context.h"

namespace {

std::atomic<long> g_allocations{0};

void discard(const char*, int) {}

// Argument 0: the line is below its threshold; 1: it is formatted and handed to a callback.
void BM_Line(benchmark::State& state) {
    const bool written = state.range(0) != 0;
    slog_init("SIP", 0, written ? discard : nullptr);
    slog_set_level(SLOG_MODULE_SUA, written ? SLOG_LEVEL_DEBUG : SLOG_LEVEL_NOTICE);
    const long before = g_allocations.load();
    int i = 0;
    for (auto _ : state) slog_print(SLOG_MODULE_SUA, SLOG_LEVEL_DEBUG, "[%03d] line %d %s\n", -1, ++i, "text");
    state.counters["allocations_per_line"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
    state.SetLabel(written ? "written" : "below threshold");
    slog_reset();
}
BENCHMARK(BM_Line)->Arg(0)->Arg(1);

// A worker's line with its account prefix. Argument 0 below the threshold, 1 written; the label
// tells the hand-formatted prefix from SLOG_LINE.
void account_line(benchmark::State& state, bool through_macro) {
    const bool written = state.range(0) != 0;
    ecore_context_key_create();
    ecore_context_t context{};
    context.account_index = 3;
    ecore_context_set(&context);
    slog_init("SIP", 0, written ? discard : nullptr);
    slog_set_level(SLOG_MODULE_SDL, written ? SLOG_LEVEL_DEBUG : SLOG_LEVEL_NOTICE);
    int i = 0;
    for (auto _ : state) {
        if (through_macro)
            SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_DEBUG, "line %d %s\n", ++i, "text");
        else
            slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_DEBUG, "[%03d] line %d %s\n", ecore_context_line_index(), ++i,
                       "text");
    }
    state.SetLabel(std::string(through_macro ? "SLOG_LINE, " : "by hand, ") + (written ? "written" : "below threshold"));
    ecore_context_set(nullptr);
    slog_reset();
}
void BM_AccountLineByHand(benchmark::State& state) { account_line(state, false); }
void BM_AccountLine(benchmark::State& state) { account_line(state, true); }
BENCHMARK(BM_AccountLineByHand)->Arg(0)->Arg(1);
BENCHMARK(BM_AccountLine)->Arg(0)->Arg(1);

}  // namespace

// Counts every allocation of the program, so the figures above show what a line allocates.
// The replacement pairs malloc with free itself; GCC cannot see that and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
