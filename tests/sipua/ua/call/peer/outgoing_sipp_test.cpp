// Outgoing calls and call control of a real account worker against sipp: sipp answers the
// phone's INVITEs (183 then 200, 182 then 486, redirects in a loop and without Contact, session
// timers refreshed by the phone or refused with 422) or calls the phone and holds, resumes and
// ends the call; the test posts the phone application's requests and reads its reports.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "msg/util.h"
#include "orv_msg.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "support/env.h"
#include "support/phone_root.h"
#include "support/queue_stub.h"
#include "support/sipp.h"
#include "support/stack_harness.h"
#include "support/sipua_fakes.h"
#include "support/ua_fixture.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/register/sipua_register_api.h"

namespace {

using std::chrono::seconds;

constexpr int kAccount = 3;
constexpr int kCall = 7001;

void configure(LineContext& line) {
    support::use_alice_with_pcmu(line);
    core_util_strncpy(line.registrars[0].host, "127.0.0.1", sizeof line.registrars[0].host - 1);
    core_util_strncpy(line.server_host, "127.0.0.1", sizeof line.server_host - 1);
    line.ptime = 20;
    line.dtmf.payload = 101;
}

std::string text_of(const char* text) { return std::string(text, std::strlen(text) + 1); }

class OutgoingSippTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        support::reset_sipua_fakes();
        start_worker(configure);
        app_.answer(PHONE_MSG_CALL_INCOME, 1);
    }
    void TearDown() override {
        worker_.reset();
    }

    // A worker for the account configured so.
    void start_worker(const support::UaWorker::Configure& configured) {
        worker_.reset();
        worker_ = std::make_unique<support::UaWorker>(kAccount, configured);
        ASSERT_GT(worker_->port(), 0);
        // The call rows of the worker's event table, under the context lock as the drain runs them.
        for (int type : {ECORE_CALL_INVITE, ECORE_CALL_REINVITE, ECORE_CALL_NOANSWER, ECORE_CALL_PROCEEDING,
                         ECORE_CALL_RINGING, ECORE_CALL_ANSWERED, ECORE_CALL_REDIRECTED, ECORE_CALL_REQUESTFAILURE,
                         ECORE_CALL_SERVERFAILURE, ECORE_CALL_GLOBALFAILURE, ECORE_CALL_ACK, ECORE_CALL_CANCELLED,
                         ECORE_CALL_TIMEOUT, ECORE_CALL_CLOSED, ECORE_CALL_RELEASED})
            worker_->set_policy(type, [](ecore_event_t* event) {
                ecore_lock();
                if (sipua_event_handler_fn handler = sipua_disp_find_event_handler(event)) handler(event);
                ecore_unlock();
            });
    }

    // The phone application's request, run by its row of the application table on the worker.
    void post(MSGID id, int call_id, LPARAM lparam, const std::string& extra = "") {
        worker_->run_on_worker([&] {
            ORV_MsgQueueHelper::msgObject msg =
                support::ua_message(id, call_id, lparam, extra.empty() ? nullptr : &extra);
            sipua_disp_find_app_handler(msg)(msg);
        });
    }
    std::string scenario(const std::string& name) const { return std::string(PHONE_PEER_SCENARIOS) + "/" + name; }
    // Starts sipp as the called party (ending within the time-out) and dials it.
    std::unique_ptr<support::SippServer> call(const std::string& name, seconds timeout = seconds(20)) {
        support::SippServer::Options options;
        options.scenario = scenario(name);
        options.timeout = timeout;
        auto server = std::make_unique<support::SippServer>(root_, options);
        post(SIP_MSG_CALL_INVITE, kCall, 0, "sip:bob@127.0.0.1:" + std::to_string(server->port()));
        return server;
    }
    // Session timers of 90 s asked for in the account's INVITEs.
    void use_session_timer() {
        worker_->run_on_worker([] {
            LineContext* line = sipua_reg_line_context_get();
            line->session_timer = 1;
            line->session_expires = 90;
            line->session_min_se = 90;
        });
    }
    void expect_clean(support::SippServer& server) {
        EXPECT_TRUE(server.wait(std::chrono::seconds(10)));
        const support::SippResult result = server.stop();
        EXPECT_EQ(result.exit_code, 0) << result.errors << result.output << result.messages;
    }
    void expect_fail(int status, const std::string& reason) {
        const auto fail = app_.wait_for(PHONE_MSG_CALL_FAIL, seconds(10));
        ASSERT_TRUE(fail);
        EXPECT_EQ(fail->wparam, kCall);
        EXPECT_EQ(fail->lparam, status);
        EXPECT_EQ(fail->extra, text_of(reason.c_str()));
    }

    support::PhoneRoot root_;
    support::QueueStub app_{root_, "app_ziRazod"};
    std::unique_ptr<support::UaWorker> worker_;
};

TEST_F(OutgoingSippTest, EarlyMediaThenAnswerThenHangUp) {
    auto server = call("uas_call_183_200.xml");
    const auto ringback = app_.wait_for(PHONE_MSG_CALL_RINGBACK, seconds(10));
    ASSERT_TRUE(ringback);
    EXPECT_EQ(ringback->lparam, 1);
    EXPECT_EQ(ringback->extra.size(), static_cast<size_t>(SIPUA_VOICE_PARAM_SIZE));
    const auto established = app_.wait_for(PHONE_MSG_CALL_ESTABLISHED, seconds(10));
    ASSERT_TRUE(established);
    EXPECT_EQ(established->lparam, kAccount);
    post(SIP_MSG_CALL_HANGUP, kCall, 0);
    ASSERT_TRUE(app_.wait_for(PHONE_MSG_CALL_FINISHED, seconds(5)));
    expect_clean(*server);
}

TEST_F(OutgoingSippTest, QueuedThenBusy) {
    auto server = call("uas_call_queued_busy.xml");
    const auto ringback = app_.wait_for(PHONE_MSG_CALL_RINGBACK, seconds(10));
    ASSERT_TRUE(ringback);
    EXPECT_EQ(ringback->lparam, 2);
    expect_fail(486, "Busy Here");
    expect_clean(*server);
}

// A dialled address on the direct-IP account: sipp at 127.0.0.2 on another port than 5060 gets
// the INVITE there, its request-URI without the user part that repeats the host but with the port.
TEST_F(OutgoingSippTest, ADialledAddressKeepsItsPortOnTheWire) {
    start_worker([](LineContext& line) {
        configure(line);
        line.direct_ip = 1;
    });
    support::SippServer::Options options;
    options.scenario = scenario("uas_call_queued_busy.xml");
    options.address = "127.0.0.2";
    options.timeout = seconds(20);
    support::SippServer server(root_, options);
    const std::string address = "127.0.0.2:" + std::to_string(server.port());
    post(SIP_MSG_CALL_INVITE, kCall, 0, "sip:127.0.0.2@" + address);
    expect_fail(486, "Busy Here");
    const std::string messages = server.messages();
    expect_clean(server);
    EXPECT_NE(messages.find("\nINVITE sip:" + address + " SIP/2.0\r\n"), std::string::npos) << messages;
    EXPECT_NE(messages.find("\nTo: <sip:127.0.0.2@" + address + ">"), std::string::npos) << messages;
}

TEST_F(OutgoingSippTest, RedirectBackToItselfEndsInAForwardLoop) {
    auto server = call("uas_redirect_loop.xml");
    expect_fail(482, "FORWARD LOOP loop");
    EXPECT_GE(app_.count(PHONE_MSG_CALL_FORWARDED), 1);
    expect_clean(*server);
}

TEST_F(OutgoingSippTest, RedirectWithoutContactFails) {
    auto server = call("uas_redirect_no_contact.xml");
    expect_fail(302, "3xx Message without contact");
    expect_clean(*server);
}

// sipp answers with a 90 s session this phone refreshes; it waits for the refresh for up to 120 s
// (the refresh moment itself is checked on the engine clock by the unit tests), then hangs up.
TEST_F(OutgoingSippTest, RefreshesTheSessionThePeerLeftToIt) {
    use_session_timer();
    auto server = call("uas_session_refresh.xml", seconds(150));
    ASSERT_TRUE(app_.wait_for(PHONE_MSG_CALL_ESTABLISHED, seconds(10)));
    EXPECT_TRUE(app_.wait_for(PHONE_MSG_CALL_FINISHED, seconds(150)));
    EXPECT_TRUE(server->wait(std::chrono::seconds(10)));
    const support::SippResult result = server->stop();
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output << result.messages;
    EXPECT_EQ(app_.count(PHONE_MSG_CALL_FAIL), 0);
}

// A 422 with Min-SE 120: the INVITE goes again asking for 120 s, and the call is answered.
TEST_F(OutgoingSippTest, IntervalTooSmallRaisesTheSession) {
    use_session_timer();
    auto server = call("uas_session_422.xml");
    ASSERT_TRUE(app_.wait_for(PHONE_MSG_CALL_ESTABLISHED, seconds(10)));
    post(SIP_MSG_CALL_HANGUP, kCall, 0);
    ASSERT_TRUE(app_.wait_for(PHONE_MSG_CALL_FINISHED, seconds(5)));
    expect_clean(*server);
}

TEST_F(OutgoingSippTest, PeerHoldsResumesAndEnds) {
    support::SippOptions run;
    run.scenario = scenario("uac_call_hold.xml");
    run.remote_port = worker_->port();
    run.user = "alice";
    run.timeout = seconds(20);
    support::SippResult result;
    std::thread caller([&] { result = support::run_sipp(root_, run); });
    const auto income = app_.wait_for(PHONE_MSG_CALL_INCOME, seconds(10));
    if (income) post(SIP_MSG_ANSWER_CALL, static_cast<int>(income->wparam), 0);
    const auto held = app_.wait_for(PHONE_MSG_CALL_REMOTE_HOLD, support::with_lparam(1), seconds(10));
    const auto resumed = app_.wait_for(PHONE_MSG_CALL_REMOTE_HOLD, support::with_lparam(0), seconds(10));
    const auto finished = app_.wait_for(PHONE_MSG_CALL_FINISHED, seconds(10));
    caller.join();
    ASSERT_TRUE(income);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output << result.messages;
    ASSERT_TRUE(held);
    EXPECT_EQ(held->extra.size(), static_cast<size_t>(SIPUA_VOICE_PARAM_SIZE));  // sendonly: with media
    EXPECT_TRUE(resumed);
    EXPECT_GE(app_.count(PHONE_MSG_CALL_ESTABLISHED), 1);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->lparam, 0);
}

}  // namespace
