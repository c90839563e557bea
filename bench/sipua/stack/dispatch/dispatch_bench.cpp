// Incoming entry: an OPTIONS text parsed, dispatched into a new non-INVITE server transaction,
// answered 200 and sent on a counting transport, with the transaction released again. The
// figure is messages per second.
#include <benchmark/benchmark.h>

#include <string>

#include "msg/list.h"
#include "msg/util.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/dispatch/ecore_incoming.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_port.h"
#include "stack/engine/core_transaction.h"

namespace {

int g_sent = 0;

int count_send(core_transaction_t*, core_message_t*, char*, int, int) {
    ++g_sent;
    return 0;
}

const std::string kOptions =
    "OPTIONS sip:bob@127.0.0.1 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.2:5060;branch=z9hG4bKbench1\r\n"
    "Max-Forwards: 70\r\n"
    "From: <sip:alice@127.0.0.2>;tag=f1\r\n"
    "To: <sip:bob@127.0.0.1>\r\n"
    "Call-ID: bench1@127.0.0.2\r\n"
    "CSeq: 1 OPTIONS\r\n"
    "Accept: application/sdp\r\n"
    "Content-Length: 0\r\n\r\n";

void BM_IncomingOptionsTo200(benchmark::State& state) {
    ecore_context_key_create();
    ecore_context_t* context = ecore_context_alloc();
    context->lock = core_mutex_init();
    core_engine_init(&context->engine);
    ecore_set_callbacks(context->engine);
    context->udp.send = count_send;
    context->events = static_cast<core_fifo_t*>(core_util_malloc(sizeof(core_fifo_t)));
    core_fifo_init(context->events);
    context->event_pipe = ecore_pipe_new();
    context->wakeup_pipe = ecore_pipe_new();
    g_sent = 0;
    std::string text;
    char drain[512];
    for (auto _ : state) {
        text = kOptions;
        ecore_handle_incoming_message(&text[0], static_cast<int>(text.size()), 3, "127.0.0.2", 5060);
        auto* tr = static_cast<core_transaction_t*>(core_list_get(&context->transactions, 0));
        core_nist_execute(context->engine);  // the server transaction takes its request
        ecore_send_default_answer(nullptr, tr, nullptr, 200, nullptr);
        core_nist_execute(context->engine);
        core_list_remove(&context->transactions, 0);
        core_transaction_free(tr);
        while (void* event = core_fifo_tryget(context->events)) ecore_event_free(static_cast<ecore_event_t*>(event));
        ecore_pipe_read(context->wakeup_pipe, drain, sizeof drain);
        ecore_pipe_read(context->event_pipe, drain, sizeof drain);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["answers_sent"] = g_sent;
    core_fifo_free(context->events);
    ecore_pipe_free(context->event_pipe);
    ecore_pipe_free(context->wakeup_pipe);
    core_engine_free(context->engine);
    core_mutex_destroy(context->lock);
    ecore_context_free();
}
BENCHMARK(BM_IncomingOptionsTo200);

}  // namespace
