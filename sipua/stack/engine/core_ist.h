#pragma once
// State machine of the INVITE server transaction (IST): its transition table and its timer checks
// for the engine's scans.
#include "stack/engine/core_fsm.h"
#include "stack/engine/core_port.h"

struct core_transaction_t;

// New copy of the transition table; NULL when memory is short.
core_fsm_table_t* core_ist_load_fsm();
// Event type of the first timer, in the fixed check order, that runs in the current state and
// has expired; -1 when none.
int core_ist_due_timer(const core_transaction_t* transaction, const core_timeval_t* now);
// Lowers the bound to the deadlines of the timers that run in the current state.
void core_ist_lower_timeout(const core_transaction_t* transaction, core_timeval_t* bound);
