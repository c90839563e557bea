/*
 * Plays the remote SIP peer as raw message text and steers the stack into the states the tests
 * start from. place_call builds and sends an INVITE and hands back its transaction, from which
 * answer and answer_contacts derive the peer's response; established_call chains these and sends
 * the ACK, while incoming_call injects a peer INVITE instead. Events wait in one queue in the
 * driver, so a helper that takes them also removes them for whoever looks next. Sent messages are
 * read back by parsing the recorded text into an owning Message.
 */
#include "call_fixture.h"

#include <atomic>

#include "msg/header.h"
#include "msg/message_copy.h"
#include "msg/uri.h"
#include "msg/via.h"
#include "stack/api/ecore_call.h"
#include "stack/context/ecore_context.h"
#include "stack/dispatch/ecore_release.h"

namespace calltest {

namespace {

// Shared by all tests of the process and incremented before use, so the first branch ends in
// "peer1". A repeated branch would make SIP transaction matching treat a new request as a
// retransmission.
std::atomic<int> g_peer_branch{0};

}  // namespace

void MessageFree::operator()(core_message_t* message) const { core_message_free(message); }

std::string peer_request(const std::string& method, const std::string& call_id, int cseq, const std::string& to_tag,
                         const std::string& extra, const std::string& content_type, const std::string& body) {
    // The From tag stays p1, so requests with one Call-ID come from the same remote side. `extra`
    // is inserted as it stands: each header line in it needs its own CRLF, or it runs into the
    // next header.
    std::string text = method + " sip:alice@" + support::kDriverLocalHost + " SIP/2.0\r\n" +
                       "Via: SIP/2.0/UDP " + support::kDriverPeerHost + ":5060;branch=z9hG4bKpeer" +
                       std::to_string(++g_peer_branch) + "\r\n" + "From: <sip:bob@example.com>;tag=p1\r\n" +
                       "To: <sip:alice@example.com>" + (to_tag.empty() ? "" : ";tag=" + to_tag) + "\r\n" +
                       "Call-ID: " + call_id + "\r\n" + "CSeq: " + std::to_string(cseq) + " " + method + "\r\n" +
                       "Contact: <sip:bob@" + support::kDriverPeerHost + ">\r\n" + "Max-Forwards: 70\r\n" + extra;
    if (!content_type.empty()) text += "Content-Type: " + content_type + "\r\n";
    return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

core_message_t* stray_answer() {
    return support::StackDriver::parse(
        "SIP/2.0 486 Busy Here\r\nVia: SIP/2.0/UDP 192.0.2.5;branch=z9hG4bKstray\r\n"
        "From: <sip:bob@example.com>;tag=p1\r\nTo: <sip:alice@example.com>;tag=a1\r\n"
        "Call-ID: stray@192.0.2.5\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n");
}

std::string header(const core_message_t* message, const char* name) {
    core_header_t* found = nullptr;
    // The lookup returns the position of the header, so zero is a hit and only a negative result
    // means absent.
    if (message == nullptr || core_message_get_header_by_name(message, name, 0, &found) < 0 || found->value == nullptr)
        return "";
    return found->value;
}

std::string branch_of(const core_message_t* message) {
    core_via_t* via = nullptr;
    core_uri_param_t* branch = nullptr;
    // The parameter list is read only after a Via was found, as the second test is skipped when
    // the first fails.
    if (core_message_get_via(message, 0, &via) != 0 || core_uri_param_get_by_name(&via->params, "branch", &branch) != 0)
        return "";
    return branch->value != nullptr ? branch->value : "";
}

void CallTest::SetUp() {}

void CallTest::TearDown() {}

core_transaction_t* CallTest::place_call(ecore_call_t** call, void (*edit)(core_message_t*)) {
    core_message_t* invite = nullptr;
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void; the null check
    // below does the stopping.
    EXPECT_EQ(ecore_call_build_initial_invite(&invite, "<sip:bob@192.0.2.5>", "<sip:alice@example.com>", nullptr,
                                              nullptr),
              0);
    if (invite == nullptr) return nullptr;
    if (edit != nullptr) edit(invite);
    *call = driver_.new_call();
    // Passing the id of the call just created makes the send use that call, so *call stays the one
    // that holds the INVITE transaction.
    EXPECT_EQ(ecore_call_send_initial_invite(invite, (*call)->id), (*call)->id);
    driver_.run();
    return (*call)->outgoing_invite;
}

void CallTest::answer(const core_transaction_t* tr, int status, const std::string& to_tag, const std::string& extra) {
    ASSERT_EQ(driver_.receive(support::StackDriver::response_text(tr, status, to_tag, extra)), 0);
}

void CallTest::answer_contacts(const core_transaction_t* tr, int status, const std::string& contacts,
                               const std::string& extra) {
    std::string text = support::StackDriver::response_text(tr, status, "peer1", extra);
    const std::string own = std::string("Contact: <sip:bob@") + support::kDriverPeerHost + ">\r\n";
    // The replacement needs the peer's exact Contact line in the text; if find missed it, replace
    // would throw std::out_of_range. `contacts` brings its own CRLF, and an empty string leaves
    // the answer without Contact.
    text.replace(text.find(own), own.size(), contacts);
    ASSERT_EQ(driver_.receive(text), 0);
}

ecore_dialog_t* CallTest::established_call(ecore_call_t** call, const std::string& extra) {
    core_transaction_t* tr = place_call(call);
    if (tr == nullptr) return nullptr;
    answer(tr, 200, "peer1", extra);
    if ((*call)->dialogs == nullptr) return nullptr;
    EXPECT_EQ(ecore_call_send_ack((*call)->dialogs->id, nullptr), 0);
    // Drops the events of the set-up, so that a later take shows only what the test itself caused.
    driver_.take_events();
    return (*call)->dialogs;
}

int CallTest::incoming_call(ecore_call_t** call, const std::string& call_id) {
    EXPECT_EQ(driver_.receive(peer_request("INVITE", call_id, 1)), 0);
    // Takes the whole queue: events before and after the INVITE are gone once this returns.
    for (ecore_event_t* event : driver_.take_events()) {
        if (event->type != ECORE_CALL_INVITE) continue;
        EXPECT_EQ(ecore_call_find(event->call_id, call), 0);
        return event->transaction_id;
    }
    ADD_FAILURE() << "no incoming call";
    return -1;
}

Message CallTest::last_sent(const std::string& method, int status) const {
    const std::vector<std::string> texts = driver_.sent_texts(method, status);
    // back() is the latest match; the empty check must come first, since back() on an empty vector
    // is undefined.
    return Message(texts.empty() ? nullptr : support::StackDriver::parse(texts.back()));
}

std::vector<int> CallTest::call_events() {
    std::vector<int> types;
    // The filter relies on the enum order, both ends included; events outside the range are taken
    // from the queue as well and lost.
    for (int type : driver_.take_event_types())
        if (type >= ECORE_CALL_INVITE && type <= ECORE_CALL_RELEASED) types.push_back(type);
    return types;
}

void CallTest::release_pass() { release_terminated_calls(); }

}  // namespace calltest
