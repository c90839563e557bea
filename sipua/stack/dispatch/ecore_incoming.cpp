// Entry of received texts, the socket wait of the stack thread, the request dispatch with its
// default answers, and responses that belong to no transaction.
#include "stack/dispatch/ecore_incoming.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "msg/auth.h"
#include "msg/from.h"
#include "msg/header.h"
#include "msg/list.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "slog/slog.h"
#include "stack/api/ecore_api.h"
#include "stack/api/ecore_call.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/ecore_ua_services.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_event.h"
#include "stack/engine/core_port.h"
#include "stack/engine/core_transaction.h"

namespace {

constexpr int kLevelError = 3;
constexpr int kLevelInfo = 6;
// The search for a second "INVITE sip:" starts this far into the text, so the request line at
// offset 0, whose matching part is 11 characters long, is never taken for the second one.
constexpr int kRfc4475SearchStart = 20;
constexpr int kWaitFailurePauseMs = 100;

// Atomic because the setter and the receive entry share it without a lock; the entry loads it once
// per text and calls what it loaded.
std::atomic<ecore_incoming_observer_fn> incoming_observer{nullptr};

// The result points into the header and lives as long as its message. It is null for a missing
// header or a missing tag, so callers must test it before use.
const char* tag_value(const core_from_t* header) {
    core_uri_param_t* tag = nullptr;
    if (header == nullptr || core_uri_param_get_by_name(&header->params, "tag", &tag) != 0) return nullptr;
    return tag->value;
}

// Two missing tags do not count as equal; otherwise a response without a tag would match a call
// whose tag is also unknown.
bool same_text(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

// ---- Socket wait ------------------------------------------------------------------------------

// The transports' descriptors (their set operations) and the wake-up pipe as one wait's set; the
// wake-up pipe's read descriptor, or -1.
int collect_descriptors(ecore_context_t* context, ecore_fdset_t* set) {
    // The caller reuses one set for all its passes, so entries of the previous wait must go first.
    set->entries.clear();
    for (ecore_transport_t* transport : {&context->udp, &context->tcp, &context->tls})
        if (transport->set_fdset != nullptr) transport->set_fdset(set);
    // Without a pipe the result stays -1, which tells ecore_read_message to skip the draining.
    const int pipe_fd = context->wakeup_pipe != nullptr ? context->wakeup_pipe->read_fd : -1;
    if (pipe_fd >= 0) ecore_fdset_add(set, pipe_fd, POLLIN);
    return pipe_fd;
}

void run_reads(ecore_context_t* context, const ecore_fdset_t& set) {
    for (ecore_transport_t* transport : {&context->udp, &context->tcp, &context->tls})
        if (transport->read != nullptr) transport->read(&set);
}

// ---- Transaction limit ------------------------------------------------------------------------

// Whether a message that matches no transaction may make one: the account's servers always (up to
// the ceiling that bounds the memory of the stack), any other source while the live transactions
// stay below the limit and its own below its share. Runs under the context lock.
bool admitted(ecore_context_t* context, const char* source_host, int source_port, int socket) {
    // The ceiling of 1000 applies to each of the two counts on its own, not to their sum. It is
    // tested before the server check, so even the account's servers are refused there.
    if (core_engine_server_transaction_count(context->engine) >= ECORE_TRANSACTION_CEILING ||
        core_list_size(&context->transactions) >= ECORE_TRANSACTION_CEILING)
        return false;
    // Servers of the account skip the limit and the share below, so a crowd of other sources
    // cannot keep their requests out.
    if (sipua_util_source_address_is_server(source_host, source_port, socket) == 1) return true;
    int live = 0;
    int from_source = 0;
    core_engine_count_live_server_transactions(context->engine, source_host, &live, &from_source);
    // Both comparisons are strict and count what exists before this message: a source with 49 live
    // transactions gets its 50th, and with 50 it is refused, even when the total is far below 500.
    return live < ECORE_TRANSACTION_LIMIT && from_source < ECORE_SOURCE_SHARE;
}

// Answers a request that may make no transaction with 503 and Retry-After, without a transaction
// and to the address it came from (never to a Via a flood names); an ACK or response is dropped.
// Runs under the context lock.
void refuse_beyond_limit(const core_message_t* message, int socket, const char* source_host, int source_port) {
    // A message without a method is a response, and SIP answers neither a response nor an ACK.
    if (message->method == nullptr || ecore_message_is_method(message, "ACK")) return;
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_WARNING, "Too many transactions: %s from %s answered 503\n",
              message->method, source_host != nullptr ? source_host : "");
    core_message_t* answer = nullptr;
    if (ecore_build_response_default(&answer, nullptr, 503, message) != 0) return;
    // The answer goes out only when both headers could be set. The send does not take the message
    // over, so it is freed below in either case.
    if (core_message_set_content_length(answer, "0") == 0 &&
        core_message_set_header(answer, "Retry-After", ECORE_BUSY_RETRY_AFTER) == 0)
        ecore_cb_send_message(nullptr, answer, source_host, source_port, socket);
    core_message_free(answer);
}

// ---- Dispatch helpers -------------------------------------------------------------------------

void free_transaction(core_transaction_t* tr) {
    // The owner record is reached through the transaction, so it has to be released while the
    // transaction still exists.
    ecore_tr_owner_free(tr);
    core_transaction_free(tr);
}

// Parking comes first, so the transaction is on the context's list even when no answer can be
// built, and free_waiting_transactions in ecore_release.cpp can still free it later. The null
// dialog passed by some callers means the answer is built without dialog data.
void park_and_answer(ecore_dialog_t* dialog, core_transaction_t* tr, core_event_t* event, int status,
                     const char* reason = nullptr) {
    ecore_park_transaction(tr);
    ecore_send_default_answer(dialog, tr, event, status, reason);
}

// Builds the 100 of an INVITE and queues it; false when it cannot be built.
bool queue_trying(core_transaction_t* tr, const core_message_t* request) {
    core_message_t* trying = nullptr;
    if (ecore_build_response_default(&trying, nullptr, 100, request) != 0) return false;
    core_event_t* out = nullptr;
    // Until the outgoing event exists the message belongs to this function, which is why the
    // failure path frees it; afterwards the event carries it.
    if (core_message_set_content_length(trying, "0") == 0) out = core_new_outgoing_sipmessage(trying);
    if (out == nullptr) {
        core_message_free(trying);
        return false;
    }
    out->transactionid = tr->transactionid;
    core_transaction_add_event(tr, out);
    ecore_wakeup();
    return true;
}

// A match result of 0 means equal. Entries without an engine dialog are skipped, the first match
// wins, and on false both output pointers keep their old values.
bool find_call_dialog(ecore_context_t* context, const core_message_t* request, ecore_call_t** call,
                      ecore_dialog_t** dialog) {
    for (ecore_call_t* c = context->calls; c != nullptr; c = c->next)
        for (ecore_dialog_t* d = c->dialogs; d != nullptr; d = d->next)
            if (d->dialog != nullptr && core_dialog_match_as_uas(d->dialog, request) == 0) {
                *call = c;
                *dialog = d;
                return true;
            }
    return false;
}

// The same search for subscriptions and notifications, which both have a next link and a dialogs
// list. The list head is passed in, so one template serves both types.
template <typename Owner>
bool find_owner_dialog(Owner* list, const core_message_t* request, Owner** owner, ecore_dialog_t** dialog) {
    for (Owner* o = list; o != nullptr; o = o->next)
        for (ecore_dialog_t* d = o->dialogs; d != nullptr; d = d->next)
            if (d->dialog != nullptr && core_dialog_match_as_uas(d->dialog, request) == 0) {
                *owner = o;
                *dialog = d;
                return true;
            }
    return false;
}

// Used for subscription and notification dialogs, where each accepted request refreshes the CSeq
// and the remote target. Call dialogs do this in dispatch_in_call, where only an INVITE moves the
// target.
void update_remote(ecore_dialog_t* dialog, const core_message_t* request) {
    core_dialog_update_cseq_as_uas(dialog->dialog, request);
    core_dialog_update_target_as_uas(dialog->dialog, request);
}

// Steps for a request inside a call dialog.
void dispatch_in_call(ecore_call_t* call, ecore_dialog_t* dialog, core_transaction_t* tr, core_event_t* event) {
    const core_message_t* request = event->sip;
    // Once a BYE has gone either way the dialog is over for other methods, so they get 481. A BYE
    // itself passes on, which lets two BYEs that cross each other be handled below. The test comes
    // before the CSeq update, so a refused request leaves the dialog's number alone. An ACK has no
    // transaction and skips this.
    if (tr != nullptr && !ecore_message_is_method(request, "BYE") &&
        (ecore_find_last_inc_transaction(call, dialog, "BYE") != nullptr ||
         ecore_find_last_out_transaction(call, dialog, "BYE") != nullptr)) {
        park_and_answer(dialog, tr, event, 481);
        return;
    }
    // An ACK repeats the number of its INVITE, so it must not count as a new request of the peer.
    if (tr != nullptr) core_dialog_update_cseq_as_uas(dialog->dialog, request);
    if (ecore_message_is_method(request, "INVITE")) {
        core_transaction_t* last = ecore_find_last_inc_invite(call, dialog);
        // The earlier INVITE of this dialog has had no response yet, and two overlapping offers
        // cannot be handled. The 500 also gets a Retry-After of 10 from ecore_send_default_answer,
        // so the peer knows when to try again.
        if (last != nullptr && last->state == IST_PRE_PROCEEDING) {
            park_and_answer(dialog, tr, event, 500, "Retry Later");
            return;
        }
        core_dialog_update_target_as_uas(dialog->dialog, request);
        ecore_process_reinvite(call, dialog, tr, event);
    } else if (ecore_message_is_method(request, "BYE")) {
        // The To tag names our side of the dialog, so a BYE without one is refused before it can
        // end the call.
        const char* tag = tag_value(request->to);
        if (tag == nullptr || tag[0] == '\0') {
            SLOG_LINE(SLOG_MODULE_SDL, kLevelError, "Uncompliant user agent: missing a tag in To of incoming BYE\n");
            park_and_answer(dialog, tr, event, 481, "Missing tags in BYE");
        } else if (ecore_find_last_inc_transaction(call, dialog, "BYE") != nullptr) {
            park_and_answer(dialog, tr, event, 500, "Call Already Terminated");
        } else {
            ecore_process_bye(call, dialog, tr, event);
        }
    } else if (ecore_message_is_method(request, "ACK")) {
        // There is no transaction to hand over, so the handler receives the event alone.
        ecore_process_ack(call, dialog, event);
    } else {
        ecore_process_message_within_dialog(call, dialog, tr, event);
    }
}

bool is_dialog_package(const core_message_t* notify) {
    core_header_t* event = nullptr;
    core_message_get_header_by_name(notify, "Event", 0, &event);
    if (event == nullptr || event->value == nullptr) return false;
    char package[32];
    // Only the package name counts, so parameters are cut off: "dialog;id=7" gives 6 characters,
    // "dialog". A name longer than 31 characters is shortened by the buffer and can then equal
    // neither of the two short names below.
    std::snprintf(package, sizeof package, "%.*s", static_cast<int>(std::strcspn(event->value, "; \t")), event->value);
    return core_util_strcasecmp(package, "dialog") == 0 || core_util_strcasecmp(package, "presence") == 0;
}

// Handles a NOTIFY that matches no known subscription dialog. It first looks for a subscription
// the NOTIFY may belong to, as when it arrives before the answer to the SUBSCRIBE, and gives that
// subscription a new dialog. When none matches, the NOTIFY is answered here according to the
// refusal check, the package and the configuration.
void notify_outside_dialogs(ecore_context_t* context, core_transaction_t* tr, core_event_t* event) {
    const core_message_t* notify = event->sip;
    for (ecore_subscribe_t* s = context->subscriptions; s != nullptr; s = s->next) {
        if (ecore_match_notify_for_subscribe(s, notify) != 0) continue;
        ecore_dialog_t* dialog = nullptr;
        if (ecore_dialog_init_as_uac(&dialog, event->sip) != 0) {
            SLOG_LINE(SLOG_MODULE_SDL, kLevelError, "cannot establish a dialog\n");
            return;
        }
        const core_transaction_t* last = s->outgoing_subscribe;
        if (last != nullptr && last->cseq != nullptr && last->cseq->number != nullptr) {
            // The new dialog is built from the NOTIFY and cannot know the number of the SUBSCRIBE
            // already sent. Taking it over, for example 2 after a SUBSCRIBE with CSeq 2, keeps our
            // later requests from starting the numbering again.
            dialog->dialog->local_cseq = core_util_atoi(last->cseq->number);
            SLOG_LINE(SLOG_MODULE_SDL, kLevelInfo, "local cseq has been updated\n");
        }
        // The dialog goes to the head of the doubly linked list, so the old head needs its back
        // link set before the head pointer moves.
        dialog->next = s->dialogs;
        if (s->dialogs != nullptr) s->dialogs->previous = dialog;
        s->dialogs = dialog;
        ecore_update_ids();
        ecore_process_notify_within_dialog(s, dialog, tr, event);
        return;
    }
    // The order decides the status: a refused source gets 403 whatever the package is; a package
    // other than dialog or presence gets 200; those two get 200 when the configuration allows them
    // outside a dialog, and 481 otherwise.
    if (sipua_notify_refused_out_of_dialog(notify, tr) == 1) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "out of dialog notify from [%s:%d] refused\n",
                  tr->stack.source_host, tr->stack.source_port);
        // Answered here: the request raises no event.
        event->sip->app_type = ECORE_APP_TYPE_REFUSED;
        park_and_answer(nullptr, tr, event, 403);
    } else if (!is_dialog_package(notify)) {
        park_and_answer(nullptr, tr, event, 200);
    } else if (sipua_cfg_get_out_dialog_blf() > 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "response out of dialog notify for 200ok\n");
        park_and_answer(nullptr, tr, event, 200);
    } else {
        park_and_answer(nullptr, tr, event, 481);
    }
}

// Steps for a request of no call dialog.
void dispatch_outside_calls(ecore_context_t* context, core_transaction_t* tr, core_event_t* event) {
    const core_message_t* request = event->sip;
    // An ACK has no transaction that could hold the event, and with no dialog nobody else takes
    // it, so it is freed here.
    if (ecore_message_is_method(request, "ACK")) {
        core_event_free(event);
        return;
    }
    // An INFO outside a call is only parked: no answer is queued on this path.
    if (ecore_message_is_method(request, "INFO")) return ecore_park_transaction(tr);
    if (ecore_message_is_method(request, "INVITE")) return ecore_process_new_invite(tr, event);
    if (ecore_message_is_method(request, "BYE")) return park_and_answer(nullptr, tr, event, 481);

    ecore_subscribe_t* subscription = nullptr;
    ecore_dialog_t* dialog = nullptr;
    // Subscriptions are searched before notifications. A subscription dialog accepts NOTIFY and a
    // notification dialog accepts SUBSCRIBE; other methods in either get 501, and the dialog's
    // CSeq and target stay as they were.
    if (find_owner_dialog(context->subscriptions, request, &subscription, &dialog)) {
        if (!ecore_message_is_method(request, "NOTIFY")) return park_and_answer(dialog, tr, event, 501);
        update_remote(dialog, request);
        return ecore_process_notify_within_dialog(subscription, dialog, tr, event);
    }
    // This must stand before the search of the notifications, so a NOTIFY is never measured
    // against a dialog in which we are the notifier.
    if (ecore_message_is_method(request, "NOTIFY")) return notify_outside_dialogs(context, tr, event);

    ecore_notify_t* notification = nullptr;
    if (find_owner_dialog(context->notifications, request, &notification, &dialog)) {
        if (!ecore_message_is_method(request, "SUBSCRIBE")) return park_and_answer(dialog, tr, event, 501);
        core_transaction_t* last = ecore_find_last_inc_subscribe(notification, dialog);
        // The previous SUBSCRIBE has no final answer yet. A refresh now would overtake it, so the
        // peer is told to retry, and the dialog's CSeq is not advanced.
        if (last != nullptr && last->state != NIST_COMPLETED && last->state != NIST_TERMINATED)
            return park_and_answer(dialog, tr, event, 500, "Retry Later");
        update_remote(dialog, request);
        return ecore_process_subscribe_within_dialog(notification, dialog, tr, event);
    }
    if (ecore_message_is_method(request, "SUBSCRIBE")) return ecore_process_new_subscribe(tr, event);
    // What remains, such as OPTIONS or MESSAGE outside a dialog, waits on the context's list
    // without an owner; no answer is queued here.
    ecore_park_transaction(tr);
    ecore_wakeup();
}

// ---- Responses outside transactions -----------------------------------------------------------

bool find_call_of_response(ecore_context_t* context, const core_message_t* response, ecore_call_t** call,
                           ecore_dialog_t** dialog) {
    // The To tag tells the legs of a forked INVITE apart, while the From tag is ours and the same
    // on all of them. If the INVITE had From tag a and the call has a dialog with remote tag b, a
    // response with To tag b is a repeat of that leg and returns the dialog. To tag c matches only
    // through a, and returns the call with a null dialog.
    const char* to_tag = tag_value(response->to);
    const char* from_tag = tag_value(response->from);
    for (ecore_call_t* c = context->calls; c != nullptr; c = c->next) {
        // A call without a dialog has no accepted leg to compare with, so its responses are
        // treated as unrelated.
        if (c->id <= 0 || c->dialogs == nullptr) continue;
        for (ecore_dialog_t* d = c->dialogs; d != nullptr; d = d->next)
            if (d->id > 0 && d->dialog != nullptr && same_text(d->dialog->remote_tag, to_tag)) {
                *call = c;
                *dialog = d;
                return true;
            }
        const core_transaction_t* invite = c->outgoing_invite;
        if (invite != nullptr && invite->orig_request != nullptr &&
            same_text(tag_value(invite->orig_request->from), from_tag)) {
            *call = c;
            *dialog = nullptr;
            return true;
        }
    }
    return false;
}

// SIP lets a 2xx be repeated for 64 times T1. A timer value of 500 ms gives 64 * 500 / 1000 = 32
// seconds; dividing first would give 0.
int limit_seconds() { return 64 * sipua_util_get_timer_value(1) / 1000; }

void resend_ack(ecore_call_t* call, ecore_dialog_t* dialog, const core_message_t* response) {
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "2xx restransmission receveid.\r\n");
    // The ACK stays the property of the dialog, so it is sent again but not freed. Its CSeq number
    // must equal that of the response: a late 2xx to an earlier INVITE must not get the ACK of a
    // newer one.
    core_message_t* ack = dialog->kept_ack;
    if (ack == nullptr || ack->cseq == nullptr || ack->cseq->number == nullptr ||
        core_util_strcasecmp(ack->cseq->number, response->cseq->number) != 0)
        return;
    // The age is measured from the first transaction in the dialog's outgoing list, or from the
    // call's INVITE when that list is empty.
    core_transaction_t* reference = dialog->outgoing != nullptr && dialog->outgoing->first != nullptr
                                        ? static_cast<core_transaction_t*>(dialog->outgoing->first->element)
                                        : call->outgoing_invite;
    // A call without an outgoing INVITE skips the time check, so the repeat is always acknowledged
    // there.
    if (call->outgoing_invite != nullptr && reference != nullptr &&
        ecore_now_seconds() - reference->completed_time > limit_seconds()) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "Transaction finished,Stop ACK restransmission.\r\n");
        return;
    }
    ecore_cb_send_message(nullptr, ack, nullptr, 0, -1);
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "ACK restransmission sent.\r\n");
}

// A 2xx of another leg of an outgoing call is acknowledged (and nothing more) so that it stops.
void ack_other_leg(ecore_call_t* call, const core_message_t* response) {
    const core_transaction_t* invite = call->outgoing_invite;
    if (invite == nullptr || ecore_now_seconds() - invite->completed_time > limit_seconds()) return;
    // This dialog exists only to build the ACK. It is not attached to the call and is freed at the
    // end, so the other leg leaves no trace in the call.
    core_dialog_t* dialog = nullptr;
    if (core_dialog_init_as_uac(&dialog, response) != 0) {
        SLOG_LINE(SLOG_MODULE_SDL, kLevelError, "Cannot build dialog for 200ok.\r\n");
        return;
    }
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "sending ACK for 2xx out of transaction.\r\n");
    core_via_t* via = nullptr;
    // The ACK uses the transport named in the response's top Via, with UDP when there is none.
    const char* transport = "UDP";
    if (core_message_get_via(response, 0, &via) >= 0 && via->protocol != nullptr) transport = via->protocol;
    core_message_t* ack = nullptr;
    if (ecore_generate_request_within_dialog(&ack, "ACK", dialog, transport) == 0) {
        // A proxy that asked for credentials on the INVITE expects the same ones on its ACK,
        // because an ACK cannot be challenged.
        if (invite->orig_request != nullptr) ecore_copy_proxy_credentials(invite->orig_request, ack);
        ecore_cb_send_message(nullptr, ack, nullptr, 0, -1);
        core_message_free(ack);
    }
    core_dialog_free(dialog);
}

}  // namespace

// ---- Entry ------------------------------------------------------------------------------------

void ecore_set_incoming_observer(ecore_incoming_observer_fn observer) { incoming_observer.store(observer); }

// A text passes the source check, the parser and the account's filter before the engine is asked
// for a matching transaction. If none takes it, the lock is held while the message is compared
// with answered requests, checked against the limits and dispatched. Until the message is attached
// to the event both must be freed separately; after that, freeing the event is enough. Once the
// engine or a dispatch function has the event, this function must not touch it again.
int ecore_handle_incoming_message(char* text, int length, int socket, const char* source_host, int source_port) {
    if (ecore_incoming_observer_fn observer = incoming_observer.load())
        observer(text, length, socket, source_host, source_port);
    core_event_t* event = core_event_new(0, 0);
    if (event == nullptr) return CORE_NO_MEMORY;
    // Zero lets the text in. This runs before a message is allocated, so a refused source costs no
    // parsing.
    if (sipua_misc_is_trusted_source(source_host) != 0) {
        core_event_free(event);
        return CORE_NOT_FOUND;
    }
    core_message_t* message = nullptr;
    int rc = core_message_init(&message);
    if (rc != 0) {
        core_event_free(event);
        return rc;
    }
    ecore_context_t* context = ecore_context_get();
    // In this mode a text that holds a second INVITE is cut where that one begins: with the second
    // at offset 600, a text of 900 bytes is parsed as 600. The search relies on the terminating
    // NUL and changes the caller's buffer.
    if (context->options.rfc4475 != 0 && length > kRfc4475SearchStart) {
        const char* found = std::strstr(text + kRfc4475SearchStart, "INVITE sip:");
        if (found != nullptr) {
            text[found - text] = '\0';
            length = static_cast<int>(found - text);
        }
    }
    rc = core_message_parse(message, text, static_cast<size_t>(length));
    if (rc != 0) {
        SLOG_LINE(SLOG_MODULE_SDL, kLevelError, "could not parse message\n");
        core_message_free(message);
        core_event_free(event);
        return rc;
    }
    event->sip = message;
    if (context->message_hook != nullptr) context->message_hook(message, 1);
    // A status code of 0 marks a request. The code after this point reads its method and URI, so
    // both have to be present.
    if (message->status_code == 0 && (message->method == nullptr || message->req_uri == nullptr)) {
        core_event_free(event);
        return CORE_SYNTAX_ERROR;
    }
    event->type = core_event_type_received(message);
    SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE, "Message received from: %s:%i\n",
              source_host != nullptr ? source_host : "", source_port);
    if (sipua_misc_accept_incoming(event) == 0) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE,
                  "IsAllowIp = [0], so reject direct ip call,only deal pnp message\n");
        core_event_free(event);
        return CORE_SYNTAX_ERROR;
    }
    // A result of 0 means a transaction took the event, so neither the limits nor the dispatch
    // apply to it.
    if (core_find_transaction_and_add_event(context->engine, event) == 0) return 0;
    ecore_lock();
    // This comes before the admission check so that a repeated request still gets its stored
    // answer when the stack is at its limit. It needs no new transaction.
    if (message->method != nullptr &&
        core_engine_answer_retired(context->engine, message, source_host != nullptr ? source_host : "", source_port)) {
        ecore_unlock();
        core_event_free(event);
        return 0;
    }
    if (!admitted(context, source_host, source_port, socket)) {
        refuse_beyond_limit(event->sip, socket, source_host, source_port);
        ecore_unlock();
        core_event_free(event);
        return CORE_TOO_MUCH_CALL;
    }
    SLOG_LINE(SLOG_MODULE_SDL, kLevelInfo, "This is a request\n");
    // Both functions own the event from here and may free it, message included, so nothing below
    // reads either.
    if (message->method != nullptr)
        ecore_process_new_request(event, socket, source_host, source_port);
    else
        ecore_process_response_out_of_transaction(event);
    ecore_unlock();
    return 0;
}

// ---- Socket wait ------------------------------------------------------------------------------

int ecore_read_message(int passes, int timeout_seconds, int timeout_microseconds) {
    ecore_context_t* context = ecore_context_get();
    const bool forever = timeout_seconds == -1 || timeout_microseconds == -1;
    // The two parts are joined into milliseconds: 1 second and 500000 microseconds give 1500. Less
    // than 1000 microseconds rounds down to 0, and the poll then returns at once.
    const int timeout_ms = forever ? -1 : timeout_seconds * 1000 + timeout_microseconds / 1000;
    ecore_fdset_t set;
    // The counter is raised at the end of the body, so an interrupted wait is repeated without
    // using up a pass; a time-out or a failed wait does use one.
    for (int pass = 0; pass < passes && ecore_stop_flag(context) == 0;) {
        // Collected again for every pass, since reads may open or close connections and change
        // what each transport waits for.
        const int pipe_fd = collect_descriptors(context, &set);
        const int ready = poll(set.entries.data(), set.entries.size(), timeout_ms);
        if (ready < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (ready < 0) {
            // A failed wait must not leave the account deaf: report it, pause and wait again.
            SLOG_LINE(SLOG_MODULE_SDL, kLevelError, "socket wait failed: %s\n", std::strerror(errno));
            // Without the pause a lasting failure would return at once each time and keep the
            // thread spinning.
            core_util_usleep(kWaitFailurePauseMs * 1000L);
        } else if (ready > 0) {
            if (pipe_fd >= 0 && ecore_fdset_ready(&set, pipe_fd)) {
                char drain[499];
                // Reading empties the pipe of its wake-ups. More than 499 bytes leave a rest,
                // which only makes the next poll return early.
                ecore_pipe_read(context->wakeup_pipe, drain, sizeof drain);
            }
            // The wake-up may have been sent to announce the stop, so the flag is read again
            // before any transport runs.
            if (ecore_stop_flag(context) == 0) run_reads(context, set);
        }
        ++pass;
    }
    return 0;
}

// ---- Request dispatch -------------------------------------------------------------------------

void ecore_park_transaction(core_transaction_t* tr) {
    if (tr == nullptr) return;
    core_transaction_set_owner(tr, nullptr);
    // The list keeps the transaction until the release pass finds it terminated or older than 180
    // seconds.
    core_list_add(&ecore_context_get()->transactions, tr, 0);
}

int ecore_match_call_id(const core_transaction_t* tr, const core_message_t* message) {
    if (tr == nullptr || message == nullptr) return -1;
    return core_call_id_match(tr->callid, message->call_id) == 0 ? 0 : -1;
}

void ecore_process_new_request(core_event_t* event, int socket, const char* source_host, int source_port) {
    ecore_context_t* context = ecore_context_get();
    core_message_t* request = event->sip;
    if (request->method == nullptr) {
        core_event_free(event);
        return;
    }
    const bool ack = ecore_message_is_method(request, "ACK");
    core_transaction_t* tr = nullptr;
    // An ACK creates no transaction, so tr stays null for it through the whole dispatch and the
    // event remains on its own.
    if (!ack) {
        const int kind = ecore_message_is_method(request, "INVITE") ? IST : NIST;
        if (ecore_transaction_init(&tr, kind, context->engine, request) != 0) {
            core_event_free(event);
            return;
        }
        // Kept for every request: the trust checks read it; answers go there only with reply to
        // source on. A source host too long for its field is not kept.
        const bool fits = source_host != nullptr && std::strlen(source_host) < sizeof tr->stack.source_host;
        if (fits && source_host[0] != '\0') {
            std::snprintf(tr->stack.source_host, sizeof tr->stack.source_host, "%s", source_host);
            tr->stack.source_port = source_port;
        }
        // Both directions use the socket the request came in on, so on a connection the answer
        // goes back the same way.
        core_transaction_set_in_socket(tr, socket);
        core_transaction_set_out_socket(tr, socket);
        event->transactionid = tr->transactionid;
        core_transaction_set_owner(tr, nullptr);
        // The transaction holds the event from here on. That is why the later error paths free
        // only the transaction, while the one above had to free the event.
        core_transaction_add_event(tr, event);
    }
    // A CANCEL carries the same CSeq number as the INVITE it cancels, so it must leave before the
    // check below, which would drop it as a repeat.
    if (ecore_message_is_method(request, "CANCEL")) return ecore_process_cancel(tr, event);

    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    const bool in_call = find_call_dialog(context, request, &call, &dialog);
    // Example with a remote CSeq of 5: a request with 6 or more goes on, and gaps are accepted;
    // one with 5 is dropped without an answer; one with 4 is dropped if it is a NOTIFY and
    // otherwise answered 500. A remote CSeq of 0 or less means no number is known yet, and an ACK
    // is exempt because it has no transaction.
    if (in_call && tr != nullptr && request->cseq != nullptr && request->cseq->number != nullptr &&
        dialog->dialog->remote_cseq > 0) {
        const int number = core_util_atoi(request->cseq->number);
        if (number == dialog->dialog->remote_cseq) {
            SLOG_LINE(SLOG_MODULE_SDL, kLevelError, "receive a request with same cseq??\n");
            free_transaction(tr);
            return;
        }
        if (number < dialog->dialog->remote_cseq) {
            if (ecore_message_is_method(request, "NOTIFY")) {
                SLOG_LINE(SLOG_MODULE_SDL, kLevelError, "receive a request with low cseq??\n");
                free_transaction(tr);
            } else {
                park_and_answer(dialog, tr, event, 500);
            }
            return;
        }
    }
    // The 100 is queued before any handler runs, so it precedes whatever answer the handler
    // queues. If it cannot be built, the INVITE is given up and its transaction freed.
    if (ecore_message_is_method(request, "INVITE") && !queue_trying(tr, request)) {
        free_transaction(tr);
        return;
    }
    if (in_call)
        dispatch_in_call(call, dialog, tr, event);
    else
        dispatch_outside_calls(context, tr, event);
}

void ecore_send_default_answer(ecore_dialog_t* dialog, core_transaction_t* tr, core_event_t* event, int status,
                               const char* reason) {
    ecore_tr_owner_free(tr);
    const core_message_t* request = event != nullptr ? event->sip : nullptr;
    // A caller without the event can still answer, as the transaction keeps its original request.
    if (request == nullptr && tr != nullptr) request = tr->orig_request;
    if (tr == nullptr || request == nullptr) return;
    // An INVITE gets no default ringing or success answer, since accepting a call takes more than
    // an empty response: 180 and 200 return here without sending, while 100, 404 or 500 go on.
    if (status >= 101 && status <= 298 && ecore_message_is_method(request, "INVITE")) return;
    core_message_t* answer = nullptr;
    if (ecore_build_response_default(&answer, dialog != nullptr ? dialog->dialog : nullptr, status, request) != 0)
        return;
    int rc = 0;
    if (reason != nullptr) {
        // The message owns its reason phrase, so the text is duplicated and the builder's phrase
        // freed. If the copy fails, the answer is discarded below and not sent without a phrase.
        char* copy = core_util_strdup(reason);
        if (copy == nullptr) rc = CORE_NO_MEMORY;
        core_util_free(answer->reason_phrase);
        core_message_set_reason_phrase(answer, copy);
    }
    if (rc == 0) rc = core_message_set_content_length(answer, "0");
    if (rc == 0 && status == 500) rc = core_message_set_header(answer, "Retry-After", "10");
    // Any earlier failure leaves out null, and the one check below then frees the answer for all
    // of them.
    core_event_t* out = rc == 0 ? core_new_outgoing_sipmessage(answer) : nullptr;
    if (out == nullptr) {
        core_message_free(answer);
        return;
    }
    out->transactionid = tr->transactionid;
    core_transaction_add_event(tr, out);
    ecore_wakeup();
}

// ---- Responses outside transactions -----------------------------------------------------------

void ecore_process_response_out_of_transaction(core_event_t* event) {
    const core_message_t* response = event->sip;
    // The search and the ACK functions read these fields without testing them again, so an
    // incomplete response ends here.
    if (response->cseq == nullptr || response->cseq->number == nullptr || response->to == nullptr ||
        response->from == nullptr) {
        core_event_free(event);
        return;
    }
    ecore_call_t* call = nullptr;
    ecore_dialog_t* dialog = nullptr;
    if (!find_call_of_response(ecore_context_get(), response, &call, &dialog)) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_NOTICE,
                  "Incoming 2xx has no relations with current calls: Message discarded.\r\n");
    } else if (dialog != nullptr) {
        resend_ack(call, dialog, response);
    } else {
        ack_other_leg(call, response);
    }
    // The functions above only read the response, so the event is freed here in all three cases.
    core_event_free(event);
}
