// The resend of notifications that the automatic actions call: it records that it was asked for
// and answers the result the tests set (see ecore_api_least.h).
#include "stack/api/ecore_api_least.h"

#include <cstdio>
#include <mutex>

#include "msg/from.h"
#include "msg/header.h"
#include "msg/list.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "stack/api/ecore_api.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_port.h"
#include "stack/engine/core_transaction.h"

namespace {

// Records each request to resend a notification, without building or sending any message, and
// answers it with a preset result. A test sets that result, lets the automatic actions run, then
// reads the recorded calls back in order. One mutex guards both the list and the result, so the
// calls may come from another thread than the test's.
std::mutex g_mutex;
std::vector<ecore_api_call_t> g_calls;
int g_result = 0;

// The transaction pointer is stored but not followed here, and may outlive its object: compare it,
// don't read through it.
int record(const char* operation, int object_id, const ecore_dialog_t* dialog, core_transaction_t* transaction) {
    std::lock_guard<std::mutex> hold(g_mutex);
    ecore_api_call_t call;
    call.operation = operation;
    call.object_id = object_id;
    call.dialog_id = dialog != nullptr ? dialog->id : 0;
    call.transaction = transaction;
    g_calls.push_back(call);
    return g_result;
}

}  // namespace

// ---- Resends ---------------------------------------------------------------------------------------

int ecore_notify_send_request_with_credential(ecore_notify_t* notification, ecore_dialog_t* dialog,
                                              core_transaction_t* tr) {
    return record(__func__, notification != nullptr ? notification->id : 0, dialog, tr);
}

// ---- For the tests ----------------------------------------------------------------------------

std::vector<ecore_api_call_t> ecore_api_least_calls() {
    std::lock_guard<std::mutex> hold(g_mutex);
    // The copy is made before the lock is released, so the caller can walk it while further calls
    // are recorded.
    return g_calls;
}

void ecore_api_least_reset() {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_calls.clear();
    g_result = 0;
}

void ecore_api_least_set_result(int result) {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_result = result;
}
