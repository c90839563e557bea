// User-agent fixtures: an account worker's state on the test thread, a real worker on loopback
// and a scripted SIP peer.
#include "support/ua_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "msg/util.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_port.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_msg_ids.h"

namespace support {

// Static because the timer hooks are plain functions without a fixture pointer. It outlives each
// test, so SetUp clears it.
std::vector<std::string> UaTest::timers_;

namespace {

constexpr MSGID kMarker = 0x7777;

// Setting timer 5 to 1000 ms is recorded as "set 5 1000"; killing it adds "kill 5".
int record_set(uintptr_t id, int ms) {
    UaTest::timers_.push_back("set " + std::to_string(id) + " " + std::to_string(ms));
    return 1;
}
int record_kill(uintptr_t id) {
    UaTest::timers_.push_back("kill " + std::to_string(id));
    return 1;
}

}  // namespace

// The caller owns the message: event() hands it to the event, add_call_in_dialog() frees it
// itself.
core_message_t* parse_sip(const std::string& text) {
    core_message_t* message = nullptr;
    core_message_init(&message);
    EXPECT_EQ(core_message_parse(message, text.c_str(), text.size()), 0) << text;
    return message;
}

// The text "abc" is passed with length 4. An empty text still counts 1 byte, unlike a null
// pointer, which gives length 0.
ORV_MsgQueueHelper::msgObject ua_message(MSGID id, WPARAM wparam, LPARAM lparam, const std::string* extra) {
    return ORV_MsgQueueHelper::msgObject(id, wparam, lparam, extra != nullptr ? extra->c_str() : nullptr,
                                         extra != nullptr ? extra->size() + 1 : 0, nullptr);
}

LineContext* new_test_line(int index) {
    auto* line = static_cast<LineContext*>(core_util_malloc(sizeof(LineContext)));
    // The allocation is cleared first, so each field not assigned below is zero; the -1 values
    // mark fields whose start must differ from that.
    std::memset(line, 0, sizeof *line);
    line->line_id = index;
    line->active = 1;
    line->line_state = -1;
    line->server_granted_expires = -1;
    line->reg_expires_overlap = -1;
    line->reg_fail_retry_interval = 30;
    line->deactive_retry_register = 1;
    line->address_family = 2;
    line->internal_message_sync = 1;
    line->dtmf.inband_transfer = 1;
    std::strcpy(line->server_host, "127.0.0.2");
    line->server_port = 5060;
    line->server_expires = 3600;
    std::strcpy(line->user_name, "alice");
    std::strcpy(line->auth_name, "alice");
    std::strcpy(line->display_name, "Alice");
    // The first registrar repeats the server's host, port and expiry from above; change both
    // places together.
    std::strcpy(line->registrars[0].host, "127.0.0.2");
    line->registrars[0].port = 5060;
    line->registrars[0].expires = 3600;
    line->registrars[0].address_family = 2;
    line->registrars[0].address_kind = 1;
    return line;
}

void UaTest::SetUp() {
    core_parser_init();
    support::reset_sipua_fakes();
    phone_ = std::make_unique<support::QueueStub>(root_, "app_ziRazod");
    listener_ = std::make_unique<support::QueueStub>(root_, "app_listener");
    timers_.clear();
    sipua_disp_hooks()->set_timer = record_set;
    sipua_disp_hooks()->kill_timer = record_kill;

    context_ = ecore_context_alloc();
    context_->lock = core_mutex_init();
    context_->account_index = 1;
    line_ = new_test_line(1);
    context_->line_context = line_;
    // Cleared last, so that a test sees no log lines from the set-up itself.
    support::clear_log();
}

// Works on the context bound to this thread rather than on context_, so a test that has already
// released it skips the block. Calls and registrations go before the line context and the lock,
// and the context itself goes last.
void UaTest::TearDown() {
    ecore_context_t* context = ecore_context_bound();
    if (context != nullptr) {
        while (ecore_call_t* call = context->calls) {
            // The list head moves on before the call is freed, since next lives inside it.
            context->calls = call->next;
            ecore_call_free(call);
        }
        while (ecore_reg_t* reg = context->registrations) {
            context->registrations = reg->next;
            ecore_reg_free(reg);
        }
        // Taken from the context and not from line_, so a line that a test has swapped in is the
        // one freed here.
        if (context->line_context != nullptr) core_util_free(context->line_context);
        context->line_context = nullptr;
        if (context->lock != nullptr) core_mutex_destroy(context->lock);
        context->lock = nullptr;
        ecore_context_free();
    }
    sipua_disp_reset_hooks();
    listener_.reset();
    phone_.reset();
    support::reset_sipua_fakes();
}

// Inserts at the head: adding A and then B gives the list B, A. The old head's previous pointer is
// set as well, to keep the list linked both ways. TearDown frees the registration, so tests must
// not.
ecore_reg_t* UaTest::add_registration(int server, int state) {
    ecore_reg_t* reg = nullptr;
    EXPECT_EQ(ecore_reg_init(&reg, "<sip:alice@127.0.0.2>", "sip:127.0.0.2", nullptr), 0);
    reg->server_index = server;
    reg->state = state;
    reg->next = context_->registrations;
    if (reg->next != nullptr) reg->next->previous = reg;
    context_->registrations = reg;
    return reg;
}

ecore_call_t* UaTest::add_call(int id) {
    ecore_call_t* call = nullptr;
    EXPECT_EQ(ecore_call_init(&call), 0);
    call->id = id;
    call->next = context_->calls;
    if (call->next != nullptr) call->next->previous = call;
    context_->calls = call;
    return call;
}

ecore_call_t* add_call_in_dialog(int id) {
    ecore_call_t* call = nullptr;
    if (ecore_call_init(&call) != 0) return nullptr;
    call->id = id;
    core_message_t* answer = parse_sip(
        "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-d" + std::to_string(id) +
        "\r\nFrom: <sip:alice@127.0.0.2>;tag=a" + std::to_string(id) +
        "\r\nTo: <sip:bob@127.0.0.3>;tag=b\r\nCall-ID: dialog-" + std::to_string(id) +
        "@127.0.0.1\r\nCSeq: 1 INVITE\r\nContact: <sip:bob@127.0.0.3>\r\nContent-Length: 0\r\n\r\n");
    ecore_dialog_t* dialog = nullptr;
    EXPECT_EQ(ecore_dialog_init_as_uac(&dialog, answer), 0);
    core_message_free(answer);
    if (dialog != nullptr) {
        // If the dialog could not be made, the test has failed but the call is still linked in,
        // with no dialog set here.
        dialog->state = 2;
        call->dialogs = dialog;
    }
    // Uses the calling thread's context instead of a fixture's, so that it also works in a task
    // run on a UaWorker.
    ecore_context_t* context = ecore_context_get();
    call->next = context->calls;
    if (call->next != nullptr) call->next->previous = call;
    context->calls = call;
    // Runs after linking, so the new call and its dialog are already in the context when ids are
    // updated.
    ecore_update_ids();
    return call;
}

// An empty text means no message of that kind: nothing is parsed and the field keeps what
// ecore_event_init gave it. Parsed messages belong to the event afterwards.
ecore_event_t* UaTest::event(int type, const ecore_reg_t* reg, const std::string& request,
                                const std::string& answer) {
    ecore_event_t* made = nullptr;
    EXPECT_EQ(ecore_event_init(&made, type), 0);
    made->registration_id = reg != nullptr ? reg->id : 0;
    if (!request.empty()) made->request = parse_sip(request);
    if (!answer.empty()) made->response = parse_sip(answer);
    return made;
}

// The handler must neither free the event nor keep a pointer to it, as it is gone when this
// returns.
int UaTest::handle(int (*handler)(ecore_event_t*), ecore_event_t* event) {
    const int result = handler(event);
    ecore_event_free(event);
    return result;
}

void UaTest::wait_for_posts(std::initializer_list<const support::QueueStub*> stubs) {
    // A new number per call keeps an earlier marker from satisfying this wait: the second call
    // accepts only lparam 2.
    const int marker = ++marker_;
    msgBroadpostThreadMsg(kMarker, 0, marker);
    for (const support::QueueStub* stub : stubs)
        EXPECT_TRUE(stub->wait_for(kMarker, support::with_lparam(marker), std::chrono::seconds(5))) << stub->name();
}

std::vector<support::QueueMessage> UaTest::line_states() {
    // Waits for both stubs although only the listener is read, because phone_messages() relies on
    // this wait too.
    wait_for_posts({listener_.get(), phone_.get()});
    std::vector<support::QueueMessage> states;
    for (const support::QueueMessage& message : listener_->messages())
        if (message.id == BROAD_MSG_LINE_STATE_CHANGE) states.push_back(message);
    return states;
}

std::vector<support::QueueMessage> UaTest::phone_messages() {
    // Called only for its wait; the returned states are dropped.
    line_states();
    std::vector<support::QueueMessage> messages;
    for (const support::QueueMessage& message : phone_->messages())
        if (message.id != kMarker && message.id != BROAD_MSG_LINE_STATE_CHANGE) messages.push_back(message);
    return messages;
}

namespace {

StackHarness::Options worker_options(int index, UaWorker::Configure configure) {
    StackHarness::Options options;
    options.account_index = index;
    // Captures configure by value because the lambda is called after this function has returned.
    // The defaults come first, so configure can override them, and an empty configure is skipped.
    options.configure_line = [configure](LineContext& line) {
        line.internal_message_sync = 1;
        line.dtmf.inband_transfer = 1;
        if (configure) configure(line);
    };
    return options;
}

}  // namespace

UaWorker::UaWorker(int index, Configure configure) : harness_(worker_options(index, std::move(configure))) {}

ScriptedSipPeer::ScriptedSipPeer() {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which asks the system for a free one; getsockname then tells which it
    // was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "no UDP socket on 127.0.0.1";
        // Leaves port_ at 0; a socket that was opened is still closed by the destructor.
        return;
    }
    port_ = ntohs(address.sin_port);
}

ScriptedSipPeer::~ScriptedSipPeer() {
    if (socket_ >= 0) ::close(socket_);
}

void ScriptedSipPeer::send(int port, const std::string& text) {
    std::string datagram = text;
    const std::string own = std::to_string(port_);
    // The search resumes behind the inserted number, whose length may differ from the 5 characters
    // of "$PORT".
    for (size_t at = datagram.find("$PORT"); at != std::string::npos; at = datagram.find("$PORT", at + own.size()))
        datagram.replace(at, 5, own);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address),
                     sizeof address),
              static_cast<ssize_t>(datagram.size()));
}

std::optional<std::string> ScriptedSipPeer::receive(const std::string& start, std::chrono::milliseconds timeout) {
    // The deadline is fixed once, so datagrams passed over do not prolong the wait: with 5000 ms
    // allowed and one arriving after 2000, the next poll gets 3000.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than one millisecond left counts as expired.
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{socket_, POLLIN, 0};
        // A time-out or an interrupted poll goes back to the deadline check, which decides whether
        // to end.
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t count = recv(socket_, buffer, sizeof buffer, 0);
        if (count <= 0) continue;
        std::string text(buffer, static_cast<size_t>(count));
        // A datagram that does not match is consumed and lost to later calls, so ask for messages
        // in the order they are expected. One shorter than the prefix never matches.
        if (text.compare(0, start.size(), start) == 0) return text;
    }
}

}  // namespace support
