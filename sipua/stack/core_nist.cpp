// Non-INVITE server transaction: timer check of the engine's scans. Its transitions follow with
// the server machines; until then every event it receives is dropped.
#include "stack/core_nist.h"

#include "stack/core_transaction.h"

core_fsm_table_t* core_nist_load_fsm() { return core_fsm_table_build(nullptr, 0); }

int core_nist_due_timer(const core_transaction_t* transaction, const core_timeval_t* now) {
    const core_nist_context_t* nist = transaction->nist_context;
    if (nist == nullptr || transaction->state != NIST_COMPLETED) return -1;
    return core_fsm_timer_due(&nist->timer_j_start, now) ? CORE_EVT_TIMEOUT_J : -1;
}

void core_nist_lower_timeout(const core_transaction_t* transaction, core_timeval_t* bound) {
    const core_nist_context_t* nist = transaction->nist_context;
    if (nist != nullptr && transaction->state == NIST_COMPLETED) core_timer_min(bound, &nist->timer_j_start);
}
