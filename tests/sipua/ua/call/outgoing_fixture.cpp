// Outgoing-call fixture: requests through the application table, the peer's answers and
// requests, events through the event table.
#include "outgoing_fixture.h"

#include "msg/from.h"
#include "msg/records.h"
#include "msg/single_value.h"
#include "msg/util.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_transaction.h"
#include "support/ua_fixture.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/sipua_dispatch.h"

namespace calltest {

// Plays the application and the peer around a call that the phone dials. request() runs the
// handler of an application message and peer_answer() and peer_request() feed SIP texts to the
// stack; each of them ends in dispatch(), which passes the resulting events to their handlers. The
// peer's texts are derived from the INVITE the stack really sent, so a call must be dialled before
// the peer can act on it. The tag made from the call id joins answers and later requests of the
// peer into one dialog.
std::string answer_sdp(const std::string& extra) {
    return "v=0\r\no=peer 1 2 IN IP4 192.0.2.5\r\ns=-\r\nc=IN IP4 192.0.2.5\r\nt=0 0\r\n"
           "m=audio 40000 RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\n" +
           extra;
}

// The text must end its headers with exactly this Content-Length line, which is swapped for the
// type, the real length and the body. An empty body leaves the text as it is.
std::string with_sdp(const std::string& text, const std::string& sdp, const std::string& type) {
    if (sdp.empty()) return text;
    const std::string ending = "Content-Length: 0\r\n\r\n";
    const size_t at = text.rfind(ending);
    return text.substr(0, at) + "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(sdp.size()) +
           "\r\n\r\n" + sdp;
}

void OutgoingTest::SetUp() {
    // The base class has to run first because it sets line_, which line() dereferences.
    IncomingTest::SetUp();
    std::snprintf(line().server_host, sizeof line().server_host, "%s", "192.0.2.5");
    line().server_port = 5060;
}

int OutgoingTest::request(MSGID id, int call_id, LPARAM lparam, const std::string* extra) {
    ORV_MsgQueueHelper::msgObject msg = support::ua_message(id, call_id, lparam, extra);
    const sipua_app_msg_row_t* row = sipua_disp_find_app_row(id);
    EXPECT_NE(row, nullptr);
    // The result is that of the handler alone, or -100 when the table has no row for the id. What
    // the stack does afterwards shows up only in the sent texts, the events and the call state.
    const int rc = row != nullptr ? row->handler(msg) : -100;
    driver_.run();
    dispatch();
    return rc;
}

int OutgoingTest::dial(int call_id, const std::string& target, LPARAM bits) {
    return request(SIP_MSG_CALL_INVITE, call_id, bits, &target);
}

std::string OutgoingTest::last_invite() const {
    const std::vector<std::string> invites = driver_.sent_texts("INVITE");
    return invites.empty() ? "" : invites.back();
}

core_transaction_t* OutgoingTest::outgoing_invite(int call_id) const {
    ecore_call_t* call = nullptr;
    if (ecore_call_find(call_id, &call) != 0) return nullptr;
    core_transaction_t* in_dialog = ecore_find_last_out_invite(call, call->dialogs);
    // An INVITE sent within the dialog takes precedence, so the peer answers a re-INVITE while
    // there is one, and the first INVITE otherwise.
    return in_dialog != nullptr ? in_dialog : call->outgoing_invite;
}

core_transaction_t* OutgoingTest::last_sent(const std::string& method) const {
    core_transaction_t* found = nullptr;
    for (const core_list_node_t* node = driver_.engine()->nict_transactions.first; node != nullptr; node = node->next) {
        auto* tr = static_cast<core_transaction_t*>(node->element);
        // The loop does not stop at a match, so the last fitting transaction in the list wins.
        // Entries without a request or a method are skipped.
        if (tr->orig_request != nullptr && tr->orig_request->method != nullptr && method == tr->orig_request->method)
            found = tr;
    }
    return found;
}

void OutgoingTest::peer_answer(int call_id, int status, const std::string& sdp, const std::string& extra,
                               const std::string& reason) {
    core_transaction_t* invite = outgoing_invite(call_id);
    ASSERT_NE(invite, nullptr);
    // A 100 carries no tag and so opens no dialog. Later answers to call 801 all use peer801,
    // which keeps them in the same dialog.
    const std::string tag = status > 100 ? "peer" + std::to_string(call_id) : "";
    ASSERT_EQ(driver_.receive(with_sdp(support::StackDriver::response_text(invite, status, tag, extra, reason), sdp)),
              0);
    dispatch();
}

void OutgoingTest::peer_request(int call_id, const std::string& method, const std::string& sdp,
                                const std::string& extra, const std::string& content_type) {
    ecore_call_t* call = nullptr;
    ASSERT_EQ(ecore_call_find(call_id, &call), 0);
    const core_transaction_t* invite = call->outgoing_invite;
    ASSERT_NE(invite, nullptr);
    const core_message_t* request = invite->orig_request;
    // Takes over the string that the stack allocated, copies it and frees it. The pointer must be
    // filled again before its next use; null gives an empty text.
    auto text_of = [](char* text) {
        std::string copy = text != nullptr ? text : "";
        core_util_free(text);
        return copy;
    };
    char* text = nullptr;
    core_from_to_str(request->from, &text);
    // The phone's From becomes the To of the peer's request, because the roles are swapped within
    // the dialog.
    const std::string local = text_of(text);
    core_call_id_to_str(request->call_id, &text);
    const std::string call_text = text_of(text);
    // The counter moves twice per request, once for the CSeq and once for the branch. Starting
    // from 0, the first request has CSeq 1 and branch number 2, the next CSeq 3 and branch number
    // 4. The CSeq thus keeps rising, as a dialog demands.
    const int cseq = ++peer_cseq_;
    const std::string message = method + " sip:alice@" + support::kDriverLocalHost + " SIP/2.0\r\n" +
                                "Via: SIP/2.0/UDP " + support::kDriverPeerHost + ":5060;branch=z9hG4bK-peer" +
                                std::to_string(++peer_cseq_) + "\r\n" + "From: <" + "sip:bob@192.0.2.5>;tag=peer" +
                                std::to_string(call_id) + "\r\n" + "To: " + local + "\r\n" + "Call-ID: " +
                                call_text + "\r\n" + "CSeq: " + std::to_string(cseq) + " " + method + "\r\n" +
                                "Contact: <sip:bob@" + support::kDriverPeerHost + ">\r\nMax-Forwards: 70\r\n" + extra +
                                "Content-Length: 0\r\n\r\n";
    ASSERT_EQ(driver_.receive(with_sdp(message, sdp, content_type)), 0);
    dispatch();
}

int OutgoingTest::status_of(int call_id) const { return sipua_call_get_status(call_id); }

std::vector<support::QueueMessage> OutgoingTest::since_mark(MSGID id) {
    const std::vector<support::QueueMessage> all = app_messages();
    std::vector<support::QueueMessage> selected;
    // The mark is an index into the list without the queue markers, so it must be taken from that
    // same list.
    for (size_t i = app_mark_; i < all.size(); ++i)
        if (all[i].id == id) selected.push_back(all[i]);
    return selected;
}

std::vector<int> OutgoingTest::dispatch() {
    std::vector<int> types;
    // The limit of ten rounds ends the loop even if handlers keep raising new events.
    for (int round = 0; round < 10; ++round) {  // events raised by the handlers follow
        const std::vector<ecore_event_t*> events = driver_.take_events();
        if (events.empty()) break;
        for (ecore_event_t* event : events) {
            types.push_back(event->type);
            // An event without a handler is still listed in the result, so a test can see that it
            // occurred.
            if (sipua_event_handler_fn handler = sipua_disp_find_event_handler(event)) handler(event);
            // Running the stack after each event carries out what its handler queued before the
            // next event is handled.
            driver_.run();
        }
    }
    return types;
}

}  // namespace calltest
