#include <benchmark/benchmark.h>

#include "ORVLib/_chList.h"

namespace {

using IntList = ORV_ListHelper::chObjList_dynamic<int, 16>;

// push_back of n values, then erasing them all: the second round reuses the pool.
void BM_ListPushBackErase(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    IntList list;
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) list.push_back(i);
        for (IntList::iterator it = list.begin(); it != list.end();) it = list.erase(it);
    }
    state.counters["system_blocks"] = static_cast<double>(orvx_node_alloc_block_requests());
}
BENCHMARK(BM_ListPushBackErase)->Arg(16)->Arg(1000);

}  // namespace
