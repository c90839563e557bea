#pragma once
// A stack context with its event queue, wake-up pipes, a recording engine and a fake clock, in
// which requests arrive as the incoming dispatch hands them to the handlers: a server
// transaction with the received event queued (and the 100 for an INVITE).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "context_fixture.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_event.h"
#include "support/sip_clock_hook.h"
#include "support/sip_engine_recorder.h"
#include "ua/core/sipua_account_file.h"

namespace handlerstest {

struct Request {
    explicit Request(std::string name) : method(std::move(name)) {}
    std::string method;
    std::string call_id = "call-1@192.0.2.4";
    std::string to = "<sip:bob@example.com>";
    std::string from = "<sip:alice@example.com>;tag=f1";
    std::string cseq;  // empty: "1 " + method
    std::string extra;  // header lines, each ending in CR LF
    bool contact = true;
};

std::string text_of(const Request& request);

// A received request handed to a handler: its server transaction (none for ACK) and event.
struct Arrival {
    core_transaction_t* transaction = nullptr;
    core_event_t* event = nullptr;
};

class HandlersTest : public contexttest::ContextTest {
protected:
    void SetUp() override;
    void TearDown() override;

    Arrival arrive(const Request& request);
    // A new call through ecore_process_new_invite; fails the test when none is made.
    ecore_call_t* incoming_call(const Request& invite = Request{"INVITE"});
    // A new incoming subscription through ecore_process_new_subscribe with the extra header
    // lines; fails the test when none is made.
    ecore_notify_t* incoming_subscription(const std::string& extra);
    // Runs the four machines once, as a pass of the stack thread does.
    void run_machines();
    // Event types taken from the queue (freed), in order.
    std::vector<int> take_events();
    // Events taken from the queue; the fixture frees them.
    std::vector<ecore_event_t*> take_event_records();
    // Sent responses' status codes, in order.
    std::vector<int> sent_statuses() const;
    bool parked(const core_transaction_t* transaction) const;
    static bool holds(const core_list_t* list, const core_transaction_t* transaction);
    int now() const;
    // Builds and sends the answer of the status to the call's incoming INVITE; the first failing
    // call's code.
    int answer_invite(const ecore_call_t* call, int status);
    void advance_seconds(int seconds) { clock_->advance(seconds * 1000LL); }

    std::unique_ptr<support::SipClockHook> clock_;
    std::unique_ptr<support::EngineRecorder> recorder_;
    std::vector<ecore_event_t*> events_;
    LineContext line_{};  // IPv4 account, for the local address of Contacts
};

}  // namespace handlerstest
