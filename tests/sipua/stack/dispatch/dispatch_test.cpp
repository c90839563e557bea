// Send path, 200 OK resend, automatic actions, incoming entry and request dispatch of a stack
// context on a recording transport.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <thread>

#include <string>
#include <vector>

#include "context_fixture.h"
#include "msg/header.h"
#include "msg/message_copy.h"
#include "msg/util.h"
#include "stack/api/ecore_api.h"
#include "stack/api/ecore_message.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_callbacks.h"
#include "stack/dispatch/ecore_incoming.h"
#include "stack/dispatch/ecore_release.h"
#include "stack/engine/core_answered.h"
#include "stack/engine/core_dialog.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_port.h"
#include "stack/engine/core_transaction.h"
#include "support/sip_clock_hook.h"
#include "support/sip_transport_hooks.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_stack_services.h"
#include "ua/core/sipua_util.h"

namespace {

using contexttest::ContextTest;
using contexttest::request_text;
using contexttest::response_text;

// What reached the send path's message hook (direction 0) or the parser hook (direction 1).
struct Seen {
    int direction;
    std::string method;
    int status;
    std::string reason;
    // Empty when the header is absent, so a test can also check that none was sent.
    std::string retry_after;
    int proxy_authorizations;
};
// Global because the message hook is a plain function without a user pointer. Tests clear it
// before a step, so that they count only what this step produced.
std::vector<Seen> g_seen;

// Copies what the tests compare, as the message may be freed once the hook returns. Missing texts
// become empty strings, because a std::string can't be built from null.
void hook(core_message_t* message, int direction) {
    core_header_t* retry = nullptr;
    core_message_get_header_by_name(message, "Retry-After", 0, &retry);
    g_seen.push_back({direction, message->method != nullptr ? message->method : "", message->status_code,
                      message->reason_phrase != nullptr ? message->reason_phrase : "",
                      retry != nullptr && retry->value != nullptr ? retry->value : "",
                      message->proxy_authorization_list.count});
}

// Parsed messages land in the same record, so a count of answers has to leave them out.
std::vector<Seen> sent() {
    std::vector<Seen> out;
    for (const Seen& seen : g_seen)
        if (seen.direction == 0) out.push_back(seen);
    return out;
}

// Gives the context the parts that the dispatch needs beyond the base fixture: an event queue, two
// pipes, the callbacks and a UDP transport that records instead of sending. Tests feed texts
// through receive() or call the send path directly. They then look at the recorded sends, at the
// messages the hook saw or at the queued events.
class DispatchTest : public ContextTest {
protected:
    // The base fixture comes first because it makes the context and engine that everything below
    // is attached to. The recorder is installed last, on the transport of that context.
    void SetUp() override {
        ContextTest::SetUp();
        g_seen.clear();
        sipua_stack_services_reset();
        context_->events = static_cast<core_fifo_t*>(core_util_malloc(sizeof(core_fifo_t)));
        ASSERT_EQ(core_fifo_init(context_->events), 0);
        context_->event_pipe = ecore_pipe_new();
        context_->wakeup_pipe = ecore_pipe_new();
        // Two switches the tests rely on: the first suppresses 101 answers, and the second is
        // turned off again by the test of the source host.
        context_->options.drop_101 = 1;
        context_->options2.reply_to_source = 1;
        context_->message_hook = hook;
        ecore_set_callbacks(engine_);
        udp_.install(&context_->udp, support::TransportKind::udp);
    }
    // Calls go first, while queue and pipes still exist for anything their release may post. The
    // queue holds bare pointers, so the events are taken out and freed before the queue itself.
    void TearDown() override {
        while (ecore_call_t* call = context_->calls) {
            context_->calls = call->next;
            // The next call must not keep a pointer back to the one being freed, and the freed one
            // must not lead on into the list.
            if (call->next != nullptr) call->next->previous = nullptr;
            call->next = nullptr;
            ecore_call_free(call);
        }
        while (void* event = core_fifo_tryget(context_->events)) ecore_event_free(static_cast<ecore_event_t*>(event));
        core_fifo_free(context_->events);
        ecore_pipe_free(context_->event_pipe);
        ecore_pipe_free(context_->wakeup_pipe);
        ContextTest::TearDown();
    }

    // Feeds a text through the entry and runs the server machines, so that answers are sent.
    int receive(const std::string& text, const char* host = "192.0.2.4", int port = 5060) {
        // The entry takes a writable buffer. Working on a copy keeps the text unchanged, so a test
        // can send it again as a retransmission.
        std::string copy = text;
        const int rc = ecore_handle_incoming_message(&copy[0], static_cast<int>(copy.size()), 7, host, port);
        // Both machines are run because the text may start either kind: an INVITE is handled by
        // the first, other requests by the second.
        core_ist_execute(engine_);
        core_nist_execute(engine_);
        return rc;
    }

    // Reading empties the queue, so a second call returns only what was queued since the first.
    std::vector<int> queued_types() {
        std::vector<int> types;
        while (void* item = core_fifo_tryget(context_->events)) {
            auto* event = static_cast<ecore_event_t*>(item);
            types.push_back(event->type);
            ecore_event_free(event);
        }
        return types;
    }

    // A call with one confirmed dialog of the called side built from the request text.
    ecore_dialog_t* call_dialog(const std::string& invite_text, int remote_cseq) {
        ecore_call_t* call = nullptr;
        EXPECT_EQ(ecore_call_init(&call), 0);
        core_message_t* invite = parse(invite_text);
        core_message_t* answer = nullptr;
        // The answer supplies the local tag of the dialog. It is needed only for building the
        // dialog and is freed right after.
        EXPECT_EQ(ecore_build_response_default(&answer, nullptr, 200, invite), 0);
        ecore_dialog_t* dialog = nullptr;
        EXPECT_EQ(ecore_dialog_init_as_uas(&dialog, invite, answer), 0);
        core_message_free(answer);
        // Sets the last CSeq seen from the other side. An in-dialog request is judged against it:
        // with 5 stored, 5 is a repeat, 4 is out of order and 6 is new.
        dialog->dialog->remote_cseq = remote_cseq;
        call->dialogs = dialog;
        call->next = context_->calls;
        if (context_->calls != nullptr) context_->calls->previous = call;
        context_->calls = call;
        // Without this pass call and dialog would keep the id -1, which the lookups by id refuse.
        ecore_update_ids();
        return dialog;
    }

    support::RecordingTransport udp_;  // one recorder at a time: UDP only
};

// Replaces the value of the first Via header up to its line end. The text must contain one:
// otherwise replace() gets an invalid position and throws.
std::string with_via(const std::string& text, const std::string& via) {
    std::string out = text;
    const size_t start = out.find("Via: ");
    const size_t end = out.find("\r\n", start);
    return out.replace(start, end - start, "Via: " + via);
}

// ---- Send path --------------------------------------------------------------------------------

TEST_F(DispatchTest, A101IsNeverSentWhileOptionSixIsOn) {
    core_message_t* answer = parse(response_text(101, "INVITE"));
    // The result is 0 as for a sent message, so the state machine carries on. Only the empty
    // recorder shows that nothing went out.
    EXPECT_EQ(ecore_cb_send_message(nullptr, answer, nullptr, 0, -1), 0);
    EXPECT_TRUE(udp_.calls().empty());
}

TEST_F(DispatchTest, ResponseAndRequestDestinations) {
    // For answers maddr wins over received, received over the sent-by host, and an rport value
    // over the Via port; an rport without value leaves 5060. For requests a Route without lr is
    // not used as the next hop, so the request address counts and port 0 means none was named.
    // With lr the Route gives both host and port.
    const struct {
        std::string text;
        std::string host;
        int port;
    } cases[] = {
        {with_via(response_text(200, "INVITE"), "SIP/2.0/UDP pc33.example.com;received=10.0.0.9;rport=5070"),
         "10.0.0.9", 5070},
        {with_via(response_text(200, "INVITE"), "SIP/2.0/UDP pc33.example.com:5080;maddr=239.0.0.1;received=10.0.0.9"),
         "239.0.0.1", 5080},
        {with_via(response_text(200, "INVITE"), "SIP/2.0/UDP pc33.example.com;rport"), "pc33.example.com", 5060},
        {request_text("OPTIONS", "c1@x", "<sip:alice@example.com>;tag=f1", "Route: <sip:proxy.example.com>\r\n"),
         "example.com", 0},
        {request_text("OPTIONS", "c1@x", "<sip:alice@example.com>;tag=f1", "Route: <sip:p.example.com:5090;lr>\r\n"),
         "p.example.com", 5090},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const size_t before = udp_.calls().size();
        // No host and port 0 are passed in, so the send path has to work out the destination from
        // the message.
        EXPECT_EQ(ecore_cb_send_message(nullptr, parse(c.text), nullptr, 0, -1), 0);
        ASSERT_EQ(udp_.calls().size(), before + 1);
        EXPECT_EQ(udp_.calls().back().host, c.host);
        EXPECT_EQ(udp_.calls().back().port, c.port);
    }
}

TEST_F(DispatchTest, MessagesWithoutUsableViaOrTransportAreRefused) {
    // Transports that the send path does not serve give -1 instead of falling back to UDP.
    for (const char* via : {"SIP/2.0/SCTP a.example.com", "SIP/2.0/DTLS-UDP a.example.com"})
        EXPECT_EQ(ecore_cb_send_message(nullptr, parse(with_via(response_text(200, "BYE"), via)), nullptr, 0, -1), -1);
}

// The failover flag as the transport sees it at each send.
std::vector<int> g_failover_at_send;
// Stands in for the UDP send. It notes the flag and then clears it, so a 1 in the record was set
// for exactly that send and is not left over from an earlier one.
int failover_recording_send(core_transaction_t* tr, core_message_t*, char*, int, int) {
    g_failover_at_send.push_back(tr != nullptr ? tr->stack.failover : -1);
    if (tr != nullptr) tr->stack.failover = 0;  // the transport moved to the next destination
    return 0;
}

TEST_F(DispatchTest, UdpFailoverEverySecondRetransmissionAndReRegisterForInvite) {
    context_->servers[0].retry_count = 2;
    context_->servers[0].reregister = 1;
    context_->servers[0].failback_mode = 1;
    ecore_reg_t* reg = nullptr;
    ASSERT_EQ(ecore_reg_init(&reg, "sip:alice@example.com", "sip:example.com", nullptr), 0);
    context_->registrations = reg;
    // Replaces only the send function of the recorder, so udp_ records no sends in this test.
    context_->udp.send = failover_recording_send;
    g_failover_at_send.clear();

    for (const char* method : {"INVITE", "ACK"}) {
        SCOPED_TRACE(method);
        // The transaction is an INVITE client in both rounds. The method of the message passed to
        // the send path is what differs and what decides.
        core_transaction_t* tr = transaction(ICT, request_text("INVITE"));
        tr->stack.server_index = 0;
        tr->stack.retries_per_destination = 2;
        core_message_t* message = parse(request_text(method));
        g_failover_at_send.clear();
        // With two tries per destination the flag is due at retransmissions 2 and 4, hence 0, 0,
        // 1, 0, 1. An ACK never asks for another destination.
        for (int retransmission = 0; retransmission <= 4; ++retransmission) {
            tr->retransmissions = retransmission;
            ecore_cb_send_message(tr, message, nullptr, 0, -1);
        }
        const bool invite = std::string(method) == "INVITE";
        EXPECT_EQ(g_failover_at_send, invite ? std::vector<int>({0, 0, 1, 0, 1}) : std::vector<int>({0, 0, 0, 0, 0}));
        // Two failovers still queue a single re-register event. Reading the queue here also
        // empties it for the ACK round.
        EXPECT_EQ(queued_types(), invite ? std::vector<int>({ECORE_REGISTRATION_RE_REGISTER}) : std::vector<int>{});
    }
    // Taken off the context before the free, so nothing points at the released registration.
    context_->registrations = nullptr;
    ecore_reg_free(reg);
}

// A stream send that fails on every destination and uses one up each time.
std::vector<std::string> g_stream_hosts;
// Imitates a transport that uses up one address per failed send: the others move down one place
// and the last entry is emptied. The loop stops one short of the end because it reads entry i + 1.
int failing_stream_send(core_transaction_t* tr, core_message_t*, char*, int, int) {
    core_dns_host_t& record = tr->stack.host_record;
    g_stream_hosts.push_back(record.addresses[0].address);
    for (int i = 0; i + 1 < CORE_DNS_ADDRESSES; ++i) record.addresses[i] = record.addresses[i + 1];
    record.addresses[CORE_DNS_ADDRESSES - 1].address[0] = '\0';
    return -1;
}

TEST_F(DispatchTest, TcpSendFailureRetriesTheNextDestinationsUntilTheyRunOut) {
    context_->tcp.send = failing_stream_send;
    g_stream_hosts.clear();
    // The Via names TCP, and this is what selects the failing transport; the UDP recorder stays
    // out of it.
    const std::string text = with_via(request_text("OPTIONS"), "SIP/2.0/TCP pc33.example.com;branch=z9hG4bKt1");
    core_transaction_t* tr = transaction(NICT, text);
    std::snprintf(tr->stack.host_record.addresses[0].address, 64, "192.0.2.1");
    std::snprintf(tr->stack.host_record.addresses[1].address, 64, "192.0.2.2");
    std::snprintf(tr->stack.host_record.addresses[2].address, 64, "192.0.2.3");
    EXPECT_EQ(ecore_cb_send_message(tr, parse(text), nullptr, 0, -1), -1);
    // The last address is not tried again: after the second failure no further one is left.
    EXPECT_EQ(g_stream_hosts, std::vector<std::string>({"192.0.2.1", "192.0.2.2"}));
    // The failing send does not clear the flag, so the 1 is what the send path itself set.
    EXPECT_EQ(tr->stack.failover, 1);
}

// ---- 200 OK resend ----------------------------------------------------------------------------

TEST_F(DispatchTest, Kept200okResentOnItsScheduleThenTheCallIsDropped) {
    support::SipClockHook clock(0);
    // Two calls with different Call-IDs, so that the end of the first can be told from the state
    // of the second.
    ecore_dialog_t* first = call_dialog(request_text("INVITE", "a@x"), 1);
    ecore_dialog_t* second = call_dialog(request_text("INVITE", "b@x"), 1);
    core_message_t* ok = parse(response_text(200, "INVITE"));
    // The same message is handed to both dialogs, one second apart. Each dialog keeps its own due
    // time and count.
    ASSERT_EQ(ecore_dialog_set_200ok(first, ok), 0);
    clock.advance(1000);
    ASSERT_EQ(ecore_dialog_set_200ok(second, ok), 0);  // one second later

    std::vector<int64_t> first_times;
    // Steps of 100 ms hit the due times exactly, since all of them are multiples of 500.
    for (int64_t ms = 0; ms <= 40000; ms += 100) {
        clock.set(ms);
        const size_t before = udp_.calls().size();
        ecore_retransmit_unacked_200ok();
        // A new send may belong to either dialog. The count of the first rises only with its own
        // sends, so comparing it with the times noted so far leaves out those of the second.
        if (udp_.calls().size() > before && first->kept_200ok != nullptr && first->resend_count > 0 &&
            static_cast<int>(first_times.size()) < first->resend_count)
            first_times.push_back(ms);
        if (first->kept_200ok == nullptr) break;  // given up: the call is ended
    }
    // The gaps double from 500 ms to 1000, 2000 and 4000 and then stay there: 500, 1500, 3500,
    // 7500, 11500 and so on. Ten resends fit before the call is given up.
    EXPECT_EQ(first_times, std::vector<int64_t>({500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500}));
    EXPECT_EQ(first->resend_count, 0);
    ecore_call_t* ended = nullptr;
    ecore_dialog_t* ended_dialog = nullptr;
    ASSERT_EQ(ecore_call_dialog_find(first->id, &ended, &ended_dialog), 0);
    // Giving up goes as far as the user agent: the call is marked finished there, while the call
    // and dialog of the stack can still be looked up.
    EXPECT_EQ(sipua_call_get_status(ended->id), SIPUA_CALL_FINISHED);
    EXPECT_NE(second->kept_200ok, nullptr);  // its own schedule runs a second later
    // Kept at 1000, it resends at 1500, 2500, 4500, 8500 and then every 4000 ms. The ninth falls
    // at 28500 and the tenth would be due at 32500, so the first call ended before that.
    EXPECT_EQ(second->resend_count, 9);
}

// ---- Automatic actions ------------------------------------------------------------------------

TEST_F(DispatchTest, InviteAnswered407IsResentThreeTimesRedirectsAreNotCounted) {
    // The same loop is run for a challenge and a redirection, because only the first has a limit
    // on its repeats.
    for (int status : {407, 302}) {
        SCOPED_TRACE(status);
        ecore_call_t* call = nullptr;
        ASSERT_EQ(ecore_call_init(&call), 0);
        call->id = 5;
        call->outgoing_invite = transaction(ICT, request_text("INVITE"));
        context_->calls = call;
        // Every INVITE the actions send again goes out and gets the same kind of answer.
        int resends = 0;
        for (int pass = 0; pass < 5; ++pass) {
            // Runs the client machine first, so that an INVITE created by the previous pass goes
            // out before it gets its answer.
            core_ict_execute(engine_);
            core_transaction_t* tr = call->outgoing_invite;
            // A fresh INVITE has no answer yet. After the limit the old transaction stays in place
            // with its answer, and the pass only checks that nothing more happens.
            if (tr->last_response == nullptr) {
                // Each redirection names a target not tried yet, so that the call layer follows it.
                std::string answer = response_text(status, "INVITE");
                const std::string contact = "<sip:bob@192.0.2.5>";
                answer.replace(answer.find(contact), contact.size(), "<sip:fwd" + std::to_string(pass) + "@192.0.2.5>");
                tr->last_response = parse(answer);
                // The answer now belongs to the transaction, so the fixture must forget it or it
                // would be freed twice.
                messages_.pop_back();
                tr->state = ICT_COMPLETED;
            }
            ecore_automatic_action();
            // A resend puts a new transaction into the call, so a changed pointer is the sign that
            // one took place.
            if (call->outgoing_invite != tr) ++resends;
        }
        // Five passes give three resends for 407, and the last two do nothing. For 302 each pass
        // follows its new target, which makes five.
        EXPECT_EQ(resends, status == 407 ? 3 : 5);
        context_->calls = nullptr;
        ecore_call_free(call);
    }
}

TEST_F(DispatchTest, RegistrationAndPublicationActions) {
    support::SipClockHook clock(0);
    ecore_reg_t* reg = nullptr;
    ASSERT_EQ(ecore_reg_init(&reg, "sip:alice@example.com", "sip:example.com", nullptr), 0);
    // The challenge for the registration gets its age from the clock, which stands at 0 when the
    // transaction is made.
    core_transaction_t* register_tr = transaction(NICT, request_text("REGISTER"));
    register_tr->last_response = parse(response_text(401, "REGISTER"));
    messages_.pop_back();
    reg->last_transaction = register_tr;
    context_->registrations = reg;

    ecore_pub_t* pub = nullptr;
    ASSERT_EQ(ecore_pub_init(&pub, "sip:alice@example.com", "3600"), 0);
    // The id and the period are set by hand, so the refresh below does not depend on where the
    // counters stand.
    pub->id = 1;
    pub->period = 3600;
    core_transaction_t* publish_tr = transaction(NICT, request_text("PUBLISH"));
    publish_tr->last_response = parse(response_text(200, "PUBLISH"));
    messages_.pop_back();
    pub->last_transaction = publish_tr;
    context_->publications = pub;

    clock.advance(120 * 1000);  // the 401 is 120 s old, the PUBLISH younger than 900 s
    ecore_automatic_action();

    // 120 + 781 = 901 s, just past the 900 s at which this publication of 3600 s is refreshed.
    clock.advance(781 * 1000);
    ecore_automatic_action();
    EXPECT_NE(pub->last_transaction, publish_tr);  // refreshed as a new transaction

    // Back on the primary after a period on the backup, once the registered account's refresh is due.
    LineContext line{};
    // The line is a local object that the context only points to. The pointer is taken back before
    // the test ends.
    line.active = 1;
    line.line_state = 2;
    line.server_granted_expires = -1;
    line.reg_expires_overlap = -1;
    std::strcpy(line.server_host, "192.0.2.7");
    line.server_port = 5070;
    context_->line_context = &line;
    // Marks the registration as running on the backup. The next pass has to clear the mark and
    // rebuild the outbound proxy from the server host and port of the line, joined by a space.
    reg->fallback_start = 1;
    reg->period = 60;
    ecore_automatic_action();
    EXPECT_EQ(reg->fallback_start, 0);
    EXPECT_STREQ(context_->options.outbound_proxy, "192.0.2.7 5070");  // the next hop restored

    // The objects are taken off the context before they are freed, and the context lets go of the
    // local line.
    context_->line_context = nullptr;
    context_->registrations = nullptr;
    context_->publications = nullptr;
    reg->last_transaction = nullptr;
    ecore_reg_free(reg);
    ecore_pub_free(pub);  // its new transaction goes to the context's list
}

// ---- Entry ------------------------------------------------------------------------------------

TEST_F(DispatchTest, EntryRefusals) {
    // Each early refusal has its own code: -6 and -5. Neither is answered, so the sender sees
    // nothing.
    sipua_stack_services_set(-1, 1, 0);
    EXPECT_EQ(receive(request_text("OPTIONS")), -6);
    sipua_stack_services_set(0, 0, 0);
    EXPECT_EQ(receive(request_text("OPTIONS")), -5);
    // Both conditions hold again, so the text gets as far as the parser and fails there.
    sipua_stack_services_set(0, 1, 0);
    EXPECT_LT(receive("this is no SIP message\r\n\r\n"), 0);
    EXPECT_TRUE(sent().empty());
}

TEST_F(DispatchTest, Rfc4475ModeCutsAtASecondInvite) {
    // Two complete requests in one buffer, as if they had arrived in one packet.
    const std::string two = request_text("OPTIONS") + request_text("INVITE", "other@x");
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        context_->options.rfc4475 = mode;
        g_seen.clear();
        receive(two);
        ASSERT_FALSE(g_seen.empty());
        // With the mode on or off, the first message that comes out of the buffer is the OPTIONS.
        EXPECT_EQ(g_seen[0].method, "OPTIONS");
    }
}

TEST_F(DispatchTest, RetransmittedInviteBuildsNoSecond100) {
    const std::string invite = request_text("INVITE");
    // The text is identical both times, so the second INVITE matches the transaction of the first
    // and must not create another.
    EXPECT_EQ(receive(invite), 0);
    EXPECT_EQ(receive(invite), 0);
    int trying = 0;
    for (const Seen& seen : sent()) trying += seen.status == 100 ? 1 : 0;
    EXPECT_EQ(trying, 2);  // the IST resends its 100; the dispatch built only one
    // One transaction in the context confirms that the repeat was absorbed.
    EXPECT_EQ(context_->transactions.count, 1);
}

// The parked requests of the stack, waiting for their answer.
std::vector<int> parked_ids(ecore_context_t* context) {
    // The ids are collected before any request is answered, because answering may change the list
    // while it is being walked.
    std::vector<int> ids;
    for (core_list_node_t* node = context->transactions.first; node != nullptr; node = node->next)
        ids.push_back(static_cast<core_transaction_t*>(node->element)->transactionid);
    return ids;
}

// The null argument asks for no particular source, so the requests of all sources are counted.
int live_transactions(core_engine_t* engine) {
    int live = 0;
    int unused = 0;
    core_engine_count_live_server_transactions(engine, nullptr, &live, &unused);
    return live;
}

// The n-th of many sources, each well below its share.
std::string source(int n) { return "10.0." + std::to_string(n / 200) + "." + std::to_string(n % 200 + 1); }

// Live requests (OPTIONS waiting for their answer) from many sources fill the stack up to its
// limit; beyond it a new request of a stranger is answered 503 with Retry-After and creates
// nothing, an ACK is dropped, a retransmission still reaches its transaction, and the account's
// server still gets its transaction. Once they are answered, requests are served again.
TEST_F(DispatchTest, BeyondTheLiveLimitStrangersAre503ButTheServerIsServed) {
    support::SipClockHook clock(0);
    LineContext line{};
    // Makes this address and port the account's server, the one peer still served when the stack
    // is full.
    std::strcpy(line.registrars[0].host, "192.0.2.9");
    line.registrars[0].port = 5060;
    context_->line_context = &line;
    for (int n = 0; n < ECORE_TRANSACTION_LIMIT; ++n)
        ASSERT_EQ(receive(request_text("OPTIONS", "flood" + std::to_string(n) + "@x"), source(n).c_str()), 0) << n;
    ASSERT_EQ(live_transactions(engine_), ECORE_TRANSACTION_LIMIT);
    // Kept for comparison: a refused request must leave this number unchanged.
    const int parked = context_->transactions.count;

    g_seen.clear();
    EXPECT_EQ(receive(request_text("OPTIONS", "beyond@x"), "10.9.9.9"), CORE_TOO_MUCH_CALL);
    EXPECT_EQ(receive(request_text("INVITE", "beyond-invite@x"), "10.9.9.9"), CORE_TOO_MUCH_CALL);
    // All three are refused with the same code but only two answers go out, since an ACK is never
    // answered.
    EXPECT_EQ(receive(request_text("ACK", "beyond-ack@x"), "10.9.9.9"), CORE_TOO_MUCH_CALL);
    ASSERT_EQ(sent().size(), 2u);
    for (const Seen& answer : sent()) {
        EXPECT_EQ(answer.status, 503);
        EXPECT_EQ(answer.retry_after, ECORE_BUSY_RETRY_AFTER);
    }
    EXPECT_EQ(context_->transactions.count, parked);
    // The same text from the same address as the eighth request. It finds its transaction, so the
    // limit for new ones does not apply.
    EXPECT_EQ(receive(request_text("OPTIONS", "flood7@x"), source(7).c_str()), 0);  // its transaction takes it
    EXPECT_EQ(context_->transactions.count, parked);
    // The server on its address and port; the same address on another port is no server.
    EXPECT_EQ(receive(request_text("OPTIONS", "from-server@x"), "192.0.2.9", 5070), CORE_TOO_MUCH_CALL);
    // The server's request takes the stack one above its limit.
    EXPECT_EQ(receive(request_text("OPTIONS", "from-server@x"), "192.0.2.9", 5060), 0);
    EXPECT_EQ(context_->transactions.count, parked + 1);

    // The requests are waiting for the application, so they are answered through the API. The
    // machine then has to run before they stop counting as live.
    for (int id : parked_ids(context_)) ecore_options_send_answer(id, 200, nullptr);
    core_nist_execute(engine_);
    EXPECT_EQ(live_transactions(engine_), 0);
    g_seen.clear();
    EXPECT_EQ(receive(request_text("OPTIONS", "after@x"), "10.9.9.9"), 0);
    // Nothing is sent because the OPTIONS was accepted and waits for its answer; a refusal would
    // have shown as a 503.
    EXPECT_TRUE(sent().empty());
    context_->line_context = nullptr;
}

// One source address holds at most its share of the live transactions, on any of its ports;
// another source still gets its own.
TEST_F(DispatchTest, OneSourceHoldsAtMostItsShare) {
    // The source port changes with each request and they still fill one share, so the count goes
    // by address alone.
    for (int n = 0; n < ECORE_SOURCE_SHARE; ++n)
        ASSERT_EQ(receive(request_text("OPTIONS", "share" + std::to_string(n) + "@x"), "10.1.1.1", 5060 + n), 0) << n;
    g_seen.clear();
    EXPECT_EQ(receive(request_text("OPTIONS", "over@x"), "10.1.1.1", 5060), CORE_TOO_MUCH_CALL);
    EXPECT_EQ(receive(request_text("INVITE", "over-invite@x"), "10.1.1.1", 6000), CORE_TOO_MUCH_CALL);
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[0].status, 503);
    EXPECT_EQ(receive(request_text("OPTIONS", "other@x"), "10.1.1.2", 5060), 0);
    // The full share of the first address plus the single request of the second. The two refused
    // requests left nothing behind.
    EXPECT_EQ(live_transactions(engine_), ECORE_SOURCE_SHARE + 1);
}

// A request of no dialog that has its answer leaves only a small record: its transaction ends
// with the next timer pass, a retransmission gets the same answer again until timer J would
// have ended, and answered requests count against no limit, however many there are.
TEST_F(DispatchTest, AnsweredRequestsKeepOnlyARecordForTheirRetransmissions) {
    support::SipClockHook clock(0);
    // A BYE that belongs to no dialog gets its 481 at once, which makes it an answered request
    // without help from the application.
    const std::string bye = request_text("BYE", "answered@x");
    g_seen.clear();
    ASSERT_EQ(receive(bye), 0);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].status, 481);
    // One millisecond is enough to make the timer due. The timer pass notices it, the machine then
    // ends the transaction, and the release frees it; in another order the transaction would still
    // be counted below.
    clock.advance(1);
    core_timers_nist_execute(engine_);
    core_nist_execute(engine_);
    release_terminated_calls();
    EXPECT_EQ(core_engine_server_transaction_count(engine_), 0);
    EXPECT_EQ(context_->transactions.count, 0);
    EXPECT_EQ(core_engine_retired_count(engine_), 1);

    g_seen.clear();
    // The answer comes from the record: the sender gets the same 481 and no transaction is
    // created.
    EXPECT_EQ(receive(bye), 0);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].status, 481);
    EXPECT_EQ(core_engine_server_transaction_count(engine_), 0) << "answered from the record";
    // The text is the same but the address is not, so the record does not match and the request
    // starts a transaction.
    EXPECT_EQ(receive(bye, "192.0.2.44"), 0);
    EXPECT_EQ(core_engine_server_transaction_count(engine_), 1) << "another source's request is new";
    clock.advance(1);
    core_timers_nist_execute(engine_);
    core_nist_execute(engine_);
    release_terminated_calls();

    // 64 x 500 ms = 32 s, the life of a record. The same BYE is then new again, gets a fresh 481
    // and a transaction of its own.
    clock.advance(64 * 500);  // timer J
    g_seen.clear();
    EXPECT_EQ(receive(bye), 0);
    EXPECT_EQ(core_engine_server_transaction_count(engine_), 1) << "the record has ended";

    // Twice the limit of answered requests from one source, then an INVITE from another: all served.
    const auto timer_pass = [&] {
        clock.advance(1);
        core_timers_nist_execute(engine_);
        core_nist_execute(engine_);
        release_terminated_calls();
    };
    // Twice the limit arrives from one address. If answered requests counted, both the share and
    // the total would refuse long before the end.
    for (int n = 0; n < 2 * ECORE_TRANSACTION_LIMIT; ++n) {
        g_seen.clear();
        ASSERT_EQ(receive(request_text("BYE", "many" + std::to_string(n) + "@x")), 0) << n;
        ASSERT_EQ(sent().size(), 1u);
        ASSERT_EQ(sent()[0].status, 481) << n;
        // One pass for every hundred requests, the first after n = 99, keeps the number of waiting
        // transactions small.
        if (n % 100 == 99) timer_pass();
    }
    timer_pass();
    EXPECT_EQ(core_engine_server_transaction_count(engine_), 0);
    EXPECT_GE(core_engine_retired_count(engine_), 2 * ECORE_TRANSACTION_LIMIT);
    // The records have an upper limit of their own and must stay within it.
    EXPECT_LE(core_engine_retired_count(engine_), CORE_ANSWERED_LIMIT);
    EXPECT_EQ(receive(request_text("INVITE", "invite-after@x"), "192.0.2.45"), 0);
    EXPECT_EQ(live_transactions(engine_), 1);
}

// ---- Dispatch ---------------------------------------------------------------------------------

TEST_F(DispatchTest, DefaultAnswersOfTheDispatch) {
    const std::string in_dialog_from = "<sip:alice@example.com>;tag=f1";
    const std::string in_dialog_to = "<sip:bob@example.com>;tag=";
    // Status 0 marks a request that must get no answer at all. The others must get exactly one,
    // and without Retry-After.
    const struct {
        const char* name;
        std::string text;
        int status;
        const char* reason;
    } cases[] = {
        {"stray ACK", request_text("ACK", "none@x"), 0, nullptr},
        {"out-of-dialog BYE", request_text("BYE", "none@x"), 481, nullptr},
        {"presence NOTIFY, BLF off", request_text("NOTIFY", "none@x", in_dialog_from, "Event: presence\r\n"), 481,
         nullptr},
        {"conference NOTIFY", request_text("NOTIFY", "conf@x", in_dialog_from, "Event: conference\r\n"), 200,
         nullptr},
        {"unsolicited message-summary NOTIFY of no server",
         request_text("NOTIFY", "mwi@x", in_dialog_from, "Event: message-summary\r\n"), 403, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so answers of the previous one are not counted.
        g_seen.clear();
        EXPECT_EQ(receive(c.text), 0);
        const std::vector<Seen> answers = sent();
        if (c.status == 0) {
            EXPECT_TRUE(answers.empty());
            continue;
        }
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].status, c.status);
        EXPECT_EQ(answers[0].retry_after, "");
    }
    // The third value switches BLF on. The presence NOTIFY that got 481 in the table is now
    // accepted with 200.
    sipua_stack_services_set(0, 1, 1);
    g_seen.clear();
    receive(request_text("NOTIFY", "blf@x", in_dialog_from, "Event: presence\r\n"));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].status, 200);
}

TEST_F(DispatchTest, RequestsInsideACallDialog) {
    const std::string from = "<sip:alice@example.com>;tag=f1";
    const std::string invite = request_text("INVITE", "d@x", from);
    // The dialog has already seen CSeq 5, the mark the requests below are measured against.
    ecore_dialog_t* dialog = call_dialog(invite, 5);
    // The To tag must be the local tag of the dialog, or the request would count as outside of it.
    const std::string to = "<sip:bob@example.com>;tag=" + std::string(dialog->dialog->local_tag);
    auto in_dialog = [&](const std::string& method, int cseq, const std::string& to_header) {
        std::string text = request_text(method, "d@x", from, "", to_header);
        // The eight characters include the blank after the number, so the method behind it is
        // kept.
        const size_t at = text.find("CSeq: 1 ");
        return text.replace(at, 8, "CSeq: " + std::to_string(cseq) + " ");
    };
    // Same CSeq: freed without answer.
    g_seen.clear();
    receive(in_dialog("INFO", 5, to));
    EXPECT_TRUE(sent().empty());
    // Lower CSeq: 500 with Retry-After, NOTIFY freed.
    g_seen.clear();
    // The number is below the 5 of the dialog. The sender is told to try again later, while a
    // NOTIFY in the same position is dropped in silence.
    receive(in_dialog("INFO", 4, to));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].status, 500);
    EXPECT_EQ(sent()[0].retry_after, "10");
    g_seen.clear();
    receive(in_dialog("NOTIFY", 3, to));
    EXPECT_TRUE(sent().empty());
    // A BYE with an empty To tag.
    g_seen.clear();
    receive(in_dialog("BYE", 6, "<sip:bob@example.com>;tag="));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].status, 481);
    EXPECT_EQ(sent()[0].reason, "Missing tags in BYE");
}

TEST_F(DispatchTest, ReInviteAndByeRulesInsideACallDialog) {
    const std::string from = "<sip:alice@example.com>;tag=f1";
    ecore_dialog_t* dialog = call_dialog(request_text("INVITE", "r@x", from), 1);
    ecore_call_t* call = context_->calls;
    const std::string to = "<sip:bob@example.com>;tag=" + std::string(dialog->dialog->local_tag);
    int cseq = 1;
    // Each request gets a higher CSeq and a branch of its own, starting with 2. The first keeps it
    // from being dropped as a repeat, the second from being matched to the transaction of an
    // earlier request.
    auto next = [&](const std::string& method) {
        std::string text = request_text(method, "r@x", from, "", to);
        text.replace(text.find("CSeq: 1 "), 8, "CSeq: " + std::to_string(++cseq) + " ");
        text.replace(text.find("z9hG4bK"), 7, "z9hG4bK" + std::to_string(cseq));
        return text;
    };
    // The previous incoming INVITE still before proceeding: 500 "Retry Later".
    core_transaction_t* previous = transaction(IST, request_text("INVITE", "r@x", from));
    core_list_add(dialog->incoming, previous, 0);
    transactions_.pop_back();  // the dialog owns it now
    // The state is set by hand, since only the state of the earlier INVITE decides whether a new
    // one may come in.
    previous->state = IST_PRE_PROCEEDING;
    g_seen.clear();
    receive(next("INVITE"));
    std::vector<Seen> answers = sent();
    ASSERT_FALSE(answers.empty());
    // The last answer is checked because others may have gone out before it.
    EXPECT_EQ(answers.back().status, 500);
    EXPECT_EQ(answers.back().reason, "Retry Later");
    // Proceeding: accepted (only the 100 goes out from the dispatch).
    previous->state = IST_PROCEEDING;
    g_seen.clear();
    receive(next("INVITE"));
    for (const Seen& seen : sent()) EXPECT_NE(seen.status, 500);
    // The accepted INVITE stands at the front of the dialog's incoming list and is also what the
    // lookup returns.
    EXPECT_EQ(ecore_find_last_inc_invite(call, dialog), call->dialogs->incoming->first->element);
    // A BYE was received: INFO gets 481, a second BYE 500 "Call Already Terminated".
    core_transaction_t* bye = transaction(NIST, request_text("BYE", "r@x", from));
    // Its presence in the incoming list is enough to make the dialog count as ended for the
    // requests that follow.
    core_list_add(dialog->incoming, bye, 0);
    transactions_.pop_back();
    g_seen.clear();
    receive(next("INFO"));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].status, 481);
    g_seen.clear();
    receive(next("BYE"));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].status, 500);
    EXPECT_EQ(sent()[0].reason, "Call Already Terminated");
}

TEST_F(DispatchTest, SourceHostIsKeptOnlyWhenItFits) {
    // With 60 characters it does not fit. Up to 47 are kept; a longer host is not cut but left
    // out, and the port is then 0, so no half address can be compared later.
    const std::string long_host(60, 'a');
    // Kept with reply-to-source off as well: the user agent tests it against its servers.
    context_->options2.reply_to_source = 0;
    for (const std::string& host : {std::string("192.0.2.77"), long_host}) {
        SCOPED_TRACE(host);
        receive(request_text("OPTIONS", host.substr(0, 8) + "@x"), host.c_str(), 5099);
        // New transactions go to the front of the list, so position 0 is the request just
        // received.
        auto* tr = static_cast<core_transaction_t*>(core_list_get(&context_->transactions, 0));
        ASSERT_NE(tr, nullptr);
        EXPECT_EQ(std::string(tr->stack.source_host), host.size() < 48 ? host : "");
        EXPECT_EQ(tr->stack.source_port, host.size() < 48 ? 5099 : 0);
    }
}

// ---- Responses outside transactions -----------------------------------------------------------

TEST_F(DispatchTest, Retransmitted2xxGetsTheSavedAckUntilTheLimit) {
    support::SipClockHook clock(0);
    ecore_call_t* call = nullptr;
    ASSERT_EQ(ecore_call_init(&call), 0);
    core_message_t* ok = parse(response_text(200, "INVITE"));
    ecore_dialog_t* dialog = nullptr;
    ASSERT_EQ(ecore_dialog_init_as_uac(&dialog, ok), 0);
    // The dialog gets its own clone of the ACK and releases it, while the parsed original stays
    // with the fixture.
    ASSERT_EQ(core_message_clone(parse(request_text("ACK")), &dialog->kept_ack), 0);
    call->dialogs = dialog;
    context_->calls = call;
    ecore_update_ids();
    core_transaction_t* invite = transaction(ICT, request_text("INVITE"));
    call->outgoing_invite = invite;
    int now = 0;
    core_getsystemtime(&now);
    // The time limit for answering repeats runs from here, so it has to be set to the present
    // engine time.
    invite->completed_time = now;

    // The INVITE is already complete, so this is a repeat of its 200. The dialog is found and the
    // kept ACK is sent once more.
    receive(response_text(200, "INVITE"));
    ASSERT_EQ(udp_.calls().size(), 1u);
    EXPECT_EQ(udp_.calls()[0].method, "ACK");

    receive(with_via(response_text(200, "INVITE"), "SIP/2.0/UDP pc33.example.com;branch=z9hG4bK1").replace(
        response_text(200, "INVITE").find("CSeq: 1"), 7, "CSeq: 2"));
    EXPECT_EQ(udp_.calls().size(), 1u);  // another CSeq: released

    // 33 s is just past the limit of 64 x 500 ms = 32 s, so the ACK count stays at 1.
    clock.advance(33 * 1000);
    receive(response_text(200, "INVITE"));
    EXPECT_EQ(udp_.calls().size(), 1u);  // past 64 x T1
    // The transaction still belongs to the fixture, so the call must let go of it before the
    // teardown frees the call.
    call->outgoing_invite = nullptr;
}

TEST_F(DispatchTest, AnotherLegs2xxIsAcknowledgedWithTheInvitesCredentialsAndNoBye) {
    ecore_call_t* call = nullptr;
    ASSERT_EQ(ecore_call_init(&call), 0);
    ecore_dialog_t* dialog = nullptr;
    // The call already has a dialog with the tag t1. The answer below carries t2, as when a forked
    // INVITE is accepted by a second phone.
    ASSERT_EQ(ecore_dialog_init_as_uac(&dialog, parse(response_text(200, "INVITE"))), 0);
    call->dialogs = dialog;
    context_->calls = call;
    ecore_update_ids();
    const std::string credentials =
        "Proxy-Authorization: Digest username=\"alice\", realm=\"example.com\", nonce=\"n1\", "
        "uri=\"sip:bob@example.com\", response=\"0123456789abcdef0123456789abcdef\"\r\n";
    core_transaction_t* invite =
        transaction(ICT, request_text("INVITE", "c1@pc33.example.com", "<sip:alice@example.com>;tag=f1", credentials));
    // The credentials sit in the INVITE of the call. The ACK has to carry them too, so the send
    // path must find this transaction.
    call->outgoing_invite = invite;
    int now = 0;
    core_getsystemtime(&now);
    invite->completed_time = now;

    LineContext line{};  // the ACK needs a listening transport and the account's local address
    line.address_family = 2;
    context_->line_context = &line;
    context_->current_transport = &context_->udp;
    std::snprintf(context_->transport_name, sizeof context_->transport_name, "%s", "UDP");
    sipua_util_set_local_ip(2, "192.0.2.10");

    std::string other = response_text(200, "INVITE");
    // Both tags have the same length, and apart from the tag the answer equals the first one.
    other.replace(other.find(";tag=t1"), 7, ";tag=t2");
    g_seen.clear();
    receive(other);
    const std::vector<Seen> out = sent();
    // Exactly one message goes out, the ACK. A BYE for the second leg would make it two.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].method, "ACK");
    EXPECT_EQ(out[0].proxy_authorizations, 1);
    // Undoes what would outlast the test: the transaction belongs to the fixture, the local
    // address is kept outside the context, and the line is a local object.
    call->outgoing_invite = nullptr;
    sipua_util_set_local_ip(2, nullptr);
    context_->line_context = nullptr;
}

// ---- Socket wait ------------------------------------------------------------------------------

TEST_F(DispatchTest, SocketWaitDrainsTheWakeUpPipe) {
    // With no transport adding its sockets, the wake-up pipe is the only thing the wait can react
    // to.
    context_->udp.set_fdset = nullptr;
    context_->tcp.set_fdset = nullptr;
    // Two wake-ups leave two entries in the pipe. A single pass has to take out both, or the next
    // wait would return at once.
    ecore_wakeup();
    ecore_wakeup();
    EXPECT_EQ(ecore_read_message(1, 1, 0), 0);
    // A time-out of 0 only asks for the present state, and the result 0 means there is nothing
    // left to read.
    pollfd pipe_end{ecore_pipe_get_read_fd(context_->wakeup_pipe), POLLIN, 0};
    EXPECT_EQ(poll(&pipe_end, 1, 0), 0);  // empty again
    EXPECT_EQ(ecore_read_message(1, 0, 1000), 0);                    // a time-out ends the pass
}

// A handler has to exist for the wait to be interrupted: a signal set to SIG_IGN would not end it.
void ignore_signal(int) {}

TEST_F(DispatchTest, AnInterruptedWaitRepeatsThePass) {
    context_->udp.set_fdset = nullptr;
    struct sigaction action {};
    action.sa_handler = ignore_signal;  // no SA_RESTART: the wait fails with EINTR
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
    // The signal must reach the thread that waits, so its id is taken here and not inside the
    // helper thread.
    const pthread_t waiter = pthread_self();
    ecore_context_t* context = context_;
    std::atomic<bool> done{false};
    // After 50 ms the signal interrupts the wait, and another 50 ms later the pipe byte ends it.
    // The flag is set before the byte is written, so a wait that returns with the flag unset was
    // ended by the signal.
    std::thread interrupter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pthread_kill(waiter, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        done = true;  // the signal came first; the wait must still be going on
        ecore_pipe_write(context->wakeup_pipe, "w", 1);
    });
    // Compared after the wait: the pass that was interrupted must not count, so exactly one more
    // read is recorded.
    const size_t reads_before = udp_.calls().size();
    EXPECT_EQ(ecore_read_message(1, -1, -1), 0);  // no time-out: only the pipe byte ends it
    EXPECT_TRUE(done.load());
    // The thread is joined before the old handler comes back. A signal arriving after that would
    // meet the default action, which ends the process.
    interrupter.join();
    sigaction(SIGUSR1, &saved, nullptr);
    ASSERT_EQ(udp_.calls().size(), reads_before + 1);  // one counted pass ran the reads
    EXPECT_EQ(udp_.calls().back().slot, 4);
}

}  // namespace
