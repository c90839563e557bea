/*
 * Builds by hand what the registration handlers need: a stack context with one account, message
 * queues standing in for the phone and a listener, and timer hooks that only write down their
 * calls. Tests turn SIP texts into events, pass them to a handler through handle, and then read
 * the account, the noted timers and the queues. SetUp binds these pieces together and TearDown
 * takes them apart again, so the helpers work only between the two.
 */
#include "reg_fixture.h"

#include <chrono>
#include <cstring>

#include "msg/message.h"
#include "msg/parser.h"
#include "msg/util.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_port.h"
#include "support/sipua_fakes.h"
#include "ua/sipua_account_file.h"
#include "ua/sipua_dispatch.h"
#include "ua/sipua_msg_ids.h"

namespace regtest {

// Static because the timer hooks are plain functions and have no fixture object to write to. The
// list outlives a test, so SetUp empties it.
std::vector<std::string> RegUaTest::timers_;

namespace {

// Used only to find the end of the messages sent so far; it must differ from the ids that tests
// look for.
constexpr MSGID kMarker = 0x7777;

// Nothing is armed. Tests compare this exact text, such as "set 12800 120000", and deliver
// expiries themselves.
int record_set(uintptr_t id, int ms) {
    RegUaTest::timers_.push_back("set " + std::to_string(id) + " " + std::to_string(ms));
    return 1;
}
int record_kill(uintptr_t id) {
    RegUaTest::timers_.push_back("kill " + std::to_string(id));
    return 1;
}

}  // namespace

// An empty expires leaves the header out. The extra text must be whole header lines, each ending
// in CRLF. Branch, Call-ID and CSeq equal those of answer_text, so the two form one transaction.
std::string register_text(const std::string& expires, const std::string& extra) {
    return "REGISTER sip:127.0.0.2 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKreg1\r\n"
           "From: <sip:alice@127.0.0.2>;tag=f1\r\n"
           "To: <sip:alice@127.0.0.2>\r\n"
           "Call-ID: reg1@127.0.0.1\r\n"
           "CSeq: 1 REGISTER\r\n"
           "Contact: <sip:alice@127.0.0.1:5060>\r\n" +
           (expires.empty() ? "" : "Expires: " + expires + "\r\n") + extra + "Content-Length: 0\r\n\r\n";
}

std::string answer_text(int status, const std::string& reason, const std::string& extra) {
    return "SIP/2.0 " + std::to_string(status) + " " + reason +
           "\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKreg1\r\n"
           "From: <sip:alice@127.0.0.2>;tag=f1\r\n"
           "To: <sip:alice@127.0.0.2>;tag=t1\r\n"
           "Call-ID: reg1@127.0.0.1\r\n"
           "CSeq: 1 REGISTER\r\n" +
           extra + "Content-Length: 0\r\n\r\n";
}

// The caller owns the message. A parse error fails the test but still returns the object.
core_message_t* parse(const std::string& text) {
    core_message_t* message = nullptr;
    core_message_init(&message);
    EXPECT_EQ(core_message_parse(message, text.c_str(), text.size()), 0) << text;
    return message;
}

ORV_MsgQueueHelper::msgObject message(MSGID id, WPARAM wparam, LPARAM lparam, const std::string* extra) {
    return ORV_MsgQueueHelper::msgObject(id, wparam, lparam, extra != nullptr ? extra->c_str() : nullptr,
                                         extra != nullptr ? extra->size() + 1 : 0, nullptr);
}

void RegUaTest::SetUp() {
    core_parser_init();
    support::reset_sipua_fakes();
    support::SipuaStubRecorder::install();
    phone_ = std::make_unique<support::QueueStub>(root_, "app_ziRazod");
    listener_ = std::make_unique<support::QueueStub>(root_, "app_listener");
    timers_.clear();
    sipua_disp_hooks()->set_timer = record_set;
    sipua_disp_hooks()->kill_timer = record_kill;

    context_ = ecore_context_alloc();
    context_->lock = core_mutex_init();
    context_->account_index = 1;
    // Taken from the stack's allocator because TearDown returns it with core_util_free. The memset
    // makes each field not set below zero.
    line_ = static_cast<LineContext*>(core_util_malloc(sizeof(LineContext)));
    std::memset(line_, 0, sizeof *line_);
    line_->line_id = 1;
    line_->active = 1;
    line_->line_state = -1;
    line_->server_granted_expires = -1;
    line_->reg_expires_overlap = -1;
    line_->reg_fail_retry_interval = 30;
    line_->deactive_retry_register = 1;
    line_->address_family = 2;
    std::strcpy(line_->server_host, "127.0.0.2");
    line_->server_port = 5060;
    line_->server_expires = 3600;
    std::strcpy(line_->user_name, "alice");
    std::strcpy(line_->auth_name, "alice");
    std::strcpy(line_->display_name, "Alice");
    // Server 0 repeats the host, port and expiry set above as the current server, so the account
    // starts out consistently on its primary.
    std::strcpy(line_->registrars[0].host, "127.0.0.2");
    line_->registrars[0].port = 5060;
    line_->registrars[0].expires = 3600;
    line_->registrars[0].address_family = 2;
    line_->registrars[0].address_kind = 1;
    context_->line_context = line_;
    // Last, so that tests see only log lines of their own actions.
    support::clear_log();
}

void RegUaTest::TearDown() {
    // Asks for the bound context instead of using context_, so a context that is no longer bound
    // is skipped.
    ecore_context_t* context = ecore_context_bound();
    if (context != nullptr) {
        while (ecore_reg_t* reg = context->registrations) {
            // The head is unlinked before it is freed, so the list never points to a freed entry.
            context->registrations = reg->next;
            ecore_reg_free(reg);
        }
        if (context->line_context != nullptr) core_util_free(context->line_context);
        // Line context and lock are released here and set to null before ecore_context_free, which
        // then finds neither.
        context->line_context = nullptr;
        if (context->lock != nullptr) core_mutex_destroy(context->lock);
        context->lock = nullptr;
        ecore_context_free();
    }
    sipua_disp_reset_hooks();
    support::SipuaStubRecorder::uninstall();
    listener_.reset();
    phone_.reset();
    support::reset_sipua_fakes();
}

ecore_reg_t* RegUaTest::add_registration(int server, int state) {
    ecore_reg_t* reg = nullptr;
    EXPECT_EQ(ecore_reg_init(&reg, "<sip:alice@127.0.0.2>", "sip:127.0.0.2", nullptr), 0);
    reg->server_index = server;
    reg->state = state;
    // New entries go to the front: adding servers 2, 1 and 0 gives the list 0, 1, 2.
    reg->next = context_->registrations;
    if (reg->next != nullptr) reg->next->previous = reg;
    context_->registrations = reg;
    return reg;
}

ecore_event_t* RegUaTest::event(int type, const ecore_reg_t* reg, const std::string& request,
                                const std::string& answer) {
    ecore_event_t* made = nullptr;
    EXPECT_EQ(ecore_event_init(&made, type), 0);
    // Without a registration the id is 0; an empty text leaves the request or response unset, as
    // when no answer came.
    made->registration_id = reg != nullptr ? reg->id : 0;
    if (!request.empty()) made->request = parse(request);
    if (!answer.empty()) made->response = parse(answer);
    return made;
}

// Frees the event with its messages after the call, so a test must not touch it afterwards.
int RegUaTest::handle(int (*handler)(ecore_event_t*), ecore_event_t* event) {
    const int result = handler(event);
    ecore_event_free(event);
    return result;
}

std::vector<support::QueueMessage> RegUaTest::line_states() {
    // A new number for each call, so that a marker from an earlier call cannot end the wait.
    const int marker = ++marker_;
    // Broadcast after everything the handler sent; once both queues hold it, the earlier messages
    // have arrived too.
    msgBroadpostThreadMsg(kMarker, 0, marker);
    EXPECT_TRUE(listener_->wait_for(kMarker, support::with_lparam(marker), std::chrono::seconds(5)));
    EXPECT_TRUE(phone_->wait_for(kMarker, support::with_lparam(marker), std::chrono::seconds(5)));
    std::vector<support::QueueMessage> states;
    for (const support::QueueMessage& message : listener_->messages())
        if (message.id == BROAD_MSG_LINE_STATE_CHANGE) states.push_back(message);
    return states;
}

std::vector<support::QueueMessage> RegUaTest::phone_messages() {
    // Called for its wait, not its result; the marker and the line states are then filtered out.
    line_states();
    std::vector<support::QueueMessage> messages;
    for (const support::QueueMessage& message : phone_->messages())
        if (message.id != kMarker && message.id != BROAD_MSG_LINE_STATE_CHANGE) messages.push_back(message);
    return messages;
}

}  // namespace regtest
