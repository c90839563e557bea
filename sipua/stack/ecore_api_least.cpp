// Stand-ins of the stack programming interface that the send path, the automatic actions and
// the incoming dispatch need before that interface exists: the message callbacks queue the
// events the responses and requests raise, and the resend and refresh operations of calls and
// subscriptions only record that they were asked for. The stack programming interface replaces
// this file in place.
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

ecore_tr_owner_t* owner_of(core_transaction_t* tr) {
    return tr != nullptr ? static_cast<ecore_tr_owner_t*>(tr->owner) : nullptr;
}

// The event of a client transaction's answer class (0 for 1xx .. 5 for 6xx) by what the
// transaction belongs to.
void report_answer(int answer_class, core_transaction_t* tr) {
    static const int kCall[] = {ECORE_CALL_PROCEEDING, ECORE_CALL_ANSWERED, ECORE_CALL_REDIRECTED,
                                ECORE_CALL_REQUESTFAILURE, ECORE_CALL_SERVERFAILURE, ECORE_CALL_GLOBALFAILURE};
    static const int kInCall[] = {ECORE_CALL_MESSAGE_PROCEEDING,     ECORE_CALL_MESSAGE_ANSWERED,
                                  ECORE_CALL_MESSAGE_REDIRECTED,     ECORE_CALL_MESSAGE_REQUESTFAILURE,
                                  ECORE_CALL_MESSAGE_SERVERFAILURE, ECORE_CALL_MESSAGE_GLOBALFAILURE};
    static const int kSubscription[] = {ECORE_SUBSCRIPTION_PROCEEDING,     ECORE_SUBSCRIPTION_ANSWERED,
                                        ECORE_SUBSCRIPTION_REDIRECTED,     ECORE_SUBSCRIPTION_REQUESTFAILURE,
                                        ECORE_SUBSCRIPTION_SERVERFAILURE, ECORE_SUBSCRIPTION_GLOBALFAILURE};
    static const int kNotification[] = {ECORE_NOTIFICATION_PROCEEDING,     ECORE_NOTIFICATION_ANSWERED,
                                        ECORE_NOTIFICATION_REDIRECTED,     ECORE_NOTIFICATION_REQUESTFAILURE,
                                        ECORE_NOTIFICATION_SERVERFAILURE, ECORE_NOTIFICATION_GLOBALFAILURE};
    static const int kMessage[] = {ECORE_MESSAGE_PROCEEDING,     ECORE_MESSAGE_ANSWERED,
                                   ECORE_MESSAGE_REDIRECTED,     ECORE_MESSAGE_REQUESTFAILURE,
                                   ECORE_MESSAGE_SERVERFAILURE, ECORE_MESSAGE_GLOBALFAILURE};
    ecore_tr_owner_t* owner = owner_of(tr);
    ecore_reg_t* registration = nullptr;
    if (owner != nullptr && owner->call != nullptr) {
        const bool invite = tr->ctx_type == ICT;
        ecore_report_call_event(invite ? kCall[answer_class] : kInCall[answer_class], owner->call, owner->dialog, tr);
    } else if (owner != nullptr && owner->subscription != nullptr) {
        ecore_report_event(
            ecore_event_init_for_subscribe(kSubscription[answer_class], owner->subscription, owner->dialog, tr));
    } else if (owner != nullptr && owner->notification != nullptr) {
        ecore_report_event(
            ecore_event_init_for_notify(kNotification[answer_class], owner->notification, owner->dialog, tr));
    } else if (ecore_reg_find_by_transaction(&registration, tr) == 0) {
        if (answer_class == 0) return;
        const int type = answer_class == 1 ? ECORE_REGISTRATION_SUCCESS : ECORE_REGISTRATION_FAILURE;
        ecore_report_event(ecore_event_init_for_reg(type, registration, tr));
    } else {
        ecore_report_event(ecore_event_init_for_message(kMessage[answer_class], tr));
    }
}

}  // namespace

// ---- Message callbacks ------------------------------------------------------------------------

void ecore_cb_rcv_1xx(int /*type*/, core_transaction_t* tr, core_message_t* /*message*/) { report_answer(0, tr); }
void ecore_cb_rcv_2xx(int /*type*/, core_transaction_t* tr, core_message_t* /*message*/) { report_answer(1, tr); }
void ecore_cb_rcv_3xx(int /*type*/, core_transaction_t* tr, core_message_t* /*message*/) { report_answer(2, tr); }
void ecore_cb_rcv_4xx(int /*type*/, core_transaction_t* tr, core_message_t* /*message*/) { report_answer(3, tr); }
void ecore_cb_rcv_5xx(int /*type*/, core_transaction_t* tr, core_message_t* /*message*/) { report_answer(4, tr); }
void ecore_cb_rcv_6xx(int /*type*/, core_transaction_t* tr, core_message_t* /*message*/) { report_answer(5, tr); }

void ecore_cb_snd_response(int /*type*/, core_transaction_t* tr, core_message_t* response) {
    ecore_tr_owner_t* owner = owner_of(tr);
    if (owner == nullptr || owner->call == nullptr || response == nullptr) return;
    if (response->status_code < 200 || response->status_code > 299) return;
    if (ecore_message_is_method(tr->orig_request, "BYE"))
        ecore_report_call_event(ECORE_CALL_CLOSED, owner->call, owner->dialog, tr);
    else if (ecore_message_is_method(tr->orig_request, "UPDATE"))
        ecore_report_call_event(ECORE_CALL_2XX_FOR_UPDATE_SENT, owner->call, owner->dialog, tr);
}

void ecore_cb_rcv_register(int /*type*/, core_transaction_t* tr, core_message_t* /*message*/) {
    ecore_report_event(ecore_event_init_for_message(ECORE_MESSAGE_NEW, tr));
}

void ecore_cb_rcv_request(int /*type*/, core_transaction_t* tr, core_message_t* request) {
    ecore_tr_owner_t* owner = owner_of(tr);
    if (owner != nullptr && owner->notification != nullptr && ecore_message_is_method(request, "SUBSCRIBE")) {
        ecore_report_event(
            ecore_event_init_for_notify(ECORE_IN_SUBSCRIPTION_NEW, owner->notification, owner->dialog, tr));
    } else if (owner != nullptr && owner->subscription != nullptr && ecore_message_is_method(request, "NOTIFY")) {
        ecore_report_event(
            ecore_event_init_for_subscribe(ECORE_SUBSCRIPTION_NOTIFY, owner->subscription, owner->dialog, tr));
    } else if (owner != nullptr && owner->call != nullptr) {
        if (!ecore_message_is_method(request, "BYE"))
            ecore_report_call_event(ECORE_CALL_MESSAGE_NEW, owner->call, owner->dialog, tr);
    } else {
        ecore_report_event(ecore_event_init_for_message(ECORE_MESSAGE_NEW, tr));
    }
}

// ---- Resends and refreshes ------------------------------------------------------------------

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
