#pragma once
// Incoming calls on a stack driven from the test thread: the peer's INVITE enters through the
// stack's incoming path from 192.0.2.5, the handlers run on the test thread, answers are read
// from what the transport was asked to send, and the phone application is a queue stub that
// answers PHONE_MSG_CALL_INCOME by script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/phone_root.h"
#include "support/queue_stub.h"
#include "support/stack_driver.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"

struct ecore_event_t;
struct sipua_codec_entry_t;

namespace calltest {

// An offer of audio PCMU/PCMA and telephone-event, with extra lines appended (each ending CRLF).
std::string audio_offer(const std::string& extra = "");
// An INVITE of the peer: extra header lines (each ending CRLF) and an SDP body when given.
std::string peer_invite(const std::string& extra = "", const std::string& sdp = "",
                        const std::string& call_id = "in-1@192.0.2.5");
// The ACK of the peer to the 2xx text, with an SDP body when given.
std::string peer_ack(const std::string& ok, const std::string& branch, const std::string& sdp = "",
                     const std::string& call_id = "in-1@192.0.2.5");

class IncomingTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    LineContext& line() { return *line_; }
    PhoneContext& phone() { return *sipua_phone_context_get(); }
    // The phone application's reply to PHONE_MSG_CALL_INCOME.
    void reply(LRESULT value) { app_.answer(0xA000D, value); }

    // Receives the INVITE and runs the handler of the event table's INVITE row; the event stays
    // the driver's and is kept in invite_.
    int offer_call(const std::string& text);
    // Answers of the phone to the peer with the status (0: any) since the last mark, in order.
    std::vector<std::string> answers(int status = 0);
    void mark() { mark_ = driver_.transport().calls().size(); }
    // Every message the phone application received until now.
    std::vector<support::QueueMessage> app_messages();
    std::vector<support::QueueMessage> app_messages(MSGID id);
    int status() const;

    support::PhoneRoot root_;
    support::QueueStub app_{root_, "app_ziRazod"};
    support::StackDriver driver_;
    LineContext* line_ = nullptr;
    ecore_event_t* invite_ = nullptr;
    std::vector<sipua_codec_entry_t*> codecs_;
    int marker_ = 0;
    size_t mark_ = 0;
};

}  // namespace calltest
