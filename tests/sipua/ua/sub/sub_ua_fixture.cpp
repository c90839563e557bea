// Fixture of the subscription-list and NOTIFY tests on the stack driver.
#include "sub_ua_fixture.h"

#include <cstring>

#include "msg/message_copy.h"
#include "orv_msg.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_transaction.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/sub/sipua_notify_api.h"
#include "ua/sub/sipua_sub_api.h"

namespace subua {

// Static because the timer hooks are plain function pointers without an object to pass; the
// constructor empties it so that no test sees another's timers.
std::vector<std::string> SubUaTest::timers_;

namespace {

// Sent just before the recorded messages are read and filtered out of the result, so tests never
// see it.
constexpr MSGID kMarker = 0x7fff0004;

// Only notes the call and reports success; no timer is started, so nothing fires by itself during
// a test. Setting 6535 for 120000 ms is recorded as "set 6535 120000".
int record_set(uintptr_t id, int ms) {
    SubUaTest::timers_.push_back("set " + std::to_string(id) + " " + std::to_string(ms));
    return 1;
}
int record_kill(uintptr_t id) {
    SubUaTest::timers_.push_back("kill " + std::to_string(id));
    return 1;
}

}  // namespace

// Puts the account into a registered-looking state that the tests then vary. Timers and immediate
// retries are cleared first because both outlive a single fixture object.
SubUaTest::SubUaTest() {
    timers_.clear();
    sipua_notify_forget_immediate_retries();
    sipua_disp_hooks()->set_timer = record_set;
    sipua_disp_hooks()->kill_timer = record_kill;
    ecore_context_t* context = driver_.context();
    context->account_index = 1;
    // Points at the line owned by the driver's context, so changes made through line_ take effect
    // in the code under test at once.
    line_ = context->line_context;
    line_->line_id = 1;
    line_->active = 1;
    line_->line_state = 2;
    line_->server_port = 5060;
    line_->sub_fail_retry_interval = 30;
    std::strcpy(line_->server_host, kServer);
    std::strcpy(line_->registrars[0].host, kServer);
    line_->registrars[0].port = 5060;
    std::strcpy(line_->user_name, "alice");
    std::strcpy(line_->display_name, "Alice");
    phone_ = std::make_unique<support::QueueStub>(root_, "app_ziRazod");
    autop_ = std::make_unique<support::QueueStub>(root_, "app_AutoProvision");
    // Comes last, so that log lines from the setup cannot satisfy a test's check.
    support::clear_log();
}

// Restores the global hooks and drops the phone context, which would otherwise leak into the next
// test. The queue stubs go here, before the language destroys the remaining members.
SubUaTest::~SubUaTest() {
    sipua_disp_reset_hooks();
    sipua_phone_context_discard();
    phone_.reset();
    autop_.reset();
}

// Sends a subscription and, unless told otherwise, answers it with a 200 so that it has a dialog.
// It returns the head of the list, where a new entry is placed; the entry still belongs to the
// context.
ecore_subscribe_t* SubUaTest::subscribe(int type, const std::string& to, const std::string& event, bool answered,
                                        int value) {
    // Static, so the tags t1, t2 and so on stay distinct across all tests in the run.
    static int tags = 0;
    EXPECT_EQ(sipua_sub_subscribe(type, to.c_str(), "<sip:alice@192.0.2.5>", event.c_str(), nullptr, 600, value), 0);
    driver_.run();
    ecore_subscribe_t* made = driver_.context()->subscriptions;
    if (made == nullptr) return nullptr;
    if (answered) {
        last_tag_ = "t" + std::to_string(++tags);
        EXPECT_EQ(driver_.receive(support::StackDriver::response_text(made->outgoing_subscribe, 200, last_tag_,
                                                                      "Expires: 600\r\n")),
                  0);
    }
    // Takes away the events caused by the setup, so a test that reads events later gets only its
    // own.
    driver_.take_events();
    return made;
}

std::string SubUaTest::last_subscribe() {
    driver_.run();
    const std::vector<std::string> sent = driver_.sent_texts("SUBSCRIBE");
    return sent.empty() ? "" : sent.back();
}

// Finds the first header of that exact name. The leading line break ties the name to the start of
// a line, so Expires does not match inside Min-Expires. Case and the single space must fit, and an
// absent header looks the same as an empty one.
std::string SubUaTest::header(const std::string& text, const std::string& name) {
    const std::string key = "\r\n" + name + ": ";
    const size_t at = text.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    return text.substr(start, text.find("\r\n", start) - start);
}

// Collects all headers of one name in order: two Accept lines with a and b give "a,b", the same as
// one line holding both.
std::string SubUaTest::joined(const std::string& text, const std::string& name) {
    const std::string key = "\r\n" + name + ": ";
    std::string all;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const size_t start = at + key.size();
        all += (all.empty() ? "" : ",") + text.substr(start, text.find("\r\n", start) - start);
    }
    return all;
}

// Empty texts leave the request or response as the init call set it. The caller owns the event and
// normally passes it to handle().
ecore_event_t* SubUaTest::event(int type, const std::string& request, const std::string& answer) {
    ecore_event_t* made = nullptr;
    EXPECT_EQ(ecore_event_init(&made, type), 0);
    if (!request.empty()) made->request = support::StackDriver::parse(request);
    if (!answer.empty()) made->response = support::StackDriver::parse(answer);
    return made;
}

// An empty event name drops the header altogether. Text in extra must bring its own line ends, and
// Content-Length is worked out from the body.
std::string SubUaTest::notify_text(const std::string& event, const std::string& extra, const std::string& body) {
    return "NOTIFY sip:alice@192.0.2.10 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 192.0.2.5:5060;branch=z9hG4bKn1\r\n"
           "From: <sip:bob@192.0.2.5>;tag=n1\r\n"
           "To: <sip:alice@192.0.2.5>;tag=a1\r\n"
           "Call-ID: notify-1@192.0.2.5\r\n"
           "CSeq: 1 NOTIFY\r\n"
           "Contact: <sip:bob@192.0.2.5>\r\n" +
           (event.empty() ? "" : "Event: " + event + "\r\n") + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Frees the event once the handler returns, so the caller must not touch it or its messages
// afterwards.
int SubUaTest::handle(int (*handler)(ecore_event_t*), ecore_event_t* event) {
    const int result = handler(event);
    ecore_event_free(event);
    return result;
}

std::vector<support::QueueMessage> SubUaTest::phone_messages() {
    msgSendMsgToThreadTimeoutEx(phone_->handle(), kMarker, 0, 0, 0, nullptr, 5000);
    std::vector<support::QueueMessage> found;
    for (const support::QueueMessage& message : phone_->messages())
        if (message.id != kMarker) found.push_back(message);
    return found;
}

// The old stub is released first; assigning directly would build the second one while the first
// still held the same queue name.
void SubUaTest::fresh_phone() {
    phone_.reset();
    phone_ = std::make_unique<support::QueueStub>(root_, "app_ziRazod");
}

std::vector<support::QueueMessage> SubUaTest::autop_messages() {
    msgSendMsgToThreadTimeoutEx(autop_->handle(), kMarker, 0, 0, 0, nullptr, 5000);
    std::vector<support::QueueMessage> found;
    for (const support::QueueMessage& message : autop_->messages())
        if (message.id != kMarker) found.push_back(message);
    return found;
}

}  // namespace subua
