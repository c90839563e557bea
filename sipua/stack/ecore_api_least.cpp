// Stand-ins of the stack programming interface that the send path, the automatic actions and
// the incoming dispatch need before that interface exists: the message callbacks queue the
// events the responses and requests raise, the in-dialog request builder is real (enough for
// ACKs), and the resend and refresh operations of calls and subscriptions only record that they
// were asked for. The stack programming interface replaces this file in place.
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

// A tag parameter of the header, or NULL.
core_uri_param_t* tag_of(const core_from_t* header) {
    core_uri_param_t* tag = nullptr;
    if (header == nullptr || core_uri_param_get_by_name(&header->params, "tag", &tag) != 0) return nullptr;
    return tag;
}

int add_tag(core_from_t* header, const char* value) {
    char* name = core_util_strdup("tag");
    char* copy = core_util_strdup(value);
    if (name == nullptr || copy == nullptr || core_uri_param_add(&header->params, name, copy) != 0) {
        core_util_free(name);
        core_util_free(copy);
        return -4;
    }
    return 0;
}

// Copies a header record into the message field; the copy's code on failure.
template <typename T>
int copy_into(const T* source, T** field, int (*clone)(const T*, T**)) {
    if (source == nullptr) return 0;
    return clone(source, field);
}

// The local address text for a Via of this stack: the transport's masquerade address, else
// the bound address of the current transport, else the loopback address.
void local_host(char* host, size_t size) {
    ecore_context_t* context = ecore_context_get();
    std::snprintf(host, size, "%s", "127.0.0.1");
    if (context->udp_state.masquerade_address[0] != '\0') {
        std::snprintf(host, size, "%.63s", context->udp_state.masquerade_address);
        return;
    }
    const sockaddr_storage& local = context->udp_state.local_address;
    if (local.ss_family == AF_INET || local.ss_family == AF_INET6) {
        char text[NI_MAXHOST];
        if (getnameinfo(reinterpret_cast<const sockaddr*>(&local), sizeof local, text, sizeof text, nullptr, 0,
                        NI_NUMERICHOST) == 0)
            std::snprintf(host, size, "%.63s", text);
    }
}

int build_in_dialog(core_message_t* request, const char* method, const core_dialog_t* dialog, const char* transport) {
    core_message_set_version(request, core_util_strdup("SIP/2.0"));
    core_message_set_method(request, core_util_strdup(method));
    const core_contact_t* target =
        dialog->remote_contact_uri != nullptr ? dialog->remote_contact_uri : dialog->remote_uri;
    if (target == nullptr || target->url == nullptr) return -2;
    core_uri_t* uri = nullptr;
    int rc = core_uri_clone(target->url, &uri);
    if (rc != 0) return rc;
    core_message_set_req_uri(request, uri);
    if ((rc = copy_into(dialog->remote_uri, &request->to, core_to_clone)) != 0) return rc;
    if ((rc = copy_into(dialog->local_uri, &request->from, core_from_clone)) != 0) return rc;
    if (request->to == nullptr || request->from == nullptr) return -2;
    if (dialog->remote_tag != nullptr && tag_of(request->to) == nullptr &&
        (rc = add_tag(request->to, dialog->remote_tag)) != 0)
        return rc;
    if (dialog->local_tag != nullptr && tag_of(request->from) == nullptr &&
        (rc = add_tag(request->from, dialog->local_tag)) != 0)
        return rc;
    if ((rc = core_message_set_call_id(request, dialog->call_id)) != 0) return rc;
    char cseq[48];
    std::snprintf(cseq, sizeof cseq, "%d %s", dialog->local_cseq, method);
    if ((rc = core_message_set_cseq(request, cseq)) != 0) return rc;
    for (core_list_node_t* node = dialog->route_set.first; node != nullptr; node = node->next) {
        char* text = nullptr;
        if ((rc = core_route_to_str(static_cast<core_route_t*>(node->element), &text)) != 0) return rc;
        rc = core_message_set_route(request, text);
        core_util_free(text);
        if (rc != 0) return rc;
    }
    char host[80];
    local_host(host, sizeof host);
    char via[200];
    std::snprintf(via, sizeof via, "SIP/2.0/%s %s;branch=z9hG4bK%u", transport != nullptr ? transport : "UDP", host,
                  static_cast<unsigned>(core_util_random_number()));
    if ((rc = core_message_set_via(request, via)) != 0) return rc;
    const char* user_agent = ecore_context_get()->user_agent;
    if (user_agent != nullptr && (rc = core_message_set_header(request, "User-Agent", user_agent)) != 0) return rc;
    return core_message_set_content_length(request, "0");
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

int ecore_register_send_register(int registration_id, core_message_t* /*request*/) {
    return record(__func__, registration_id, nullptr, nullptr);
}

// ---- Builders ---------------------------------------------------------------------------------

int ecore_generate_request_within_dialog(core_message_t** request, const char* method, core_dialog_t* dialog,
                                         const char* transport) {
    *request = nullptr;
    if (method == nullptr || dialog == nullptr) return -2;
    core_message_t* built = nullptr;
    int rc = core_message_init(&built);
    if (rc != 0) return rc;
    rc = build_in_dialog(built, method, dialog, transport);
    if (rc != 0) {
        core_message_free(built);
        return rc;
    }
    *request = built;
    return 0;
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
