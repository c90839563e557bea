// Stand-ins of the stack programming interface that the send path, the automatic actions and
// the incoming dispatch need before that interface exists: the refresh rule is real, and the
// resend and refresh operations only record that they were asked for. The stack programming
// interface replaces this file in place.
#include "stack/ecore_api_least.h"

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
#include "stack/core_dialog.h"
#include "stack/core_port.h"
#include "stack/core_transaction.h"
#include "stack/eCore.h"
#include "stack/ecore_api.h"
#include "stack/ecore_callbacks.h"
#include "stack/ecore_events.h"
#include "stack/ecore_objects.h"

namespace {

std::mutex g_mutex;
std::vector<ecore_api_call_t> g_calls;
int g_result = 0;

int record(const char* operation, int object_id, const ecore_dialog_t* dialog, core_transaction_t* transaction,
           const char* cseq = nullptr) {
    std::lock_guard<std::mutex> hold(g_mutex);
    ecore_api_call_t call;
    call.operation = operation;
    call.object_id = object_id;
    call.dialog_id = dialog != nullptr ? dialog->id : 0;
    call.transaction = transaction;
    if (cseq != nullptr) call.cseq = cseq;
    g_calls.push_back(call);
    return g_result;
}

}  // namespace

// ---- Failover, resends and refreshes ----------------------------------------------------------

int ecore_invite_failover_check(core_transaction_t* /*tr*/, core_message_t* /*message*/) { return 0; }

int ecore_call_redirect_invite(ecore_call_t* call, ecore_dialog_t* dialog, core_transaction_t* tr,
                               const char* cseq_number) {
    return record(__func__, call != nullptr ? call->id : 0, dialog, tr, cseq_number);
}

int ecore_subscribe_send_request_with_credential(ecore_subscribe_t* subscription, ecore_dialog_t* dialog,
                                                 core_transaction_t* tr) {
    return record(__func__, subscription != nullptr ? subscription->id : 0, dialog, tr);
}

int ecore_notify_send_request_with_credential(ecore_notify_t* notification, ecore_dialog_t* dialog,
                                              core_transaction_t* tr) {
    return record(__func__, notification != nullptr ? notification->id : 0, dialog, tr);
}

int ecore_subscribe_automatic_refresh(ecore_subscribe_t* subscription, ecore_dialog_t* dialog,
                                      core_transaction_t* last, int /*unsubscribe*/) {
    return record(__func__, subscription != nullptr ? subscription->id : 0, dialog, last);
}

int ecore_register_send_register(int registration_id, core_message_t* /*request*/) {
    return record(__func__, registration_id, nullptr, nullptr);
}

int ecore_retry_with_auth(ecore_dialog_t* dialog, core_transaction_t** slot, int* /*retries*/) {
    return record(__func__, 0, dialog, slot != nullptr ? *slot : nullptr);
}

int ecore_retry_with_expire(ecore_dialog_t* dialog, core_transaction_t** slot, int* /*retries*/) {
    return record(__func__, 0, dialog, slot != nullptr ? *slot : nullptr);
}

// The overlap setting does not exist yet, so the lead time follows the period alone.
int ecore_refresh_is_due(int start_seconds, int period_seconds) {
    if (period_seconds == 0) return 0;
    int lead = 0;
    if (period_seconds >= 1200)
        lead = period_seconds - 600;
    else if (period_seconds < 60)
        lead = period_seconds - 5;
    else
        lead = period_seconds / 2;
    if (lead <= 4) lead = 5;
    int now = 0;
    core_getsystemtime(&now);
    return now - start_seconds > lead ? 1 : 0;
}

// ---- Tests only -------------------------------------------------------------------------------

std::vector<ecore_api_call_t> ecore_api_least_calls() {
    std::lock_guard<std::mutex> hold(g_mutex);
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
