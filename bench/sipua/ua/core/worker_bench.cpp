// The worker's event road (events added on another thread, drained and dispatched on the worker)
// and the process-wide counters under the phone lock.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "msg/util.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/engine/core_port.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_util.h"

namespace {

// A stack context with its lock and event queue, bound to the calling thread.
ecore_context_t* make_context() {
    ecore_context_key_create();
    ecore_context_t* context = ecore_context_alloc();
    context->lock = core_mutex_init();
    context->events = static_cast<core_fifo_t*>(core_util_malloc(sizeof(core_fifo_t)));
    core_fifo_init(context->events);
    return context;
}

void free_context(ecore_context_t* context) {
    core_fifo_free(context->events);
    core_mutex_destroy(context->lock);
    ecore_context_set(nullptr);
    core_util_free(context);
}

// Events of a row without handler, 100 per batch, added by a second thread bound to the same
// context while the worker drains.
void BM_EventRoad(benchmark::State& state) {
    slog_reset();
    slog_set_level(SLOG_MODULE_ANY, SLOG_LEVEL_EMERG);
    ecore_context_t* context = make_context();
    constexpr int kBatch = 100;
    for (auto _ : state) {
        std::thread producer([context] {
            ecore_context_set(context);
            for (int i = 0; i < kBatch; ++i) {
                ecore_event_t* event = nullptr;
                ecore_event_init(&event, ECORE_REGISTRATION_NEW);
                ecore_event_add(event);
            }
        });
        producer.join();
        sipua_worker_drain_events();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    free_context(context);
}
BENCHMARK(BM_EventRoad);

void BM_NextRseq(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(sipua_util_next_rseq());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NextRseq)->Threads(1)->Threads(4);

void BM_RtpPortTakeAndRelease(benchmark::State& state) {
    sipua_util_set_rtp_range(11780, 11800);
    for (auto _ : state) sipua_util_release_rtp_port(sipua_util_next_rtp_port());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RtpPortTakeAndRelease);

}  // namespace
