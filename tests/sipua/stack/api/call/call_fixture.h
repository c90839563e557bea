#pragma once
// A stack context of the stack driver with the call layer's placeholders recorded, calls placed
// and answered through the call API, and the sent messages read back as parsed records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "msg/records.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "support/stack_driver.h"

namespace calltest {

struct MessageFree {
    void operator()(core_message_t* message) const;
};
using Message = std::unique_ptr<core_message_t, MessageFree>;

// A request of the peer to the phone; the branch is new each time, the To carries the tag when
// one is given, and a body goes with its Content-Type.
std::string peer_request(const std::string& method, const std::string& call_id, int cseq,
                         const std::string& to_tag = "", const std::string& extra = "",
                         const std::string& content_type = "", const std::string& body = "");

// A new answer that belongs to no transaction of the stack (the caller owns it).
core_message_t* stray_answer();

// Header value of the message (the first one of the name), "" when absent.
std::string header(const core_message_t* message, const char* name);
std::string branch_of(const core_message_t* message);

class CallTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // An outgoing call placed through the call API to the peer and its INVITE sent; the INVITE
    // transaction. `edit` may change the INVITE before it is sent.
    core_transaction_t* place_call(ecore_call_t** call, void (*edit)(core_message_t*) = nullptr);
    // The peer's answer to the transaction's request.
    void answer(const core_transaction_t* tr, int status, const std::string& to_tag = "peer1",
                const std::string& extra = "");
    // The same with the Contact headers given in place of the peer's own.
    void answer_contacts(const core_transaction_t* tr, int status, const std::string& contacts,
                         const std::string& extra = "");
    // An outgoing call answered 200 with an ACK sent; its dialog.
    ecore_dialog_t* established_call(ecore_call_t** call, const std::string& extra = "");
    // An incoming call of the Call-ID; its INVITE server transaction id.
    int incoming_call(ecore_call_t** call, const std::string& call_id = "in-1@192.0.2.5");

    // The last message sent of the request method (response: method "" and the status), parsed;
    // NULL when there was none.
    Message last_sent(const std::string& method, int status = 0) const;
    // Events of the call layer's range queued since the last take.
    std::vector<int> call_events();
    // Runs the stack's release pass over the calls and the context's list.
    void release_pass();

    support::StackDriver driver_;
};

}  // namespace calltest
