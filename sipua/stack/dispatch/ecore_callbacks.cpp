// The stack's engine callbacks, its send path with destination choice and server failover, the
// 200 OK resend until the ACK, and the automatic actions of the account worker.
#include "stack/dispatch/ecore_callbacks.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "msg/list.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "slog/slog.h"
#include "stack/api/ecore_api.h"
#include "stack/api/ecore_tr_callbacks.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_port.h"
#include "stack/engine/core_transaction.h"

namespace {

constexpr int kLevelError = 3;
// Inclusive limit on the age of a transaction that may still trigger a resend: born at second
// 1000, it counts up to 1119 and no longer at 1120.
constexpr int kRecentSeconds = 119;
// The retry counters are compared with "<=" against this value and raised once per attempt, so the
// attempt made at exactly this count is still allowed.
constexpr int kMaxCredentialRetries = ECORE_MAX_CREDENTIAL_RETRIES;
// The tenth resend is the last one; the next pass that finds the 200 OK still kept ends the call.
constexpr int kMaxUnacked200okResends = 10;

// Atomic, so the count can be read without a lock while another thread runs a pass.
std::atomic<int> g_200ok_passes{0};

// Only requests carry a method; a message without one is treated as a response throughout the send
// path.
bool is_request(const core_message_t* message) { return message->method != nullptr; }

// A parameter that is absent, has no value or has an empty one gives nullptr alike, so callers
// simply fall through to their next choice. The text returned still belongs to the parameter list.
const char* param_value(const core_list_t* params, const char* name) {
    core_uri_param_t* param = nullptr;
    if (core_uri_param_get_by_name(params, name, &param) != 0 || param->value == nullptr || param->value[0] == '\0')
        return nullptr;
    return param->value;
}

// Destination of a response from its top Via: maddr, else received, else the Via host; the rport
// value, else the Via port, else 5060.
void response_destination(const core_via_t* via, char* host, size_t size, int* port) {
    const char* chosen = param_value(&via->params, "maddr");
    if (chosen == nullptr) chosen = param_value(&via->params, "received");
    if (chosen == nullptr) chosen = via->host;
    // With no host at all the buffer becomes an empty string, which the send path later passes to
    // the transport as nullptr. A longer host is cut to the buffer size.
    std::snprintf(host, size, "%s", chosen != nullptr ? chosen : "");
    // A bare "rport" without a value does not count: "host:5080;rport" gives 5080, while
    // "host:5080;rport=6000" gives 6000.
    const char* rport = param_value(&via->params, "rport");
    if (rport != nullptr)
        *port = core_util_atoi(rport);
    else if (via->port != nullptr)
        *port = core_util_atoi(via->port);
    else
        *port = CORE_SIP_DEFAULT_PORT;
}

// Destination of a request: a loose first Route, else the request-URI (maddr or host).
int request_destination(const core_message_t* request, char* host, size_t size, int* port) {
    char* chosen = nullptr;
    // Hands back an allocated host, which is copied into the caller's buffer and freed here; the
    // port goes straight to the caller's variable.
    const int rc = core_transaction_client_destination(request, false, 0, &chosen, port);
    if (rc != 0) return rc;
    std::snprintf(host, size, "%s", chosen != nullptr ? chosen : "");
    core_util_free(chosen);
    return 0;
}

// Step of the port rule for a request sent with port 0: the request-URI port, else the To
// URI's port copied into the request-URI, else 5060 for a To host that is a configured server
// on port 5060 (written into the request-URI too). 0 leaves the choice to the transport.
int request_port(core_message_t* request) {
    // The caller has checked that the request-URI exists. An explicit port in it wins and leaves
    // the message untouched.
    core_uri_t* uri = request->req_uri;
    if (uri->port != nullptr) return core_util_atoi(uri->port);
    const core_uri_t* to_uri = request->to != nullptr ? request->to->url : nullptr;
    if (to_uri != nullptr && to_uri->port != nullptr) {
        // The URI gets its own copy, because the To header keeps the original string. The copy is
        // not freed here and is read again below, after the URI has taken it over.
        char* copy = core_util_strdup(to_uri->port);
        if (copy == nullptr) return 0;
        core_uri_set_port(uri, copy);
        core_message_mark_changed(request);
        return core_util_atoi(copy);
    }
    if (to_uri == nullptr || to_uri->host == nullptr) return 0;
    const ecore_context_t* context = ecore_context_get();
    for (const ecore_server_entry_t& server : context->servers) {
        // The table is filled from the front, so the first empty host ends the search.
        if (server.host[0] == '\0') break;
        // The host is compared as exact text: neither case nor a name against its address is
        // reconciled. A server on any other port does not match, and the result is then 0.
        if (std::strcmp(to_uri->host, server.host) == 0 && server.port == CORE_SIP_DEFAULT_PORT) {
            char* text = core_util_strdup(CORE_SIP_DEFAULT_PORT_TEXT);
            if (text == nullptr) return 0;
            core_uri_set_port(uri, text);
            core_message_mark_changed(request);
            return CORE_SIP_DEFAULT_PORT;
        }
    }
    return 0;
}

// Must hold before server_index is used on the servers or registered arrays; a transaction tied to
// no server fails it.
bool known_server(int index) { return index >= 0 && index < ECORE_SERVER_ENTRIES; }

// Clears the registered address of the transaction's server; true when one was stored.
bool clear_registered_address(const core_transaction_t* tr) {
    // False means there was nothing to drop, which tells the callers that the failover flag has to
    // stay set.
    if (!known_server(tr->stack.server_index)) return false;
    ecore_registered_address_t& entry = ecore_context_get()->registered[tr->stack.server_index];
    if (entry.address[0] == '\0') return false;
    std::memset(&entry, 0, sizeof entry);
    return true;
}

// An INVITE to a server with re-register on and failback mode set asks every registration of
// that server to register again.
void request_reregister(const core_transaction_t* tr, const core_message_t* message) {
    if (!ecore_message_is_method(message, "INVITE") || !known_server(tr->stack.server_index)) return;
    ecore_context_t* context = ecore_context_get();
    const ecore_server_entry_t& server = context->servers[tr->stack.server_index];
    if (server.reregister != 1 || server.failback_mode == 0) return;
    // One event is queued for each registration on that server; the registering itself is not done
    // here.
    for (ecore_reg_t* reg = context->registrations; reg != nullptr; reg = reg->next)
        if (reg->server_index == tr->stack.server_index)
            ecore_report_event(ecore_event_init_for_reg(ECORE_REGISTRATION_RE_REGISTER, reg, reg->last_transaction));
}

// UDP: after every retries-per-destination retransmissions the next destination is asked for
// (unless a registered address of the server can be dropped first and another destination is
// left, in which case the timers restart on it).
void udp_failover(core_transaction_t* tr, const core_message_t* message) {
    // With 3 retries per destination, the counts 3, 6 and 9 lead to a change of destination. A
    // count of 0 has to be excluded by hand, since 0 % 3 is 0 as well, and a setting of 0 or less
    // turns the change off and avoids a division by zero.
    const int per_destination = tr->stack.retries_per_destination;
    if (per_destination <= 0 || tr->retransmissions <= 0 || tr->retransmissions % per_destination != 0) return;
    if (is_request(message) && ecore_message_is_method(message, "ACK")) return;
    tr->stack.failover = 1;
    // The order of the operands matters: the registered address is cleared in either case, but the
    // flag is withdrawn only if an address was stored and a further destination exists.
    if (clear_registered_address(tr) && core_transaction_has_further_destination(tr)) {
        sipua_util_reset_transaction_timers(tr);
        tr->stack.failover = 0;
    }
    // Equality, not a multiple: with 3 per destination the count 3 asks for the new registration,
    // while 6 and 9 do not.
    if (tr->retransmissions == per_destination) request_reregister(tr, message);
}

// The Via protocol is compared without regard to case. Anything but the three names gives nullptr,
// which the send path reports as CORE_UNDEFINED_ERROR.
ecore_transport_send_fn transport_send(const char* protocol) {
    ecore_context_t* context = ecore_context_get();
    if (core_util_strcasecmp(protocol, "udp") == 0) return context->udp.send;
    if (core_util_strcasecmp(protocol, "tcp") == 0) return context->tcp.send;
    if (core_util_strcasecmp(protocol, "tls") == 0) return context->tls.send;
    return nullptr;
}

// ---- Automatic actions ------------------------------------------------------------------------

int status_of(const core_transaction_t* tr) {
    // 0 stands for no transaction or no response yet; it matches none of the status tests for a
    // challenge or redirect.
    return tr != nullptr && tr->last_response != nullptr ? tr->last_response->status_code : 0;
}

bool in_states(const core_transaction_t* tr, std::initializer_list<int> states) {
    for (int state : states)
        if (tr->state == state) return true;
    return false;
}

// Both the request and a response must be present, because a resend is derived from the two. The
// response may still be provisional, so recent_final and recent_nict_final add a check of the
// state.
bool recently_answered(const core_transaction_t* tr) {
    return tr != nullptr && ecore_now_seconds() - tr->birth_time <= kRecentSeconds && tr->orig_request != nullptr &&
           tr->last_response != nullptr;
}

bool recent_final(const core_transaction_t* tr) {
    // Accepts client transactions of both kinds, since the newest outgoing request of a call can
    // be an INVITE or something else.
    return recently_answered(tr) && in_states(tr, {ICT_COMPLETED, ICT_TERMINATED, NICT_COMPLETED, NICT_TERMINATED});
}

// For SUBSCRIBE and NOTIFY, which run only in non-INVITE client transactions.
bool recent_nict_final(const core_transaction_t* tr) {
    return recently_answered(tr) && in_states(tr, {NICT_COMPLETED, NICT_TERMINATED});
}

bool is_challenge(int status) { return status == 401 || status == 407; }
bool is_redirect(int status) { return status >= 300 && status <= 399; }

// A failed resend or refresh is logged and counted like a sent one.
void log_failure(int rc, const char* what) {
    if (rc != 0) SLOG_LINE(SLOG_MODULE_SDL, kLevelError, "%s\n", what);
}

// Takes the head of the list, so the result is the newest transaction only as long as new ones are
// inserted at the front.
core_transaction_t* newest(const core_list_t* list) {
    return list != nullptr && list->first != nullptr ? static_cast<core_transaction_t*>(list->first->element)
                                                     : nullptr;
}

// Handles a first INVITE that was answered before the call had any dialog, hence the nullptr
// passed as dialog.
void call_without_dialog(ecore_call_t* call) {
    core_transaction_t* tr = call->outgoing_invite;
    if (!recent_final(tr)) return;
    const int status = status_of(tr);
    // 422 (session interval too small) is resent along the same path as a challenge and uses up
    // the same retry counter.
    if (is_challenge(status) || status == 422) {
        if (call->retry_count > kMaxCredentialRetries) return;
        log_failure(ecore_call_redirect_invite(call, nullptr, tr, nullptr),
                    "could not clone msg for authentication");
        ++call->retry_count;
    } else if (is_redirect(status)) {
        log_failure(ecore_call_redirect_invite(call, nullptr, tr, nullptr), "could not clone msg for redirection");
    }
}

// A resend of the call's first INVITE frees the early dialog given with it, so the dialog is not
// touched after a resend.
void call_dialog(ecore_call_t* call, ecore_dialog_t* dialog) {
    core_transaction_t* tr = newest(dialog->outgoing);
    // A dialog without outgoing transactions of its own falls back to the INVITE that opened the
    // call.
    if (tr == nullptr) tr = call->outgoing_invite;
    if (tr == nullptr) return;
    const int status = status_of(tr);
    if (recent_final(tr) && is_challenge(status)) {
        if (dialog->retry_count <= kMaxCredentialRetries) {
            // Counted before the resend, because the resend may free the dialog this counter lives
            // in.
            ++dialog->retry_count;
            log_failure(ecore_call_redirect_invite(call, dialog, tr, nullptr),
                        "could not clone msg for authentication");
        }
    } else if (recent_final(tr) && is_redirect(status)) {
        log_failure(ecore_call_redirect_invite(call, dialog, tr, nullptr), "could not clone msg for redirection");
    }
    // What follows covers a challenged INVITE hidden behind a newer request: if an INFO was sent
    // after a re-INVITE, the INFO is the newest transaction and the check above never looks at the
    // INVITE. If the newest request is itself an INVITE, it has been dealt with already.
    if (tr->orig_request == nullptr || ecore_message_is_method(tr->orig_request, "INVITE")) return;
    const core_cseq_t* cseq = tr->orig_request->cseq;
    // This is the CSeq number of the newer request, not of the INVITE about to be resent. It is
    // nullptr without a CSeq or when memory is short, and the copy stays owned here until the end
    // of the function.
    char* number = cseq != nullptr && cseq->number != nullptr ? core_util_strdup(cseq->number) : nullptr;
    core_transaction_t* invite = ecore_find_last_out_invite(call, dialog);
    if (recent_final(invite) && is_challenge(status_of(invite)) && dialog->retry_count <= kMaxCredentialRetries) {
        ++dialog->retry_count;
        log_failure(ecore_call_redirect_invite(call, dialog, invite, number),
                    "could not clone msg for authentication");
    }
    core_util_free(number);
}

void calls_pass(ecore_context_t* context) {
    for (ecore_call_t* call = context->calls; call != nullptr; call = call->next) {
        sipua_call_session_timer_check(call->id);
        // A call may have an empty dialog list or a first entry whose SIP dialog is not set up
        // yet; both count as having no dialog.
        if (call->id > 0 && (call->dialogs == nullptr || call->dialogs->dialog == nullptr)) call_without_dialog(call);
        for (ecore_dialog_t* dialog = call->dialogs; dialog != nullptr;) {
            // Read before call_dialog runs, because a resend there can free the current entry.
            ecore_dialog_t* next = dialog->next;
            if (dialog->dialog != nullptr) call_dialog(call, dialog);
            dialog = next;
        }
    }
}

void subscription_dialog(ecore_subscribe_t* subscription, ecore_dialog_t* dialog) {
    core_transaction_t* tr = ecore_find_last_out_subscribe(subscription, dialog);
    // Until the dialog has sent a SUBSCRIBE of its own, the one that created the subscription is
    // examined.
    if (tr == nullptr) tr = subscription->outgoing_subscribe;
    // A recent challenge takes precedence over the refresh. Once the retries are used up, this
    // branch does nothing, and the refresh is considered again only when the answered transaction
    // is older than kRecentSeconds.
    if (recent_nict_final(tr) && is_challenge(status_of(tr))) {
        if (dialog->retry_count <= kMaxCredentialRetries) {
            log_failure(ecore_subscribe_send_request_with_credential(subscription, dialog, tr),
                        "could not clone suscbribe for authentication");
            ++dialog->retry_count;
        }
    } else if (subscription->refresh_period != 0 && tr != nullptr &&
               ecore_refresh_is_due(tr->birth_time, subscription->refresh_period) != 0) {
        // Every refresh starts with a full allowance of credential retries, whatever earlier
        // challenges used up.
        dialog->retry_count = 0;
        log_failure(ecore_subscribe_automatic_refresh(subscription, dialog, tr, 0),
                    "could not clone subscribe for refresh");
        // Restarts the age measured by ecore_refresh_is_due, so a refresh that could not be sent
        // is not tried again on the very next pass.
        tr->birth_time = ecore_now_seconds();
    }
}

void subscriptions_pass(ecore_context_t* context) {
    for (ecore_subscribe_t* subscription = context->subscriptions; subscription != nullptr;
         subscription = subscription->next) {
        core_transaction_t* tr = subscription->outgoing_subscribe;
        // Covers a first SUBSCRIBE that was challenged before a dialog existed. Subscriptions with
        // dialogs keep their retry counters per dialog in the loop below.
        if (subscription->id > 0 && subscription->dialogs == nullptr && recent_nict_final(tr) &&
            is_challenge(status_of(tr)) && subscription->retry_count <= kMaxCredentialRetries) {
            log_failure(ecore_subscribe_send_request_with_credential(subscription, nullptr, tr),
                        "could not clone msg for authentication");
            ++subscription->retry_count;
        }
        for (ecore_dialog_t* dialog = subscription->dialogs; dialog != nullptr; dialog = dialog->next)
            if (dialog->dialog != nullptr && dialog->id > 0) subscription_dialog(subscription, dialog);
    }
}

// Notifications have no refresh of their own here; the pass only answers challenges to the newest
// NOTIFY of each dialog.
void notifications_pass(ecore_context_t* context) {
    for (ecore_notify_t* notification = context->notifications; notification != nullptr;
         notification = notification->next) {
        for (ecore_dialog_t* dialog = notification->dialogs; dialog != nullptr; dialog = dialog->next) {
            if (dialog->dialog == nullptr || dialog->id <= 0) continue;
            core_transaction_t* tr = newest(dialog->outgoing);
            if (recent_nict_final(tr) && is_challenge(status_of(tr)) && dialog->retry_count <= kMaxCredentialRetries) {
                log_failure(ecore_notify_send_request_with_credential(notification, dialog, tr),
                            "could not clone notify for authentication");
                ++dialog->retry_count;
            }
        }
    }
}

// After a period on a backup server the registration returns to the primary: the REGISTER's
// request-URI host becomes the From host again and the next hop is set anew.
void return_to_primary(ecore_reg_t* reg, int now) {
    // A fallback_start of 0 or less means the registration is not on a backup server. With a start
    // at 1000 and a period of 600, the return happens from second 1600 on. The caller has checked
    // last_transaction.
    if (reg->fallback_start <= 0 || now - reg->fallback_start < reg->period) return;
    core_message_t* request = reg->last_transaction->orig_request;
    if (request != nullptr && request->req_uri != nullptr && request->req_uri->host != nullptr &&
        request->from != nullptr && request->from->url != nullptr && request->from->url->host != nullptr) {
        char* host = core_util_strdup(request->from->url->host);
        if (host != nullptr) {
            // The URI takes over the copied host, so the From header keeps its own string. If a
            // host is missing or the copy fails, only this rewrite is skipped and the fallback
            // still ends below.
            core_uri_set_host(request->req_uri, host);
            core_message_mark_changed(request);
        }
    }
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "Change to primary server . \n");
    reg->fallback_start = 0;
    sipua_reg_set_proxy_option();
}

void registrations_pass(ecore_context_t* context, int now) {
    for (ecore_reg_t* reg = context->registrations; reg != nullptr; reg = reg->next) {
        core_transaction_t* tr = reg->last_transaction;
        // Unlike the other passes, this one lets an id of 0 through; a registration that has never
        // sent a REGISTER has nothing to refresh.
        if (reg->id < 0 || tr == nullptr) continue;
        if (sipua_reg_refresh_due(tr->birth_time, reg->period) != 0 && tr->last_response != nullptr) {
            // Has to come before the send, so that the refreshing REGISTER already carries the
            // primary's host. It does nothing while no fallback is running.
            return_to_primary(reg, now);
            ecore_register_send_register(reg->id, nullptr);
        } else if (recently_answered(tr) && is_challenge(status_of(tr)) && reg->retry_count <= kMaxCredentialRetries) {
            ecore_register_send_register(reg->id, nullptr);
            ++reg->retry_count;
        }
    }
}

void publications_pass(ecore_context_t* context, int now) {
    for (ecore_pub_t* publication = context->publications; publication != nullptr; publication = publication->next) {
        core_transaction_t* tr = publication->last_transaction;
        if (publication->id <= 0 || tr == nullptr) continue;
        const int age = now - tr->birth_time;
        const int status = status_of(tr);
        const bool periodic = publication->period != 0;
        // A provisional or failed answer counts as unanswered too; only a 2xx confirms the
        // publication.
        const bool unanswered = tr->last_response == nullptr || status < 200 || status > 299;
        // The earliest limit wins: a period of 3600 is refreshed once the age passes 900 seconds,
        // a period of 600 once it passes 540, and without a 2xx either is tried again after 120
        // seconds.
        if (periodic && (age > 900 || age > publication->period - 60 || (age > 120 && unanswered))) {
            // The transaction is passed by address, so the callee can put the new one in its
            // place.
            ecore_retry_with_expire(nullptr, &publication->last_transaction, nullptr);
        } else if (recently_answered(tr) && is_challenge(status)) {
            if (publication->retry_count <= kMaxCredentialRetries) {
                ecore_retry_with_auth(nullptr, &publication->last_transaction, nullptr);
                ++publication->retry_count;
            }
        } else if (recently_answered(tr) && (status == 412 || status == 423)) {
            ecore_retry_with_expire(nullptr, &publication->last_transaction, nullptr);
        }
    }
}

}  // namespace

// ---- Callbacks --------------------------------------------------------------------------------

int ecore_set_callbacks(core_engine_t* engine) {
    // One row ties a handler to the message types it serves, so a new type is added by extending a
    // list. The lists live only as long as the local table, so the table must be used up inside
    // this function.
    struct row_t {
        core_message_cb_t handler;
        std::initializer_list<int> types;
    };
    const row_t rows[] = {
        {ecore_cb_snd_invite, {CORE_CB_ICT_INVITE_SENT}},
        {ecore_cb_snd_ack, {CORE_CB_ICT_ACK_SENT}},
        {ecore_cb_rcv_invite, {CORE_CB_IST_INVITE_RECEIVED}},
        {ecore_cb_rcv_ack, {CORE_CB_IST_ACK_RECEIVED}},
        {ecore_cb_rcv_ack_again, {CORE_CB_IST_ACK_RECEIVED_AGAIN}},
        {ecore_cb_snd_register, {CORE_CB_NICT_REGISTER_SENT}},
        {ecore_cb_snd_bye, {CORE_CB_NICT_BYE_SENT}},
        {ecore_cb_snd_options, {CORE_CB_NICT_OPTIONS_SENT}},
        {ecore_cb_snd_info, {CORE_CB_NICT_INFO_SENT}},
        {ecore_cb_snd_cancel, {CORE_CB_NICT_CANCEL_SENT}},
        {ecore_cb_snd_notify, {CORE_CB_NICT_NOTIFY_SENT}},
        {ecore_cb_snd_subscribe, {CORE_CB_NICT_SUBSCRIBE_SENT}},
        {ecore_cb_snd_other, {CORE_CB_NICT_OTHER_SENT}},
        {ecore_cb_rcv_cancel, {CORE_CB_NIST_CANCEL_RECEIVED}},
        {ecore_cb_rcv_1xx, {CORE_CB_ICT_1XX_RECEIVED, CORE_CB_NICT_1XX_RECEIVED}},
        {ecore_cb_rcv_2xx, {CORE_CB_ICT_2XX_RECEIVED, CORE_CB_NICT_2XX_RECEIVED}},
        {ecore_cb_rcv_3xx, {CORE_CB_ICT_3XX_RECEIVED, CORE_CB_NICT_3XX_RECEIVED}},
        {ecore_cb_rcv_4xx, {CORE_CB_ICT_4XX_RECEIVED, CORE_CB_NICT_4XX_RECEIVED}},
        {ecore_cb_rcv_5xx, {CORE_CB_ICT_5XX_RECEIVED, CORE_CB_NICT_5XX_RECEIVED}},
        {ecore_cb_rcv_6xx, {CORE_CB_ICT_6XX_RECEIVED, CORE_CB_NICT_6XX_RECEIVED}},
        {ecore_cb_snd_response,
         {CORE_CB_IST_1XX_SENT, CORE_CB_IST_2XX_SENT, CORE_CB_IST_3XX_SENT, CORE_CB_IST_4XX_SENT, CORE_CB_IST_5XX_SENT,
          CORE_CB_IST_6XX_SENT, CORE_CB_NIST_1XX_SENT, CORE_CB_NIST_2XX_SENT, CORE_CB_NIST_3XX_SENT,
          CORE_CB_NIST_4XX_SENT, CORE_CB_NIST_5XX_SENT, CORE_CB_NIST_6XX_SENT}},
        {ecore_cb_rcv_register, {CORE_CB_NIST_REGISTER_RECEIVED}},
        {ecore_cb_rcv_request,
         {CORE_CB_NIST_BYE_RECEIVED, CORE_CB_NIST_OPTIONS_RECEIVED, CORE_CB_NIST_INFO_RECEIVED,
          CORE_CB_NIST_NOTIFY_RECEIVED, CORE_CB_NIST_SUBSCRIBE_RECEIVED, CORE_CB_NIST_OTHER_RECEIVED}},
        {ecore_cb_rcv_response_again,
         {CORE_CB_ICT_2XX_RECEIVED_AGAIN, CORE_CB_ICT_3456XX_RECEIVED_AGAIN, CORE_CB_NICT_2XX_RECEIVED_AGAIN,
          CORE_CB_NICT_3456XX_RECEIVED_AGAIN}},
        {ecore_cb_snd_request_again, {CORE_CB_ICT_INVITE_SENT_AGAIN, CORE_CB_NICT_REQUEST_SENT_AGAIN}},
        {ecore_cb_snd_response_again,
         {CORE_CB_IST_2XX_SENT_AGAIN, CORE_CB_IST_3456XX_SENT_AGAIN, CORE_CB_NIST_2XX_SENT_AGAIN,
          CORE_CB_NIST_3456XX_SENT_AGAIN}},
        {ecore_cb_rcv_request_again, {CORE_CB_IST_INVITE_RECEIVED_AGAIN, CORE_CB_NIST_REQUEST_RECEIVED_AGAIN}},
    };
    core_set_cb_send_message(engine, ecore_cb_send_message);
    // These two callbacks are registered per state machine kind rather than per message type, with
    // the same handler for each kind.
    for (int kind = 0; kind < CORE_FSM_KINDS; ++kind) {
        core_set_kill_transaction_callback(engine, kind, ecore_cb_kill_transaction);
        core_set_transport_error_callback(engine, kind, ecore_cb_transport_error);
    }
    for (const row_t& row : rows)
        for (int type : row.types) core_set_message_callback(engine, type, row.handler);
    return 0;
}

// ---- Send path --------------------------------------------------------------------------------

int ecore_cb_send_message(core_transaction_t* tr, core_message_t* message, const char* host, int port,
                          int out_socket) {
    ecore_context_t* context = ecore_context_get();
    // Returns 0 without sending, so the caller carries on as if the 101 had gone out.
    if (context->options.drop_101 != 0 && !is_request(message) && message->status_code == 101) return 0;
    core_via_t* via = nullptr;
    // The top Via supplies the transport protocol for requests and responses alike, so a message
    // without one cannot be sent.
    if (core_message_get_via(message, 0, &via) < 0 || via->protocol == nullptr) return CORE_UNDEFINED_ERROR;

    char destination[ECORE_DESTINATION_HOST_SIZE] = "";
    // A host given by the caller is taken together with the caller's port. Otherwise the port
    // argument is overwritten with the one that belongs to the chosen destination.
    if (host != nullptr) {
        std::snprintf(destination, sizeof destination, "%s", host);
    } else if (!is_request(message)) {
        response_destination(via, destination, sizeof destination, &port);
    } else if (request_destination(message, destination, sizeof destination, &port) != 0) {
        return CORE_NO_MEMORY;
    }
    // Runs before the failover and the port rule, so the hook sees the request-URI without a port
    // that is filled in later. A retry through the recursion below calls it again.
    if (context->message_hook != nullptr) context->message_hook(message, 0);

    const char* protocol = via->protocol;
    const bool udp = core_util_strcasecmp(protocol, "udp") == 0;
    // UDP reports no lost packet, so failover is driven by the retransmission count before the
    // send. Without a transaction, as for the resent 200 OK, there is no failover.
    if (tr != nullptr && udp) {
        udp_failover(tr, message);
        const int check = ecore_invite_failover_check(tr, message);
        // A non-zero check ends the attempt here, and the message is not sent.
        if (check != 0) return check;
    }
    // Applies only when no port is known so far. It may write a port into the request-URI, so it
    // has to run before the transport gets the message.
    if (port == 0 && is_request(message) && message->req_uri != nullptr) port = request_port(message);

    ecore_transport_send_fn send = transport_send(protocol);
    if (send == nullptr) return CORE_UNDEFINED_ERROR;
    // An empty destination is handed over as nullptr, leaving the choice to the transport.
    char* chosen = destination[0] != '\0' ? destination : nullptr;
    int result = send(tr, message, chosen, port, out_socket);

    const bool stream = core_util_strcasecmp(protocol, "tcp") == 0 || core_util_strcasecmp(protocol, "tls") == 0;
    // On TCP and TLS a failed send is known at once, so the change of destination happens here and
    // not after a number of retransmissions.
    if (tr != nullptr && stream && result != 0) {
        if (core_transaction_has_further_destination(tr)) {
            tr->stack.failover = 1;
            // Dropping a stored registered address withdraws the failover request, as that address
            // was the one to give up first.
            if (clear_registered_address(tr)) tr->stack.failover = 0;
            ++tr->retransmissions;
            // The count was raised just above, so this holds for the first failure of a
            // transaction that had not been retransmitted.
            if (tr->retransmissions == 1) request_reregister(tr, message);
            // Recurses until a send succeeds or core_transaction_has_further_destination reports
            // false, so that function has to run out of destinations for the recursion to end.
            result = ecore_cb_send_message(tr, message, chosen, port, out_socket);
        } else {
            // No destination is left: the flag stays set and the registered address is dropped,
            // but the error of the send is kept as the result.
            tr->stack.failover = 1;
            clear_registered_address(tr);
        }
        // A non-zero check replaces the result of the send, including that of the nested attempt.
        const int check = ecore_invite_failover_check(tr, message);
        if (check != 0) return check;
    }
    return result;
}

// ---- 200 OK resend ----------------------------------------------------------------------------

void ecore_retransmit_unacked_200ok() {
    // Counts every pass, including those that find nothing to resend.
    ++g_200ok_passes;
    ecore_context_t* context = ecore_context_get();
    for (ecore_call_t* call = context->calls; call != nullptr; call = call->next) {
        if (call->id <= 0) continue;
        for (ecore_dialog_t* dialog = call->dialogs; dialog != nullptr; dialog = dialog->next) {
            // kept_200ok marks a dialog still waiting for its ACK; dialogs without one are
            // skipped.
            if (dialog->id <= 0 || dialog->dialog == nullptr || dialog->kept_200ok == nullptr) continue;
            // Tested before the due time, so the call is ended by the first pass that sees ten
            // resends, without waiting for resend_time.
            if (dialog->resend_count == kMaxUnacked200okResends) {
                SLOG_LINE(SLOG_MODULE_SDL, kLevelError, "no ACK received during 20s: dropping call\n");
                dialog->resend_count = 0;
                // The message is freed and its pointer cleared before the call is terminated,
                // because the dialog may not exist afterwards.
                core_message_free(dialog->kept_200ok);
                dialog->kept_200ok = nullptr;
                sipua_call_terminate(call->id, dialog->id);
                return;  // the call may be gone with its dialogs
            }
            if (dialog->resend_time > core_getsystemtime_ms()) continue;
            ++dialog->resend_count;
            const int t1 = sipua_util_get_timer_value(1);
            // If timer value 1 is 500 ms and value 2 is 4000 ms, the gaps after the first, second
            // and later resends are 1000, 2000 and 4000 ms. The time advances from the previous
            // due time and not from now, so a late pass does not shift the schedule.
            if (dialog->resend_count == 1)
                dialog->resend_time += 2 * t1;
            else if (dialog->resend_count == 2)
                dialog->resend_time += 4 * t1;
            else
                dialog->resend_time += sipua_util_get_timer_value(2);
            // With no host given, the destination is worked out anew from the top Via of the kept
            // response. The counter and due time are already updated, so a failed send uses up an
            // attempt as well.
            ecore_cb_send_message(nullptr, dialog->kept_200ok, nullptr, 0, -1);
        }
    }
}

int ecore_retransmit_unacked_200ok_passes() { return g_200ok_passes.load(); }

// ---- Automatic actions ------------------------------------------------------------------------

void ecore_automatic_action() {
    ecore_context_t* context = ecore_context_get();
    // Taken once, so registrations and publications are judged against the same second; the other
    // passes read the clock themselves.
    const int now = ecore_now_seconds();
    calls_pass(context);
    subscriptions_pass(context);
    notifications_pass(context);
    registrations_pass(context, now);
    publications_pass(context, now);
}

// False for a missing message and for every response, so callers need no check beforehand. The
// method is compared without regard to case.
bool ecore_message_is_method(const core_message_t* message, const char* method) {
    return message != nullptr && message->method != nullptr && core_util_strcasecmp(message->method, method) == 0;
}

// The clock against which birth_time and fallback_start are measured; a value stored from another
// clock would give meaningless ages.
int ecore_now_seconds() {
    int now = 0;
    core_getsystemtime(&now);
    return now;
}
