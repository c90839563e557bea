#pragma once
// Outgoing calls on the driven stack of the incoming-call fixture: the phone application's
// requests go to their handlers as the worker's application table gives them, the peer at
// 192.0.2.5 answers the phone's INVITEs, and the stack events run through the event table.
#include <string>
#include <vector>

#include "incoming_fixture.h"
#include "orv_msg.h"

struct core_transaction_t;

namespace calltest {

class OutgoingTest : public IncomingTest {
protected:
    void SetUp() override;

    // Runs the application-table handler of the request as the phone application posts it.
    int request(MSGID id, int call_id, LPARAM lparam, const std::string* extra = nullptr);
    // SIP_MSG_CALL_INVITE to the target with the option bits; the handler's result.
    int dial(int call_id, const std::string& target, LPARAM bits = 0);
    // The newest INVITE the phone sent (empty when none).
    std::string last_invite() const;
    // The peer's answer to the call's newest outgoing INVITE, with an SDP body when given; the
    // events it raises run through the event table.
    void peer_answer(int call_id, int status, const std::string& sdp = "", const std::string& extra = "",
                     const std::string& reason = "");
    // A request of the peer inside the call's dialog (re-INVITE, BYE), its events handled.
    void peer_request(int call_id, const std::string& method, const std::string& sdp = "",
                      const std::string& extra = "", const std::string& content_type = "application/sdp");
    // Takes the queued events and runs their rows; the types, in order.
    std::vector<int> dispatch();
    core_transaction_t* outgoing_invite(int call_id) const;
    // The newest non-INVITE client transaction of this phone whose request has the method.
    core_transaction_t* last_sent(const std::string& method) const;
    int status_of(int call_id) const;
    // Messages of the phone application with the id that arrived after the last mark_app.
    void mark_app() { app_mark_ = app_messages().size(); }
    std::vector<support::QueueMessage> since_mark(MSGID id);

    size_t app_mark_ = 0;

    int peer_cseq_ = 1;
};

// The peer's answer SDP (PCMU at 192.0.2.5:40000) with extra lines.
std::string answer_sdp(const std::string& extra = "");
// The text with its Content-Length 0 ending replaced by the SDP body (or a body of that type).
std::string with_sdp(const std::string& text, const std::string& sdp, const std::string& type = "application/sdp");

}  // namespace calltest
