#pragma once
// Transaction engine of one stack instance. For now it holds the four transaction lists with
// the process-wide list and id mutexes; running events, timers and callbacks join it later.
#include "msg/list.h"
#include "stack/core_port.h"

struct core_transaction_t;

struct core_engine_t {
    void* application_context;  // the owner, not owned
    core_list_t ict_transactions;   // core_transaction_t*, in creation order, not owned
    core_list_t ist_transactions;
    core_list_t nict_transactions;
    core_list_t nist_transactions;
};

// Process-wide set-up on the first engine (mutexes, the parser's header-name table), then a new engine with four empty lists; 0, -2 for a
// NULL out, -4 when memory is short.
int core_engine_init(core_engine_t** engine);
// Frees the engine (its transactions must already be gone); the last one releases the
// process-wide mutexes.
void core_engine_free(core_engine_t* engine);
void core_engine_set_application_context(core_engine_t* engine, void* context);

// Append to the list of that kind under its mutex; 0, -2 for a missing engine or transaction.
int core_add_ict_transaction(core_engine_t* engine, core_transaction_t* transaction);
int core_add_ist_transaction(core_engine_t* engine, core_transaction_t* transaction);
int core_add_nict_transaction(core_engine_t* engine, core_transaction_t* transaction);
int core_add_nist_transaction(core_engine_t* engine, core_transaction_t* transaction);

// Remove by transaction id under the list's mutex: 0 removed, -1 absent, -2 for a missing
// transaction or an unknown kind. The transaction is not freed.
int core_remove_transaction(core_engine_t* engine, core_transaction_t* transaction);
int core_remove_ict_transaction(core_engine_t* engine, core_transaction_t* transaction);
int core_remove_ist_transaction(core_engine_t* engine, core_transaction_t* transaction);
int core_remove_nict_transaction(core_engine_t* engine, core_transaction_t* transaction);
int core_remove_nist_transaction(core_engine_t* engine, core_transaction_t* transaction);

// The process-wide mutex of the transaction id counter; NULL while no engine exists.
core_mutex_t* core_engine_id_mutex();
