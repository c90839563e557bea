// Fifo of the engine: add and take on one thread, and a producer with a consumer thread.
#include <benchmark/benchmark.h>

#include <vector>

#include "msg/util.h"
#include "stack/engine/core_port.h"

namespace {

core_fifo_t* new_fifo() {
    auto* fifo = static_cast<core_fifo_t*>(core_util_malloc(sizeof(core_fifo_t)));
    core_fifo_init(fifo);
    return fifo;
}

// Adds `depth` items, then takes them all: appending walks the list, so depth matters.
void BM_FifoAddTryget(benchmark::State& state) {
    core_fifo_t* fifo = new_fifo();
    const int depth = static_cast<int>(state.range(0));
    std::vector<int> items(static_cast<size_t>(depth));
    for (auto _ : state) {
        for (int& item : items) core_fifo_add(fifo, &item);
        for (int i = 0; i < depth; ++i) benchmark::DoNotOptimize(core_fifo_tryget(fifo));
    }
    state.SetItemsProcessed(state.iterations() * depth);
    core_fifo_free(fifo);
}
BENCHMARK(BM_FifoAddTryget)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

struct Producer {
    core_fifo_t* fifo;
    std::vector<int>* items;
};

void* produce(void* arg) {
    auto* producer = static_cast<Producer*>(arg);
    for (int& item : *producer->items) core_fifo_add(producer->fifo, &item);
    return nullptr;
}

// A producer thread adds items that the benchmark thread takes with the blocking get; the
// batch stays below the fifo's bound, so no add is refused.
void BM_FifoProducerConsumer(benchmark::State& state) {
    core_fifo_t* fifo = new_fifo();
    std::vector<int> items(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        Producer producer{fifo, &items};
        core_thread_t* thread = core_thread_create(0, produce, &producer);
        for (size_t i = 0; i < items.size(); ++i) benchmark::DoNotOptimize(core_fifo_get(fifo));
        core_thread_join(thread);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    core_fifo_free(fifo);
}
BENCHMARK(BM_FifoProducerConsumer)->Arg(500)->UseRealTime();

}  // namespace
