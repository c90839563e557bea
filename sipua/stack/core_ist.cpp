// INVITE server transaction: timer checks of the engine's scans. Its transitions follow with
// the server machines; until then every event it receives is dropped.
#include "stack/core_ist.h"

#include "stack/core_transaction.h"

core_fsm_table_t* core_ist_load_fsm() { return core_fsm_table_build(nullptr, 0); }

int core_ist_due_timer(const core_transaction_t* transaction, const core_timeval_t* now) {
    const core_ist_context_t* ist = transaction->ist_context;
    if (ist == nullptr) return -1;
    if (transaction->state == IST_CONFIRMED)
        return core_fsm_timer_due(&ist->timer_i_start, now) ? CORE_EVT_TIMEOUT_I : -1;
    if (transaction->state != IST_COMPLETED) return -1;
    if (core_fsm_timer_due(&ist->timer_h_start, now)) return CORE_EVT_TIMEOUT_H;
    if (core_fsm_timer_due(&ist->timer_g_start, now)) return CORE_EVT_TIMEOUT_G;
    return -1;
}

void core_ist_lower_timeout(const core_transaction_t* transaction, core_timeval_t* bound) {
    const core_ist_context_t* ist = transaction->ist_context;
    if (ist == nullptr) return;
    if (transaction->state == IST_CONFIRMED) {
        core_timer_min(bound, &ist->timer_i_start);
    } else if (transaction->state == IST_COMPLETED) {
        core_timer_min(bound, &ist->timer_h_start);
        core_timer_min(bound, &ist->timer_g_start);
    }
}
