#pragma once
// An account worker's state on the test thread: a stack context with a line context for account
// 1, registrations made by the test, recorded thread timers, the recording double of the
// placeholders, and queue stubs for the phone application and a listener of broadcasts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orv_msg.h"
#include "support/phone_root.h"
#include "support/queue_stub.h"
#include "support/sipua_stub_recorder.h"

struct LineContext;
struct ecore_context_t;
struct ecore_event_t;
struct ecore_reg_t;
struct core_message_t;

namespace regtest {

// A REGISTER to 127.0.0.2 with that Expires header value (none when empty).
std::string register_text(const std::string& expires = "3600", const std::string& extra = "");
// An answer to it.
std::string answer_text(int status, const std::string& reason, const std::string& extra = "");
core_message_t* parse(const std::string& text);

class RegUaTest : public ::testing::Test {
public:
    static std::vector<std::string> timers_;  // thread timers set and killed, in order

protected:
    void SetUp() override;
    void TearDown() override;

    // A registration of the server in that state, linked into the context.
    ecore_reg_t* add_registration(int server, int state);
    // An event of the type for the registration (id 0 for none) with parsed messages.
    ecore_event_t* event(int type, const ecore_reg_t* reg, const std::string& request, const std::string& answer);
    // Runs the handler with the event and frees it.
    int handle(int (*handler)(ecore_event_t*), ecore_event_t* event);

    // 0x10006 messages the listener received until now (waits for a marker first).
    std::vector<support::QueueMessage> line_states();
    // Every message of the phone application's stub until now.
    std::vector<support::QueueMessage> phone_messages();

    support::PhoneRoot root_;
    std::unique_ptr<support::QueueStub> phone_;
    std::unique_ptr<support::QueueStub> listener_;
    ecore_context_t* context_ = nullptr;
    LineContext* line_ = nullptr;
    int marker_ = 0;
};

ORV_MsgQueueHelper::msgObject message(MSGID id, WPARAM wparam, LPARAM lparam, const std::string* extra = nullptr);

}  // namespace regtest
