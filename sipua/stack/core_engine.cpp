// Engine lists and the process-wide mutexes shared by all engines (see core_engine.h).
#include "stack/core_engine.h"

#include <mutex>
#include <new>

#include "msg/parser.h"
#include "msg/util.h"
#include "stack/core_transaction.h"

namespace {

// Guards the engine count and the creation and release of the process-wide mutexes.
std::mutex g_guard;
// Number of living engines. The step from 0 to 1 creates the mutexes and the step from 1 to 0
// releases them, so each successful core_engine_init needs exactly one core_engine_free.
int g_engine_count = 0;

// One mutex per transaction kind, so the kinds must number 0 to 3 to stay inside the array. The
// mutexes are shared by the engines: adding an ICT transaction to one engine waits for ICT list
// work on another.
enum { kListMutexes = 4 };
core_mutex_t* g_list_mutex[kListMutexes] = {};  // indexed by core_fsm_type_t
core_mutex_t* g_id_mutex = nullptr;

// Callers hold g_guard. Resetting the pointers lets core_engine_id_mutex report NULL again once
// the last engine is gone.
void release_process_mutexes() {
    for (core_mutex_t*& mutex : g_list_mutex) {
        core_mutex_destroy(mutex);
        mutex = nullptr;
    }
    core_mutex_destroy(g_id_mutex);
    g_id_mutex = nullptr;
}

// All or nothing: five mutexes are requested first and checked afterwards, and a single failure
// releases the whole set. The engine count is then still 0, so the next core_engine_init tries
// again.
bool create_process_mutexes() {
    for (core_mutex_t*& mutex : g_list_mutex) mutex = core_mutex_init();
    g_id_mutex = core_mutex_init();
    for (core_mutex_t* mutex : g_list_mutex) {
        if (mutex == nullptr) {
            release_process_mutexes();
            return false;
        }
    }
    if (g_id_mutex == nullptr) {
        release_process_mutexes();
        return false;
    }
    return true;
}

// The result points into the engine and lives as long as it does. The two list helpers use it
// without a null check, so they must be given one of the four kinds.
core_list_t* kind_list(core_engine_t* engine, int kind) {
    switch (kind) {
        case ICT: return &engine->ict_transactions;
        case IST: return &engine->ist_transactions;
        case NICT: return &engine->nict_transactions;
        case NIST: return &engine->nist_transactions;
        default: return nullptr;
    }
}

int add_to_list(core_engine_t* engine, int kind, core_transaction_t* transaction) {
    if (engine == nullptr || transaction == nullptr) return -2;
    core_mutex_lock(g_list_mutex[kind]);
    int rc = core_list_add(kind_list(engine, kind), transaction, -1);
    core_mutex_unlock(g_list_mutex[kind]);
    // A non-negative result of core_list_add is folded to 0, so callers see either 0 or a negative
    // code.
    return rc < 0 ? rc : 0;
}

int remove_from_list(core_engine_t* engine, int kind, core_transaction_t* transaction) {
    if (engine == nullptr || transaction == nullptr) return -2;
    core_list_t* list = kind_list(engine, kind);
    core_mutex_lock(g_list_mutex[kind]);
    int rc = -1;
    core_list_iterator_t it;
    for (auto* tr = static_cast<core_transaction_t*>(core_list_get_first(list, &it)); tr != nullptr;
         tr = static_cast<core_transaction_t*>(core_list_get_next(&it))) {
        // Entries are matched by id and not by address, and the search stops at the first match.
        if (tr->transactionid == transaction->transactionid) {
            core_list_iterator_remove(&it);
            rc = 0;
            break;
        }
    }
    core_mutex_unlock(g_list_mutex[kind]);
    return rc;
}

}  // namespace

int core_engine_init(core_engine_t** engine) {
    if (engine == nullptr) return -2;
    *engine = nullptr;
    auto* created = static_cast<core_engine_t*>(core_util_malloc(sizeof(core_engine_t)));
    if (created == nullptr) return -4;
    // The allocation is raw memory; this value-initialises the struct, so application_context
    // starts as NULL.
    new (created) core_engine_t{};
    {
        std::lock_guard<std::mutex> lock(g_guard);
        if (g_engine_count == 0) {
            // On failure the count is not raised and the caller's pointer stays NULL, so there is
            // nothing for the caller to free.
            if (!create_process_mutexes()) {
                core_util_free(created);
                return -4;
            }
            core_parser_init();
        }
        ++g_engine_count;
    }
    core_list_init(&created->ict_transactions);
    core_list_init(&created->ist_transactions);
    core_list_init(&created->nict_transactions);
    core_list_init(&created->nist_transactions);
    *engine = created;
    return 0;
}

void core_engine_free(core_engine_t* engine) {
    if (engine == nullptr) return;
    core_list_free_items(&engine->ict_transactions, nullptr);
    core_list_free_items(&engine->ist_transactions, nullptr);
    core_list_free_items(&engine->nict_transactions, nullptr);
    core_list_free_items(&engine->nist_transactions, nullptr);
    core_util_free(engine);
    // The mutexes go only after this engine's lists have been emptied, and under g_guard, so that
    // a concurrent core_engine_init sees either the old set or none.
    std::lock_guard<std::mutex> lock(g_guard);
    if (--g_engine_count == 0) release_process_mutexes();
}

void core_engine_set_application_context(core_engine_t* engine, void* context) {
    if (engine != nullptr) engine->application_context = context;
}

int core_add_ict_transaction(core_engine_t* engine, core_transaction_t* tr) { return add_to_list(engine, ICT, tr); }
int core_add_ist_transaction(core_engine_t* engine, core_transaction_t* tr) { return add_to_list(engine, IST, tr); }
int core_add_nict_transaction(core_engine_t* engine, core_transaction_t* tr) { return add_to_list(engine, NICT, tr); }
int core_add_nist_transaction(core_engine_t* engine, core_transaction_t* tr) { return add_to_list(engine, NIST, tr); }

int core_remove_ict_transaction(core_engine_t* engine, core_transaction_t* tr) {
    return remove_from_list(engine, ICT, tr);
}
int core_remove_ist_transaction(core_engine_t* engine, core_transaction_t* tr) {
    return remove_from_list(engine, IST, tr);
}
int core_remove_nict_transaction(core_engine_t* engine, core_transaction_t* tr) {
    return remove_from_list(engine, NICT, tr);
}
int core_remove_nist_transaction(core_engine_t* engine, core_transaction_t* tr) {
    return remove_from_list(engine, NIST, tr);
}

// Picks the list from ctx_type, which is why the transaction is checked here first; a missing
// engine is caught further down in remove_from_list.
int core_remove_transaction(core_engine_t* engine, core_transaction_t* transaction) {
    if (transaction == nullptr) return -2;
    switch (transaction->ctx_type) {
        case ICT: return core_remove_ict_transaction(engine, transaction);
        case IST: return core_remove_ist_transaction(engine, transaction);
        case NICT: return core_remove_nict_transaction(engine, transaction);
        case NIST: return core_remove_nist_transaction(engine, transaction);
        default: return -2;
    }
}

// The caller borrows the mutex and must not keep the pointer beyond the last core_engine_free,
// which destroys it.
core_mutex_t* core_engine_id_mutex() { return g_id_mutex; }
