// Per-thread stack context: the thread-specific key, binding, the lock and the wake-up bytes.
#include "stack/context/ecore_context.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "msg/auth.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_transaction.h"

namespace {

// Ties one stack context to a thread through a pthread key and gives the code on that thread its
// lock, wake-up pipes and worker state. The key has to exist before a context is allocated,
// because binding without a key does nothing and the next ecore_context_get stops the program. A
// producer sets a flag or queues an event, writes a pipe byte, then moves the worker state from
// idle to woken; the worker brackets its work with drain begin and drain end. The flag and the
// state are sequentially consistent atomics because several threads share one context.
pthread_key_t g_context_key;
std::atomic<bool> g_key_created{false};

// The flag is tested first because pthread_getspecific is undefined for a key that was never
// created or is already deleted.
ecore_context_t* bound_context() {
    if (!g_key_created.load()) return nullptr;
    return static_cast<ecore_context_t*>(pthread_getspecific(g_context_key));
}

int write_wakeup_byte(const ecore_pipe_t* pipe) {
    if (pipe == nullptr) return CORE_BAD_PARAMETER;
    return static_cast<int>(write(pipe->write_fd, "w", 1));
}

}  // namespace

int ecore_context_key_create() {
    // Every log line of a thread names the account of its context.
    slog_set_line_index_source(ecore_context_line_index);
    if (g_key_created.load()) return 0;
    const int result = pthread_key_create(&g_context_key, nullptr);
    // Raised only once the key exists, so bound_context never reads an uncreated one; after a
    // failure it stays false and a later call tries again.
    if (result == 0) g_key_created.store(true);
    return result;
}

int ecore_context_key_delete() {
    // The exchange lets a single caller delete the key; a repeated call finds false and returns 0.
    if (!g_key_created.exchange(false)) return 0;
    return pthread_key_delete(g_context_key);
}

ecore_context_t* ecore_context_alloc() {
    // Zeroed by calloc: the pages of the tables an account never uses (TLS connections, say)
    // stay out of resident memory.
    auto* context = static_cast<ecore_context_t*>(core_util_calloc(sizeof(ecore_context_t)));
    if (context == nullptr) sipua_port_assert_fail("eCore", 88);
    ecore_context_set(context);
    return context;
}

void ecore_zero_lazily(void* block, size_t size) {
    constexpr size_t kPage = 4096;
    auto* bytes = static_cast<unsigned char*>(block);
    for (size_t at = 0; at < size; at += kPage) {
        // A block of 10000 bytes is handled as 4096, 4096 and 1808 bytes; the cut keeps the last
        // piece inside the block. Pieces are counted from the start of the block, not from page
        // boundaries.
        const size_t length = std::min(kPage, size - at);
        if (std::any_of(bytes + at, bytes + at + length, [](unsigned char byte) { return byte != 0; }))
            std::memset(bytes + at, 0, length);
    }
}

void* ecore_map_zeroed(size_t size) {
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null, so it is translated for callers that
    // test for NULL.
    return block == MAP_FAILED ? nullptr : block;
}

void ecore_unmap_zeroed(void* block, size_t size) {
    if (block != nullptr) munmap(block, size);
}

void ecore_context_set(ecore_context_t* context) {
    if (g_key_created.load()) pthread_setspecific(g_context_key, context);
}

void ecore_context_free_ua_areas(ecore_context_t* context) {
    core_util_free(context->pending_msg.extra);
    // Resetting the record drops the freed pointer, so a second call, such as the one from
    // ecore_context_free, does not free it again.
    context->pending_msg = {};
    core_util_free(context->blf_list.body);
    context->blf_list = {};
    for (auto& entry : context->feature_keys.entries) core_util_free(entry.body);
    context->feature_keys = {};
}

ecore_context_t* ecore_context_get() {
    ecore_context_t* context = bound_context();
    if (context == nullptr) sipua_port_assert_fail("eCore", 111);
    return context;
}

ecore_context_t* ecore_context_bound() { return bound_context(); }

void ecore_context_free() {
    ecore_context_t* context = bound_context();
    if (context == nullptr) return;
    // Takes no context argument, so it has to run while the context is still bound to this thread.
    ecore_clear_authentication_info();
    for (ecore_nonce_entry_t& entry : context->nonces) core_www_authenticate_free(entry.challenge);
    core_util_free(context->user_agent);
    ecore_context_free_ua_areas(context);
    // Unbound before the record goes, so a later lookup on this thread finds none instead of freed
    // memory. Another thread sharing the context keeps its own binding and must have stopped using
    // it by now.
    ecore_context_set(nullptr);
    core_util_free(context);
}

int ecore_context_line_index() {
    // Uses the lookup that tolerates a missing context, because threads without one write log
    // lines too.
    const ecore_context_t* context = bound_context();
    return context != nullptr ? context->account_index : -1;
}

void ecore_context_set_account_index(int index) { ecore_context_get()->account_index = index; }

void ecore_context_set_line_context(LineContext* line) { ecore_context_get()->line_context = line; }

namespace {
// The context whose lock the calling thread took through ecore_lock, so that a quit from the
// worker knows to release it.
thread_local const ecore_context_t* lock_held_context = nullptr;
}  // namespace

int ecore_lock() {
    ecore_context_t* context = ecore_context_get();
    const int result = core_mutex_lock(context->lock);
    // Noted only after the mutex was really taken; a failed lock must not make ecore_lock_held
    // answer true.
    if (result == 0) lock_held_context = context;
    return result;
}

int ecore_unlock() {
    ecore_context_t* context = ecore_context_get();
    if (lock_held_context == context) lock_held_context = nullptr;
    return core_mutex_unlock(context->lock);
}

// The null test comes first: a thread that holds no lock gets false without the lookup that stops
// the program when no context is bound.
bool ecore_lock_held() { return lock_held_context != nullptr && lock_held_context == ecore_context_get(); }

int ecore_wakeup() { return write_wakeup_byte(ecore_context_get()->wakeup_pipe); }

int ecore_wakeup_event() { return write_wakeup_byte(ecore_context_get()->event_pipe); }

void ecore_wakeup_actions() {
    ecore_context_t* context = ecore_context_get();
    // The flag before the byte: a worker woken by the byte sees the flag.
    __atomic_store_n(&context->actions_due, 1, __ATOMIC_SEQ_CST);
    // Reaches a worker blocked in ecore_event_wait, while the call after it covers one outside its
    // drain. The result can be ignored: a full pipe refuses the byte but is readable already.
    write_wakeup_byte(context->event_pipe);
    ecore_worker_wake();
}

void ecore_worker_drain_begin() {
    __atomic_store_n(&ecore_context_get()->worker_state, ECORE_WORKER_DRAINING, __ATOMIC_SEQ_CST);
}

bool ecore_worker_drain_end() {
    ecore_context_t* context = ecore_context_get();
    // Idle is published before the check below. In the opposite order, an event queued between
    // check and store would find the worker still draining, skip the wake and be left waiting.
    __atomic_store_n(&context->worker_state, ECORE_WORKER_IDLE, __ATOMIC_SEQ_CST);
    // A producer either saw the worker idle and wakes it, or left what this check finds.
    if (!ecore_actions_due() && core_fifo_size(context->events) <= 0) return false;
    int expected = ECORE_WORKER_IDLE;
    // Fails when a producer has already moved the state to woken; the drain then ends, and that
    // producer's wake-up starts the next one.
    return __atomic_compare_exchange_n(&context->worker_state, &expected, ECORE_WORKER_DRAINING, false,
                                       __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

void ecore_worker_wake() {
    ecore_context_t* context = ecore_context_get();
    int expected = ECORE_WORKER_IDLE;
    // Only the step from idle to woken calls the worker, so ten events queued before the next
    // drain cause one wake. While it drains, nothing happens here.
    if (__atomic_compare_exchange_n(&context->worker_state, &expected, ECORE_WORKER_WOKEN, false, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST))
        sipua_worker_wake();
}

// Reading and clearing are one atomic step, so a flag raised at the same moment is either returned
// now or kept for the next call.
bool ecore_take_actions_due() { return __atomic_exchange_n(&ecore_context_get()->actions_due, 0, __ATOMIC_SEQ_CST) != 0; }

bool ecore_actions_due() { return __atomic_load_n(&ecore_context_get()->actions_due, __ATOMIC_SEQ_CST) != 0; }

int ecore_transaction_init(core_transaction_t** transaction, int kind, core_engine_t* engine, core_message_t* message) {
    const int result = core_transaction_init(transaction, kind, engine, message);
    if (result != 0) return result;
    const ecore_context_t* context = ecore_context_get();
    core_transaction_t* created = *transaction;
    const int server = sipua_util_get_server_index(message);
    const bool known = server >= 0 && server < ECORE_SERVER_ENTRIES;
    // An index outside the table is stored as -1, while the retry count below falls back to entry
    // 0, so the table is never read out of bounds.
    created->stack.server_index = known ? server : -1;
    created->stack.retries_per_destination = context->servers[known ? server : 0].retry_count;
    created->retransmissions = 0;
    created->stack.failover = 0;
    if (message != nullptr) created->stack.app_type = message->app_type;
    return 0;
}

int ecore_transaction_find(int transaction_id, core_transaction_t** transaction) {
    ecore_context_t* context = ecore_context_get();
    for (core_list_node_t* node = context->transactions.first; node != nullptr; node = node->next) {
        auto* candidate = static_cast<core_transaction_t*>(node->element);
        if (candidate->transactionid == transaction_id) {
            *transaction = candidate;
            return 0;
        }
    }
    *transaction = nullptr;
    return CORE_NOT_FOUND;
}
