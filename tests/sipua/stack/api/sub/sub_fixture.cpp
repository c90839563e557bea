// Fixture of the outgoing-subscription tests: subscriptions through the API on the stack driver.
#include "sub_fixture.h"

#include <algorithm>

#include "msg/from.h"
#include "msg/header.h"
#include "msg/list.h"
#include "msg/media_type.h"
#include "msg/message_copy.h"
#include "msg/serializer.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "stack/auth/ecore_auth.h"
#include "stack/context/ecore_context.h"
#include "stack/engine/core_transaction.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"

namespace subtest {

namespace {

// Sends subscriptions through the stack driver and plays their peer by feeding it message text. A
// test calls subscribe() first, then confirmed(), which answers the stored SUBSCRIBE and gives the
// dialog that notify() and refresh() work in. Answers and NOTIFYs take their identifying headers
// from the request kept in the transaction, so they fit whatever the stack generated. The readers
// at the end look at kept requests and return an empty string for a missing part. Text allocated
// by the library is copied and freed in one step here, with null becoming an empty string.
std::string taken(char* text) {
    std::string copy = text != nullptr ? text : "";
    core_util_free(text);
    return copy;
}

}  // namespace

// Members are constructed before this body runs, so driver_ already has its context when the
// settings are written to it.
SubTest::SubTest() {
    ecore_add_authentication_info("alice", "alice", "secret", nullptr, nullptr);
    driver_.context()->line_context->sub_expires_overlap = -1;
}

// The body runs before the members are destroyed, so the phone context is discarded while driver_
// and root_ still exist.
SubTest::~SubTest() { sipua_phone_context_discard(); }

core_message_t* SubTest::build(const char* event, int expires,
                               const std::vector<std::pair<std::string, std::string>>& headers) {
    core_message_t* request = nullptr;
    // EXPECT and not ASSERT, because gtest's fatal checks can only be used in functions returning
    // void.
    EXPECT_EQ(ecore_subscribe_build_initial_request(&request, kTo, kFrom, nullptr, event, expires), 0);
    for (const auto& header : headers) {
        // Accept and Call-Info live in lists of their own in the message, so they need their own
        // setters; other names go to the general header list that values() reads. The comparison
        // is case-sensitive.
        if (header.first == "Accept")
            core_message_set_accept(request, header.second.c_str());
        else if (header.first == "Call-Info")
            core_message_set_call_info(request, header.second.c_str());
        else
            core_message_set_header(request, header.first.c_str(), header.second.c_str());
    }
    return request;
}

ecore_subscribe_t* SubTest::subscribe(int type, int value, const char* event, int expires,
                                      const std::vector<std::pair<std::string, std::string>>& headers) {
    const int id = driver_.subscribe(build(event, expires, headers), type, value);
    EXPECT_GT(id, 0);
    ecore_subscribe_t* subscription = nullptr;
    ecore_dialog_t* dialog = nullptr;
    // The id is the subscription's, so only the first result is of use; the dialog comes into
    // being later, with the peer's answer.
    ecore_subscribe_dialog_find(id, &subscription, &dialog);
    return subscription;
}

// A failed ASSERT leaves only this function, so callers carry on and must check the outcome
// themselves, as confirmed() does with the dialog list.
void SubTest::answer(const core_transaction_t* tr, int status, const std::string& tag, const std::string& extra) {
    ASSERT_NE(tr, nullptr);
    ASSERT_NE(tr->orig_request, nullptr);
    ASSERT_EQ(driver_.receive(support::StackDriver::response_text(tr, status, tag, extra)), 0);
}

ecore_dialog_t* SubTest::confirmed(ecore_subscribe_t* subscription, const std::string& tag, int expires) {
    // The extra text is a complete header line, so it brings its own line end.
    answer(subscription->outgoing_subscribe, 200, tag, "Expires: " + std::to_string(expires) + "\r\n");
    EXPECT_NE(subscription->dialogs, nullptr);
    return subscription->dialogs;
}

int SubTest::notify(const ecore_subscribe_t* subscription, const std::string& tag, int cseq,
                    const std::string& state) {
    // The NOTIFY runs in the opposite direction: the SUBSCRIBE's From, with its tag, becomes the
    // To, and the Call-ID is kept. The tag argument must be the one given to confirmed() for the
    // dialog to match.
    const core_message_t* subscribe = subscription->outgoing_subscribe->orig_request;
    char* text = nullptr;
    core_from_to_str(subscribe->from, &text);
    const std::string to = taken(text);
    core_call_id_to_str(subscribe->call_id, &text);
    const std::string call_id = taken(text);
    // The branch is built from cseq and tag, so cseq 2 with tag s1 gives z9hG4bKpeer2s1. Repeating
    // both makes the NOTIFY look like a retransmission. The event is fixed to that of the default
    // subscription.
    return driver_.receive(std::string("NOTIFY sip:alice@") + support::kDriverLocalHost + " SIP/2.0\r\n" +
                           "Via: SIP/2.0/UDP " + support::kDriverPeerHost + ":5060;branch=z9hG4bKpeer" +
                           std::to_string(cseq) + tag + "\r\n" + "From: <sip:bob@" + support::kDriverPeerHost +
                           ">;tag=" + tag + "\r\n" + "To: " + to + "\r\n" + "Call-ID: " + call_id + "\r\n" +
                           "CSeq: " + std::to_string(cseq) + " NOTIFY\r\n" + "Contact: <sip:bob@" +
                           support::kDriverPeerHost + ">\r\n" + "Event: dialog\r\n" + "Subscription-State: " + state +
                           "\r\n" + "Max-Forwards: 70\r\n" + "Content-Length: 0\r\n\r\n");
}

int SubTest::refresh(ecore_subscribe_t* subscription, ecore_dialog_t* dialog, int unsubscribe) {
    // The model request is looked up on each call, so a second refresh copies from the first one
    // and not from the initial SUBSCRIBE.
    const int rc = ecore_subscribe_automatic_refresh(subscription, dialog,
                                                     ecore_find_last_out_subscribe(subscription, dialog), unsubscribe);
    // Lets the stack work on the new transaction before the caller inspects it; the result
    // returned is that of the refresh call alone.
    driver_.run();
    return rc;
}

core_transaction_t* SubTest::newest(const ecore_dialog_t* dialog) {
    // The front of the list holds the latest transaction, and older ones follow.
    return dialog != nullptr ? core_list_get_as<core_transaction_t>(dialog->outgoing, 0) : nullptr;
}

int SubTest::outgoing_count(const ecore_dialog_t* dialog) { return core_list_size(dialog->outgoing); }

std::string SubTest::text(core_message_t* message) {
    char* out = nullptr;
    size_t length = 0;
    if (message == nullptr || core_message_to_str(message, &out, &length) != 0) return "";
    return taken(out);
}

std::vector<std::string> SubTest::values(const core_message_t* message, const char* name) {
    std::vector<std::string> found;
    core_header_t* header = nullptr;
    // Each search starts one past the last hit and a negative index ends the loop. With hits at 1
    // and 2, the searches start at 0, 2 and 3.
    for (int at = core_message_get_header_by_name(message, name, 0, &header); at >= 0;
         at = core_message_get_header_by_name(message, name, at + 1, &header))
        found.emplace_back(header->value != nullptr ? header->value : "");
    return found;
}

std::string SubTest::cseq(const core_message_t* message) {
    // The empty string stands for a missing number; std::stoi throws on it, so callers that
    // convert need a message with a CSeq.
    return message != nullptr && message->cseq != nullptr && message->cseq->number != nullptr ? message->cseq->number
                                                                                               : "";
}

std::string SubTest::branch(const core_message_t* message) {
    core_via_t* via = nullptr;
    core_uri_param_t* param = nullptr;
    // Only the topmost Via is read, which is the one the sender of the request added.
    if (core_message_get_via(message, 0, &via) != 0 || core_uri_param_get_by_name(&via->params, "branch", &param) != 0)
        return "";
    return param->value != nullptr ? param->value : "";
}

bool SubTest::handed_over(const core_transaction_t* tr) const {
    // Compares addresses only and does not read through tr.
    for (const core_list_node_t* node = driver_.context()->transactions.first; node != nullptr; node = node->next)
        if (node->element == tr) return true;
    return false;
}

}  // namespace subtest
