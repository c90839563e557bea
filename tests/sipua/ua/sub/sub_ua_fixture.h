#pragma once
// Fixture of the subscription-list and NOTIFY tests: the stack driver with account 1 (alice at
// the server 192.0.2.5, the driver's peer), thread timers recorded, and the phone application
// and the provisioning program as queue stubs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "msg/records.h"
#include "support/phone_root.h"
#include "support/queue_stub.h"
#include "support/stack_driver.h"

struct LineContext;
struct ecore_event_t;
struct ecore_subscribe_t;

namespace subua {

constexpr const char* kServer = "192.0.2.5";

class SubUaTest : public ::testing::Test {
public:
    static std::vector<std::string> timers_;  // "set <id> <ms>", "kill <id>"

protected:
    SubUaTest();
    ~SubUaTest() override;

    // A subscription of the type to the URI made through the subscription list, answered 200
    // with Expires (its dialog made) unless answered is false; the subscription.
    ecore_subscribe_t* subscribe(int type, const std::string& to, const std::string& event, bool answered = true,
                                 int value = 0);
    // Runs the engine; the text of the newest SUBSCRIBE sent.
    std::string last_subscribe();
    // The value of the first header line of that name in a message text, "" when absent.
    static std::string header(const std::string& text, const std::string& name);
    // Every value of the header lines of that name, joined by ",".
    static std::string joined(const std::string& text, const std::string& name);

    // An event of the type with the parsed request (and answer when given).
    static ecore_event_t* event(int type, const std::string& request, const std::string& answer = "");
    // A NOTIFY text with the Event value (none when empty), extra lines and a body.
    static std::string notify_text(const std::string& event, const std::string& extra = "",
                                   const std::string& body = "");
    // Runs the handler with the event and frees it; the handler's result.
    static int handle(int (*handler)(ecore_event_t*), ecore_event_t* event);

    // Messages the phone application received until now (after a synchronous marker).
    std::vector<support::QueueMessage> phone_messages();
    // Forgets what the phone application received.
    void fresh_phone();
    // Messages the provisioning program received until now.
    std::vector<support::QueueMessage> autop_messages();

    support::PhoneRoot root_;
    support::StackDriver driver_;
    LineContext* line_ = nullptr;
    std::unique_ptr<support::QueueStub> phone_;
    std::unique_ptr<support::QueueStub> autop_;
    std::string last_tag_;  // To tag of the last 200 given by subscribe()
};

}  // namespace subua
