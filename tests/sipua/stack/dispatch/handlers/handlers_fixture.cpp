/*
 * Turns Request values into SIP text, parses it and wraps the result in server transactions, so
 * that tests can call the handlers without a network. arrive() does this work, and incoming_call()
 * and incoming_subscription() hand its result to a handler. What the handler did then shows in
 * three places: the context's lists, the event queue read by take_event_records(), and the
 * recorder read by sent_statuses(). Answers still queued on a transaction reach the recorder after
 * run_machines().
 */
#include "handlers_fixture.h"

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/single_value.h"
#include "msg/util.h"
#include "stack/api/ecore_api.h"
#include "stack/dispatch/ecore_handlers.h"
#include "stack/engine/core_engine.h"
#include "ua/core/sipua_util.h"

namespace handlerstest {

// The branch joins the method, the Call-ID and the first three characters of the CSeq, so a second
// INVITE in the same call gets a branch of its own: "1 INVITE" adds "1 I" and "2 INVITE" adds "2
// I".
std::string text_of(const Request& request) {
    const std::string cseq = request.cseq.empty() ? "1 " + request.method : request.cseq;
    return request.method + " sip:bob@192.0.2.10 SIP/2.0\r\n" +
           "Via: SIP/2.0/UDP 192.0.2.4:5060;branch=z9hG4bK" + request.method + request.call_id + cseq.substr(0, 3) +
           "\r\n" + "From: " + request.from + "\r\n" + "To: " + request.to + "\r\n" + "Call-ID: " + request.call_id +
           "\r\n" + "CSeq: " + cseq + "\r\n" + (request.contact ? "Contact: <sip:alice@192.0.2.4>\r\n" : "") +
           request.extra + "Content-Length: 0\r\n\r\n";
}

void HandlersTest::SetUp() {
    ContextTest::SetUp();
    clock_ = std::make_unique<support::SipClockHook>(0);
    context_->events = static_cast<core_fifo_t*>(core_util_malloc(sizeof(core_fifo_t)));
    ASSERT_EQ(core_fifo_init(context_->events), 0);
    context_->event_pipe = ecore_pipe_new();
    context_->wakeup_pipe = ecore_pipe_new();
    recorder_ = std::make_unique<support::EngineRecorder>(engine_);
    recorder_->remove_on_kill(true);
    // The address and line_ must name the same family, since the local address goes into the
    // Contact of an answer; with no address a new INVITE gets no dialog.
    sipua_util_set_local_ip(2, "192.0.2.10");
    line_.address_family = 2;
    context_->line_context = &line_;
}

void HandlersTest::TearDown() {
    // The list head moves on before its object is freed, because next can't be read afterwards.
    while (ecore_call_t* call = context_->calls) {
        context_->calls = call->next;
        ecore_call_free(call);
    }
    while (ecore_notify_t* notification = context_->notifications) {
        context_->notifications = notification->next;
        ecore_notify_free(notification);
    }
    while (ecore_subscribe_t* subscription = context_->subscriptions) {
        context_->subscriptions = subscription->next;
        ecore_subscribe_free(subscription);
    }
    while (ecore_reg_t* registration = context_->registrations) {
        context_->registrations = registration->next;
        ecore_reg_free(registration);
    }
    // Events handed out by take_event_records() live until here, so tests may go on reading them.
    // Those never taken are still in the queue and must go before the queue does.
    for (ecore_event_t* event : events_) ecore_event_free(event);
    while (void* event = core_fifo_tryget(context_->events)) ecore_event_free(static_cast<ecore_event_t*>(event));
    core_fifo_free(context_->events);
    ecore_pipe_free(context_->event_pipe);
    ecore_pipe_free(context_->wakeup_pipe);
    sipua_util_set_local_ip(2, nullptr);
    context_->line_context = nullptr;
    ContextTest::TearDown();
    recorder_.reset();
    clock_.reset();
}

Arrival HandlersTest::arrive(const Request& request) {
    const std::string text = text_of(request);
    core_message_t* message = nullptr;
    core_message_init(&message);
    EXPECT_EQ(core_message_parse(message, text.c_str(), text.size()), 0) << text;
    Arrival arrival;
    arrival.event = core_event_new(core_event_type_received(message), 0);
    arrival.event->sip = message;
    // An ACK gets no server transaction, so transaction stays null and the event waits in no
    // queue.
    if (request.method == "ACK") return arrival;
    const int kind = request.method == "INVITE" ? IST : NIST;
    EXPECT_EQ(ecore_transaction_init(&arrival.transaction, kind, engine_, message), 0);
    arrival.event->transactionid = arrival.transaction->transactionid;
    // The request is queued ahead of the 100, since the machine has to receive an INVITE before it
    // can answer it.
    core_transaction_add_event(arrival.transaction, arrival.event);
    if (request.method == "INVITE") {
        core_message_t* trying = nullptr;
        EXPECT_EQ(ecore_build_response_default(&trying, nullptr, 100, message), 0);
        core_message_set_content_length(trying, "0");
        core_event_t* sent = core_new_outgoing_sipmessage(trying);
        sent->transactionid = arrival.transaction->transactionid;
        core_transaction_add_event(arrival.transaction, sent);
    }
    return arrival;
}

ecore_call_t* HandlersTest::incoming_call(const Request& invite) {
    const Arrival arrival = arrive(invite);
    ecore_process_new_invite(arrival.transaction, arrival.event);
    EXPECT_NE(context_->calls, nullptr);
    // The head is the new call provided the list was empty before. Its report stays queued and its
    // 100 and 101 stay recorded, so tests drain both before they check a later step.
    return context_->calls;
}

ecore_notify_t* HandlersTest::incoming_subscription(const std::string& extra) {
    Request subscribe{"SUBSCRIBE"};
    subscribe.extra = extra;
    const Arrival arrival = arrive(subscribe);
    ecore_process_new_subscribe(arrival.transaction, arrival.event);
    EXPECT_NE(context_->notifications, nullptr);
    return context_->notifications;
}

void HandlersTest::run_machines() {
    core_ict_execute(engine_);
    core_ist_execute(engine_);
    core_nict_execute(engine_);
    core_nist_execute(engine_);
}

std::vector<int> HandlersTest::take_events() {
    std::vector<int> types;
    for (ecore_event_t* event : take_event_records()) types.push_back(event->type);
    return types;
}

std::vector<ecore_event_t*> HandlersTest::take_event_records() {
    std::vector<ecore_event_t*> taken;
    while (void* event = core_fifo_tryget(context_->events)) {
        taken.push_back(static_cast<ecore_event_t*>(event));
        events_.push_back(taken.back());
    }
    return taken;
}

std::vector<int> HandlersTest::sent_statuses() const {
    // Reading does not empty the recorder: the statuses pile up until recorder_->clear(), so a
    // fresh call already accounts for {100, 101}.
    std::vector<int> statuses;
    for (const auto& record : recorder_->of(support::EngineCall::send)) statuses.push_back(record.status);
    return statuses;
}

bool HandlersTest::holds(const core_list_t* list, const core_transaction_t* transaction) {
    for (core_list_node_t* node = list->first; node != nullptr; node = node->next)
        if (node->element == transaction) return true;
    return false;
}

bool HandlersTest::parked(const core_transaction_t* transaction) const {
    // Both conditions are needed: a CANCEL that has joined a dialog's list has no owner either,
    // but it is not in the context's list.
    return holds(&context_->transactions, transaction) && core_transaction_get_owner(transaction) == nullptr;
}

int HandlersTest::answer_invite(const ecore_call_t* call, int status) {
    const int id = call->incoming_invite->transactionid;
    core_message_t* answer = nullptr;
    const int rc = ecore_call_build_answer(id, status, &answer);
    return rc != 0 ? rc : ecore_call_send_answer(id, status, answer);
}

int HandlersTest::now() const { return core_getsystemtime(nullptr); }

}  // namespace handlerstest
