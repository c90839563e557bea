#pragma once
// User-agent fixtures. UaTest: an account worker's state on the test thread (a stack context with
// the line context of account 1, stack calls and registrations made by the test, recorded thread
// timers, the recording double of the placeholders, and queue stubs for the phone application
// and a listener of broadcasts). UaWorker: a real account worker with its stack thread on
// 127.0.0.1 and a free port, tasks run on it; ScriptedSipPeer: a UDP socket of the test that
// speaks to it in message text.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orv_msg.h"
#include "support/phone_root.h"
#include "support/queue_stub.h"
#include "support/sip_clock_hook.h"
#include "support/stack_harness.h"

struct LineContext;
struct core_message_t;
struct ecore_call_t;
struct ecore_context_t;
struct ecore_event_t;
struct ecore_reg_t;

namespace support {

// The parsed message (NULL with a test failure when it does not parse).
core_message_t* parse_sip(const std::string& text);
// A message as the phone application posts it to a worker ("app_sipClient<N>"), with a text as
// extra data (its NUL included) when given.
ORV_MsgQueueHelper::msgObject ua_message(MSGID id, WPARAM wparam, LPARAM lparam, const std::string* extra = nullptr);

// A stack call of that id with a confirmed dialog of the calling side (the peer 127.0.0.3),
// first in the calling thread's call list; freed with the context.
ecore_call_t* add_call_in_dialog(int id);

// The line context of account `index` with a server 127.0.0.2:5060 and user "alice", as the
// account file would give it; zeroed elsewhere. The caller frees it (core_util_free).
LineContext* new_test_line(int index);

class UaTest : public ::testing::Test {
public:
    static std::vector<std::string> timers_;  // thread timers set and killed, in order

protected:
    void SetUp() override;
    void TearDown() override;

    // A registration of the server in that state, linked into the context.
    ecore_reg_t* add_registration(int server, int state);
    // A stack call of that id, first in the context's call list; freed with the context.
    ecore_call_t* add_call(int id);
    // An event of the type for the registration (id 0 for none) with parsed messages.
    ecore_event_t* event(int type, const ecore_reg_t* reg, const std::string& request, const std::string& answer);
    // Runs the handler with the event and frees it.
    int handle(int (*handler)(ecore_event_t*), ecore_event_t* event);

    // Waits until each stub has every message posted to it before this call: a marker broadcast
    // behind them has reached it (each stub reads its queue on a thread of its own).
    void wait_for_posts(std::initializer_list<const support::QueueStub*> stubs);
    // 0x10006 messages the listener received until now (waits for a marker first).
    std::vector<support::QueueMessage> line_states();
    // Every message of the phone application's stub until now.
    std::vector<support::QueueMessage> phone_messages();

    support::PhoneRoot root_;
    support::SipClockHook clock_;  // engine clock at 300 s
    std::unique_ptr<support::QueueStub> phone_;
    std::unique_ptr<support::QueueStub> listener_;
    ecore_context_t* context_ = nullptr;
    LineContext* line_ = nullptr;
    int marker_ = 0;
};

// An account worker as the program runs one: its stack context on 127.0.0.1 and a free UDP port
// with the line context that `configure` adjusts (account `index`), the stack thread, and the
// event table of support::StackHarness. Tasks run on the worker holding the context lock.
class UaWorker {
public:
    using Configure = std::function<void(LineContext& line)>;

    explicit UaWorker(int index = 1, Configure configure = nullptr);

    int port() const { return harness_.port(); }
    StackHarness& harness() { return harness_; }
    void set_policy(int type, StackHarness::Policy policy) { harness_.set_policy(type, std::move(policy)); }
    void run_on_worker(std::function<void()> task) { harness_.run_on_worker(std::move(task)); }

private:
    StackHarness harness_;
};

// A SIP peer of the test: a UDP socket on 127.0.0.1 that sends message texts to a port and
// reads what comes back.
class ScriptedSipPeer {
public:
    ScriptedSipPeer();
    ~ScriptedSipPeer();
    ScriptedSipPeer(const ScriptedSipPeer&) = delete;
    ScriptedSipPeer& operator=(const ScriptedSipPeer&) = delete;

    int port() const { return port_; }
    // Sends the text to 127.0.0.1:port; "$PORT" in it becomes the peer's own port.
    void send(int port, const std::string& text);
    // The next datagram whose first line begins with `start` ("SIP/2.0 200", "BYE"); others are
    // passed over. Nothing after the time-out.
    std::optional<std::string> receive(const std::string& start,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    int socket_ = -1;
    int port_ = 0;
};

}  // namespace support
