// Calls between a real account worker on 127.0.0.1 and baresip as the far end (support::Baresip:
// auto answer, on loopback): the phone calls it, holds, resumes and hangs up, or sends a digit as
// INFO; baresip calls the phone, which answers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "msg/util.h"
#include "orv_msg.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "support/baresip.h"
#include "support/env.h"
#include "support/phone_root.h"
#include "support/queue_stub.h"
#include "support/sipua_fakes.h"
#include "support/stack_harness.h"
#include "support/ua_fixture.h"
#include "support/wait.h"
#include "ua/call/sipua_call_api.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/register/sipua_register_api.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Plays both sides of a call over loopback: the test posts application messages to a live worker,
// a stub queue stands in for the phone application, and baresip is the peer. The worker's events
// go through the product's own event table by way of policies set up before each test. Results are
// gathered from the stub's messages, the call's state on the worker, and baresip's log and SIP
// trace. Since the worker and baresip run on their own time, the checks wait for a condition with
// a limit instead of expecting it at once.
constexpr int kAccount = 3;
// Chosen by the test for calls the phone places; an incoming call brings its own id in
// PHONE_MSG_CALL_INCOME.
constexpr int kCall = 7101;

// Sends the account to loopback in both places that name a server, the first registrar and
// server_host, so no request of the account is aimed at an outside host.
void configure(LineContext& line) {
    support::use_alice_with_pcmu(line);
    core_util_strncpy(line.registrars[0].host, "127.0.0.1", sizeof line.registrars[0].host - 1);
    core_util_strncpy(line.server_host, "127.0.0.1", sizeof line.server_host - 1);
    line.ptime = 20;
    line.dtmf.payload = 101;
}

class BaresipCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before anything is started. If setup ends here, worker_ is still empty and the
        // reset in TearDown does nothing.
        SUPPORT_REQUIRE(support::Baresip::available(), "baresip is not installed");
        support::reset_sipua_fakes();
        worker_ = std::make_unique<support::UaWorker>(kAccount, configure);
        ASSERT_GT(worker_->port(), 0);
        // Only the listed event types are run through the event table by this policy, so a test
        // that depends on another type has to add it here.
        for (int type : {ECORE_CALL_INVITE, ECORE_CALL_REINVITE, ECORE_CALL_NOANSWER, ECORE_CALL_PROCEEDING,
                         ECORE_CALL_RINGING, ECORE_CALL_ANSWERED, ECORE_CALL_REDIRECTED, ECORE_CALL_REQUESTFAILURE,
                         ECORE_CALL_SERVERFAILURE, ECORE_CALL_GLOBALFAILURE, ECORE_CALL_ACK, ECORE_CALL_CANCELLED,
                         ECORE_CALL_TIMEOUT, ECORE_CALL_CLOSED, ECORE_CALL_RELEASED})
            worker_->set_policy(type, [](ecore_event_t* event) {
                // The context lock is held across both the lookup and the handler. An event
                // without a row in the table yields a null handler and is passed over.
                ecore_lock();
                if (sipua_event_handler_fn handler = sipua_disp_find_event_handler(event)) handler(event);
                ecore_unlock();
            });
        app_.answer(PHONE_MSG_CALL_INCOME, 1);
    }
    void TearDown() override {
        worker_.reset();
    }

    // Runs the table's handler on the worker's own thread. The lambda refers to this function's
    // locals, which works only because run_on_worker finishes it before returning. An empty extra
    // is passed as a null pointer, so a message with an empty but present extra cannot be posted
    // this way. The id must have a row in the application table, as the handler found is called
    // without a check.
    void post(MSGID id, int call_id, LPARAM lparam, const std::string& extra = "") {
        worker_->run_on_worker([&] {
            ORV_MsgQueueHelper::msgObject msg =
                support::ua_message(id, call_id, lparam, extra.empty() ? nullptr : &extra);
            sipua_disp_find_app_handler(msg)(msg);
        });
    }
    int local_hold(int call_id) {
        // Starts at -1 so that a value never filled in matches neither held (1) nor resumed (0).
        int hold = -1;
        worker_->run_on_worker([&] { hold = sipua_call_get_local_hold(call_id); });  // under the context lock
        return hold;
    }
    // baresip's log holds the text at least `times` times (within 10 s).
    static bool logged(const support::Baresip& peer, const std::string& text, int times = 1) {
        return support::wait_until(
            [&] {
                // One copy is taken per poll, so the count refers to a single state of the log
                // while baresip keeps writing.
                const std::string output = peer.output();
                int found = 0;
                // The search resumes one character after each hit, so overlapping hits count as
                // well.
                for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++found;
                return found >= times;
            },
            milliseconds(10000));
    }
    // The re-INVITEs baresip received (within 10 s, once there are `count`).
    static std::vector<support::BaresipSipMessage> reinvites(const support::Baresip& peer, size_t count) {
        std::vector<support::BaresipSipMessage> found;
        // The result of the wait is ignored on purpose: after a timeout the caller gets whatever
        // was found, and its own size check reports the shortfall.
        support::wait_until(
            [&] {
                // The condition runs repeatedly over the full trace, so without clearing, the same
                // message would be counted once per poll.
                found.clear();
                // A tag in To marks an INVITE inside an existing dialog. The call's first INVITE
                // has none yet and is left out, as are the messages baresip sent.
                for (const support::BaresipSipMessage& message : peer.sip_messages())
                    if (!message.sent && message.method() == "INVITE" &&
                        message.header("To").find(";tag=") != std::string::npos)
                        found.push_back(message);
                return found.size() >= count;
            },
            milliseconds(10000));
        return found;
    }
    // baresip reports the call closed (within 10 s).
    static bool closed(support::Baresip& peer) { return peer.wait_for_event("CALL_CLOSED", milliseconds(10000)).has_value(); }

    // The order matters: app_ is built on root_, and members are destroyed in reverse, so the root
    // outlives both the queue and the worker.
    support::PhoneRoot root_;
    support::QueueStub app_{root_, "app_ziRazod"};
    std::unique_ptr<support::UaWorker> worker_;
};

TEST_F(BaresipCallTest, ThePhoneCallsHoldsResumesAndHangsUp) {
    support::Baresip peer(root_);
    post(SIP_MSG_CALL_INVITE, kCall, 0, peer.uri());
    ASSERT_TRUE(app_.wait_for(PHONE_MSG_CALL_ESTABLISHED, seconds(10))) << peer.output();

    post(SIP_MSG_CALL_HOLD, kCall, 1);
    // Waits for the hold to be in force before the resume is posted, so that the two re-INVITEs do
    // not overlap.
    EXPECT_TRUE(support::wait_until([&] { return local_hold(kCall) == 1; }, milliseconds(10000)));
    ASSERT_EQ(reinvites(peer, 1).size(), 1u) << peer.output();
    EXPECT_NE(reinvites(peer, 1)[0].body.find("a=sendonly\r\n"), std::string::npos) << reinvites(peer, 1)[0].text;
    post(SIP_MSG_CALL_HOLD, kCall, 0);
    EXPECT_TRUE(support::wait_until([&] { return local_hold(kCall) == 0; }, milliseconds(10000)));
    // The list starts from the beginning of the call, so index 0 is the hold and index 1 the
    // resume.
    const std::vector<support::BaresipSipMessage> both = reinvites(peer, 2);
    ASSERT_EQ(both.size(), 2u) << peer.output();
    EXPECT_NE(both[1].body.find("a=sendrecv\r\n"), std::string::npos) << both[1].text;
    EXPECT_EQ(app_.count(PHONE_MSG_CALL_FAIL), 0);

    post(SIP_MSG_CALL_HANGUP, kCall, 0);
    EXPECT_TRUE(closed(peer)) << peer.output();
    EXPECT_EQ(app_.count(PHONE_MSG_CALL_FAIL), 0);
}

TEST_F(BaresipCallTest, DigitsGoAsInfoDtmfRelay) {
    // The settings are changed on the worker's thread, which is the one that uses them, and before
    // the call is placed.
    worker_->run_on_worker([] {
        LineContext* line = sipua_reg_line_context_get();
        line->dtmf.info_type = 1;
        line->dtmf.tone_length = 300;
    });
    support::Baresip peer(root_);
    post(SIP_MSG_CALL_INVITE, kCall, 0, peer.uri());
    ASSERT_TRUE(app_.wait_for(PHONE_MSG_CALL_ESTABLISHED, seconds(10))) << peer.output();
    // The lparam is the digit itself: 5 arrives as Signal=5, and the tone_length of 300 comes out
    // as the duration in baresip's log.
    post(SIP_MSG_CALL_SEND_DTMF, kCall, 5);
    EXPECT_TRUE(logged(peer, "received DTMF: '5' (duration=300)")) << peer.output();
    // A short wait is enough here, because the log line checked before already shows that the INFO
    // arrived.
    const auto info = peer.wait_for_sip(support::sip_request("INFO", false), milliseconds(1000));
    ASSERT_TRUE(info) << peer.output();
    EXPECT_EQ(info->header("Content-Type"), "application/dtmf-relay");
    EXPECT_NE(info->body.find("Signal=5"), std::string::npos) << info->body;
    post(SIP_MSG_CALL_HANGUP, kCall, 0);
    EXPECT_TRUE(closed(peer)) << peer.output();
}

TEST_F(BaresipCallTest, BaresipCallsThePhoneWhichAnswers) {
    support::Baresip peer(root_);
    // The worker's port is known only at run time, so the address to dial is put together here.
    peer.command("dial sip:alice@127.0.0.1:" + std::to_string(worker_->port()));
    const auto income = app_.wait_for(PHONE_MSG_CALL_INCOME, seconds(10));
    ASSERT_TRUE(income) << peer.output();
    // The phone assigned this call's id, so the answer and the later hangup must use the one
    // reported in wparam.
    post(SIP_MSG_ANSWER_CALL, static_cast<int>(income->wparam), 0);
    EXPECT_TRUE(app_.wait_for(PHONE_MSG_CALL_ESTABLISHED, seconds(10))) << peer.output();
    EXPECT_TRUE(peer.wait_for_event("CALL_ESTABLISHED", milliseconds(10000))) << peer.output();
    post(SIP_MSG_CALL_HANGUP, static_cast<int>(income->wparam), 0);
    EXPECT_TRUE(closed(peer)) << peer.output();
}

}  // namespace
