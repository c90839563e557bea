// Kill and transport-error callbacks of the four transaction kinds. For now they take the
// transaction out of its engine list and log; reporting the end to the transaction's owner
// (registration, call, subscription, notification) comes with the stack objects.
#include "stack/core_engine.h"
#include "stack/core_transaction.h"
#include "stack/eCore.h"
#include "stack/ecore_api.h"
#include "ua/sipua_log.h"

namespace {
constexpr int kLevelCritical = 2;
}

void ecore_cb_kill_transaction(int /*kind*/, core_transaction_t* tr) {
    if (core_remove_transaction(tr != nullptr ? tr->engine : nullptr, tr) != 0)
        slog_print(SLOG_MODULE_SDL, kLevelCritical, "[%03d] Could not remove transaction  (id=%i)\r\n",
                   ecore_context_line_index(), tr != nullptr ? tr->transactionid : -1);
}

void ecore_cb_transport_error(int /*kind*/, core_transaction_t* tr, int /*error*/) {
    slog_print(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "[%03d] transport error (id=%i)\r\n", ecore_context_line_index(),
               tr != nullptr ? tr->transactionid : -1);
}
