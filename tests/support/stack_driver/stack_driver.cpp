/*
 * Drives the SIP stack's transaction engine by hand on the calling thread. Requests enter as
 * events of client transactions and peer messages through the stack's incoming handler; both paths
 * end in `run()`, which lets the four transaction machines work off what is queued. What the stack
 * sends lands in the recording transport, and what it reports waits in the context's event queue
 * until `take_events()`. Time moves when `advance_ms()` is called, so a test decides when timers
 * fire. The driver remembers the transactions it made and the events it handed out, and the
 * destructor frees them before the engine and context they belong to.
 */
#include "support/stack_driver.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>

#include "msg/from.h"
#include "msg/list.h"
#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/single_value.h"
#include "msg/util.h"
#include "msg/via.h"
#include "stack/api/ecore_api.h"
#include "stack/context/ecore_context.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/dispatch/ecore_incoming.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_fsm.h"
#include "stack/engine/core_transaction.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_util.h"

namespace support {

namespace {

// Shared by all drivers of the process and not reset between them, so a branch does not come back
// in a later test. The first text carries z9hG4bKdrv1, the second z9hG4bKdrv2.
std::atomic<int> g_branch{0};

// Takes over the buffer a `to_str` function allocated and frees it after copying; a null pointer
// gives an empty string.
std::string text_of(char* text) {
    std::string copy = text != nullptr ? text : "";
    core_util_free(text);
    return copy;
}

// Takes the head by reference, so unlinking moves the context's own pointer and the loop ends with
// the list empty. Each object leaves the list before it is released, so the list does not point at
// freed memory.
template <typename T>
void free_list(T*& head, void (*release)(T*)) {
    while (T* object = head) {
        ecore_list_unlink(head, object);
        release(object);
    }
}

void collect(const core_list_t* list, std::set<core_transaction_t*>* out) {
    for (const core_list_node_t* node = list->first; node != nullptr; node = node->next)
        out->insert(static_cast<core_transaction_t*>(node->element));
}

}  // namespace

// `extra` is placed directly before Content-Length, so a last line without CR LF would swallow
// that header. The length is fixed at 0: these requests have no body.
std::string driver_request_text(const std::string& method, const std::string& call_id, int cseq,
                                const std::string& extra) {
    return method + " sip:bob@" + kDriverPeerHost + " SIP/2.0\r\n" + "Via: SIP/2.0/UDP " + kDriverLocalHost +
           ":5060;branch=z9hG4bKdrv" + std::to_string(++g_branch) + "\r\n" +
           "From: <sip:alice@example.com>;tag=local1\r\n" + "To: <sip:bob@example.com>\r\n" + "Call-ID: " + call_id +
           "\r\n" + "CSeq: " + std::to_string(cseq) + " " + method + "\r\n" + "Contact: <sip:alice@" +
           kDriverLocalHost + ">\r\n" + "Max-Forwards: 70\r\n" + extra + "Content-Length: 0\r\n\r\n";
}

// Builds by hand the parts of a context that the stack needs here: lock, engine, event queue,
// pipes, callbacks and a transport. The engine exists before the callbacks are installed on it,
// and the transport is installed before it is made the current one.
StackDriver::StackDriver() {
    reset_sipua_fakes();  // also creates the context key
    clock_ = std::make_unique<SipClockHook>(0);
    context_ = ecore_context_alloc();
    context_->lock = core_mutex_init();
    core_engine_init(&engine_);
    context_->engine = engine_;
    context_->events = static_cast<core_fifo_t*>(core_util_malloc(sizeof(core_fifo_t)));
    core_fifo_init(context_->events);
    context_->event_pipe = ecore_pipe_new();
    context_->wakeup_pipe = ecore_pipe_new();
    ecore_set_callbacks(engine_);
    transport_.install(&context_->udp, TransportKind::udp);
    context_->current_transport = &context_->udp;  // the builders need a transport in use
    std::snprintf(context_->transport_name, sizeof context_->transport_name, "%s", "UDP");
    sipua_util_set_local_ip(2, kDriverLocalHost);
    line_.address_family = 2;
    // The context points into this object, which is one reason the driver cannot be copied. The
    // destructor clears the pointer again.
    context_->line_context = &line_;
}

// Tears down from the inside out: stack objects, transactions and events go first, while the
// engine lists and the queue they are found through still exist, then the engine, and the context
// last.
StackDriver::~StackDriver() {
    free_objects();
    free_transactions();
    // Events already taken are in `events_`, the others still in the queue. Taking one removes it
    // from the queue, so the two loops do not meet the same event.
    for (ecore_event_t* event : events_) ecore_event_free(event);
    while (void* event = core_fifo_tryget(context_->events)) ecore_event_free(static_cast<ecore_event_t*>(event));
    core_fifo_free(context_->events);
    ecore_pipe_free(context_->event_pipe);
    ecore_pipe_free(context_->wakeup_pipe);
    sipua_util_set_local_ip(2, nullptr);
    context_->line_context = nullptr;
    core_engine_free(engine_);
    core_mutex_destroy(context_->lock);
    ecore_context_free();
    clock_.reset();
    reset_sipua_fakes();
}

void StackDriver::free_objects() {
    free_list(context_->calls, ecore_call_free);
    free_list(context_->subscriptions, ecore_subscribe_free);
    free_list(context_->notifications, ecore_notify_free);
    free_list(context_->registrations, ecore_reg_free);
    free_list(context_->publications, ecore_pub_free);
}

// Every transaction once: those handed to the context's list, those the engine still runs and
// those the driver made that ended outside any list.
void StackDriver::free_transactions() {
    // A transaction made by `send()` may also be in an engine list or the context's list; the set
    // reduces these to one entry, which prevents a double free.
    std::set<core_transaction_t*> all(created_.begin(), created_.end());
    collect(&context_->transactions, &all);
    collect(&engine_->ict_transactions, &all);
    collect(&engine_->ist_transactions, &all);
    collect(&engine_->nict_transactions, &all);
    collect(&engine_->nist_transactions, &all);
    while (context_->transactions.count > 0) core_list_remove(&context_->transactions, 0);
    // The context's list was emptied first, so no node there refers to a freed transaction. The
    // owner record is reached through its transaction and has to go before it.
    for (core_transaction_t* tr : all) {
        ecore_tr_owner_free(tr);
        core_transaction_free(tr);
    }
}

core_message_t* StackDriver::parse(const std::string& text) {
    core_message_t* message = nullptr;
    if (core_message_init(&message) != 0) return nullptr;
    if (core_message_parse(message, text.c_str(), text.size()) != 0) {
        // A message that fails to parse is freed here, so the caller has nothing to clean up after
        // NULL.
        core_message_free(message);
        return nullptr;
    }
    return message;
}

// Takes over both arguments on every path: on failure they are freed here, on success they belong
// to the transaction. The owner is released with `core_util_free`, so it must come from the
// matching allocator.
core_transaction_t* StackDriver::send(core_message_t* request, ecore_tr_owner_t* owner) {
    // Lets the overload below pass on the result of `parse()` unchecked: unreadable text ends here
    // as NULL.
    if (request == nullptr) {
        core_util_free(owner);
        return nullptr;
    }
    const bool invite = request->method != nullptr && std::string(request->method) == "INVITE";
    core_transaction_t* tr = nullptr;
    if (ecore_transaction_init(&tr, invite ? ICT : NICT, engine_, request) != 0) {
        core_message_free(request);
        core_util_free(owner);
        return nullptr;
    }
    // Remembered because a finished transaction may no longer be in any engine list when the
    // destructor looks for it.
    created_.push_back(tr);
    // Attached before the event is queued, so the record is in place when `run()` executes the
    // transaction.
    core_transaction_set_owner(tr, owner);
    core_event_t* event = core_new_outgoing_sipmessage(request);
    // The event is made from the message alone, so the id that ties it to this transaction is
    // copied in.
    event->transactionid = tr->transactionid;
    core_transaction_add_event(tr, event);
    run();
    return tr;
}

core_transaction_t* StackDriver::send(const std::string& request_text, ecore_tr_owner_t* owner) {
    return send(parse(request_text), owner);
}

// Copies the identifying headers from the original request, because a client transaction
// recognises its answer by the branch of the top Via and the method in CSeq. The result is text,
// to be handed to `receive()`.
std::string StackDriver::response_text(const core_transaction_t* tr, int status, const std::string& to_tag,
                                       const std::string& extra, const std::string& reason) {
    const core_message_t* request = tr->orig_request;
    core_via_t* via = nullptr;
    core_message_get_via(request, 0, &via);
    char* text = nullptr;
    core_via_to_str(via, &text);
    const std::string via_text = text_of(text);
    core_from_to_str(request->from, &text);
    const std::string from_text = text_of(text);
    core_to_to_str(request->to, &text);
    std::string to_text = text_of(text);
    // Appended to whatever the request's To holds. For a request inside a dialog, whose To already
    // has a tag, leave `to_tag` empty, or the header would carry two.
    if (!to_tag.empty()) to_text += ";tag=" + to_tag;
    core_call_id_to_str(request->call_id, &text);
    const std::string call_id = text_of(text);
    const char* standard = core_message_default_reason(status);
    // The caller's reason wins, then the stack's phrase for the status, and "Answer" stands in for
    // a status the stack has no phrase for.
    const std::string phrase = !reason.empty() ? reason : standard != nullptr ? standard : "Answer";
    return "SIP/2.0 " + std::to_string(status) + " " + phrase + "\r\n" + "Via: " + via_text + "\r\n" +
           "From: " + from_text + "\r\n" + "To: " + to_text + "\r\n" + "Call-ID: " + call_id + "\r\n" + "CSeq: " +
           request->cseq->number + " " + request->cseq->method + "\r\n" + "Contact: <sip:bob@" + kDriverPeerHost +
           ">\r\n" + extra + "Content-Length: 0\r\n\r\n";
}

int StackDriver::receive(const std::string& text) { return receive(text, kDriverPeerHost, 5060); }

int StackDriver::receive(const std::string& text, const std::string& source_host, int source_port) {
    // The entry takes a writable buffer, so it works on a copy and the caller can send the same
    // text again, for example as a retransmission.
    std::string copy = text;
    const int rc = ecore_handle_incoming_message(&copy[0], static_cast<int>(copy.size()), 7, source_host.c_str(),
                                                 source_port);
    // Runs after the result is stored: the return value tells how the entry took the message,
    // while the effects on transactions show in events and sent texts.
    run();
    return rc;
}

void StackDriver::run() {
    core_ict_execute(engine_);
    core_ist_execute(engine_);
    core_nict_execute(engine_);
    core_nist_execute(engine_);
}

// The clock moves first, the scans then find the timers that are due, and `run()` handles what
// they queued. There is one scan per call, at the new time: `advance_ms(2000)` looks once, while
// four calls of 500 look four times. Use small steps to follow a series of retransmissions.
void StackDriver::advance_ms(int64_t ms) {
    clock_->advance(ms);
    core_timers_ict_execute(engine_);
    core_timers_ist_execute(engine_);
    core_timers_nict_execute(engine_);
    core_timers_nist_execute(engine_);
    run();
}

void StackDriver::transport_error(core_transaction_t* tr, int error) {
    // Indexed by `ctx_type`, so the order must follow the numbering of the transaction kinds; a
    // changed order would end a transaction in another machine's state.
    static const int kTerminated[] = {ICT_TERMINATED, IST_TERMINATED, NICT_TERMINATED, NIST_TERMINATED};
    core_fsm_transport_error(tr, kTerminated[tr->ctx_type], error);
}

// Empties the queue but keeps ownership: each event is also stored in `events_`, so the pointers
// stay usable over later takes until the driver goes, and a test must not free them.
std::vector<ecore_event_t*> StackDriver::take_events() {
    std::vector<ecore_event_t*> taken;
    while (void* event = core_fifo_tryget(context_->events)) {
        taken.push_back(static_cast<ecore_event_t*>(event));
        events_.push_back(taken.back());
    }
    return taken;
}

// Takes the events as well, so a following `take_events()` returns just those queued afterwards.
// Use that one when more than the type matters.
std::vector<int> StackDriver::take_event_types() {
    std::vector<int> types;
    for (const ecore_event_t* event : take_events()) types.push_back(event->type);
    return types;
}

ecore_call_t* StackDriver::new_call() {
    ecore_call_t* call = nullptr;
    if (ecore_call_init(&call) != 0) return nullptr;
    ecore_list_link_first(context_->calls, call);
    // Takes no argument, so it can find the new call only through the context, which is why the
    // call is linked first.
    ecore_update_ids();
    return call;
}

ecore_subscribe_t* StackDriver::new_subscription() {
    // Allocated with the stack's allocator, since the stack's own free function releases it later.
    // The memory comes uninitialised, so the whole record is assigned before single fields are
    // set.
    auto* subscription = static_cast<ecore_subscribe_t*>(core_util_malloc(sizeof(ecore_subscribe_t)));
    if (subscription == nullptr) return nullptr;
    *subscription = ecore_subscribe_t{};
    subscription->refresh_period = 3600;
    ecore_list_link_first(context_->subscriptions, subscription);
    ecore_update_ids();
    return subscription;
}

ecore_notify_t* StackDriver::new_notification() {
    auto* notification = static_cast<ecore_notify_t*>(core_util_malloc(sizeof(ecore_notify_t)));
    if (notification == nullptr) return nullptr;
    *notification = ecore_notify_t{};
    // Has to follow the assignment of the whole record, which would reset it.
    notification->state = 2;
    ecore_list_link_first(context_->notifications, notification);
    ecore_update_ids();
    return notification;
}

ecore_reg_t* StackDriver::new_registration(const char* aor, const char* registrar) {
    ecore_reg_t* registration = nullptr;
    // Linked only once the init has succeeded, so a failure returns NULL and leaves the context's
    // list as it was.
    if (ecore_reg_init(&registration, aor, registrar, nullptr) != 0) return nullptr;
    ecore_list_link_first(context_->registrations, registration);
    return registration;
}

ecore_pub_t* StackDriver::new_publication(const char* aor, const char* expires) {
    ecore_pub_t* publication = nullptr;
    if (ecore_pub_init(&publication, aor, expires) != 0) return nullptr;
    ecore_list_link_first(context_->publications, publication);
    return publication;
}

int StackDriver::subscribe(core_message_t* request, int type, int value) {
    // A null request goes on to the stack unmarked, so a test can see the code the stack itself
    // returns for it.
    if (request != nullptr) {
        request->app_type = type;
        request->app_value = value;
    }
    // The type and value must be on the message by now, because the send function receives nothing
    // else to make the subscription from.
    const int id = ecore_subscribe_send_initial_request(request);
    run();
    return id;
}

void StackDriver::automatic_action() {
    ecore_automatic_action();
    run();
}

// Counts calls, not transactions, so a request handed to the transport again on a timer counts
// again. `sent_texts()` filters on the same slot, and the two must change together.
int StackDriver::sent_count(const std::string& method) const {
    return static_cast<int>(std::count_if(transport_.calls().begin(), transport_.calls().end(),
                                          [&](const TransportCall& call) { return call.slot == 5 && call.method == method; }));
}

std::vector<std::string> StackDriver::sent_texts(const std::string& method, int status) const {
    std::vector<std::string> texts;
    // A status of 0 switches the status test off. `sent_texts("", 200)` gives the 200 responses,
    // `sent_texts("INVITE")` every INVITE.
    for (const TransportCall& call : transport_.calls())
        if (call.slot == 5 && call.method == method && (status == 0 || call.status == status)) texts.push_back(call.text);
    return texts;
}

}  // namespace support
