// Hoteling, call-centre status, call park and the ACD agent of an account against sipp servers
// on loopback: the challenge answered with the digest of nonce and password, the status reports
// to the phone application, the re-subscription after 481 and the agent's availability NOTIFYs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "orv_msg.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "support/env.h"
#include "support/files.h"
#include "support/phone_root.h"
#include "support/queue_stub.h"
#include "support/sipp.h"
#include "support/sipua_fakes.h"
#include "support/stack_harness.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/sub/sipua_acd_api.h"
#include "ua/sub/sipua_hoteling_api.h"
#include "ua/sub/sipua_notify_api.h"
#include "ua/sub/sipua_sub_api.h"

#include "sub_peer_policies.h"

namespace {

using std::chrono::milliseconds;

// Two texts in fixed 100-byte fields.
std::string two_fields(const std::string& first, const std::string& second) {
    // Starts as 200 NUL bytes and overwrites equal lengths, so the size stays 200: "2001" fills
    // bytes 0 to 3, "guest pass" bytes 100 to 109, and the rest stays NUL. Each text must be at
    // most 99 characters to keep its terminator; a longer second text would make the record grow.
    std::string record(200, '\0');
    record.replace(0, first.size(), first);
    record.replace(100, second.size(), second);
    return record;
}

class HotelingAcdSippTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        support::reset_sipua_fakes();
        // The harness's worker has no queue of its own for thread timers.
        sipua_disp_hooks()->set_timer = [](uintptr_t, int) { return 1; };
        sipua_disp_hooks()->kill_timer = [](uintptr_t) { return 1; };
        phone_ = std::make_unique<support::QueueStub>(root_, "app_ziRazod");
        harness_ = std::make_unique<support::StackHarness>();
        ASSERT_GT(harness_->port(), 0);
        subpeer::route_subscription_events(*harness_);
    }

    // phone_ is not reset here; the fixture's destructor releases it later, so the queue outlives
    // the harness that posts to it.
    void TearDown() override {
        harness_.reset();
        sipua_disp_reset_hooks();
    }

    // Starts sipp first, because its port is known only then, and afterwards points the account at
    // it. Call it before any request that should reach the server; a second call would redirect
    // the account to the newer one.
    std::unique_ptr<support::SippServer> server(const char* scenario, int calls = 1) {
        support::SippServer::Options options;
        options.scenario = std::string(SUB_SIPP_SCENARIOS) + "/" + scenario;
        options.calls = calls;
        options.timeout = std::chrono::seconds(60);
        auto made = std::make_unique<support::SippServer>(root_, options);
        // The account's current server is sipp.
        const int port = made->port();
        harness_->run_on_worker([port] {
            LineContext* line = ecore_context_get()->line_context;
            line->line_id = 1;
            line->active = 1;
            line->server_type = 2;
            line->subscribe_acd_expire = 1800;
            std::strcpy(line->user_name, "phone");
            std::strcpy(line->display_name, "Phone");
            std::strcpy(line->server_host, "127.0.0.1");
            line->server_port = static_cast<uint16_t>(port);
            // Entry 0 repeats the host and port of server_host and server_port, and server_index
            // selects that entry, so every place that names the current server agrees.
            std::strcpy(line->registrars[0].host, "127.0.0.1");
            line->registrars[0].port = port;
            line->server_index = 0;
        });
        return made;
    }

    // Runs the handler of a phone request on the worker, with the extra data as the phone sends it.
    void request(int (*handler)(ORV_MsgQueueHelper::msgObject&), MSGID id, WPARAM wparam, LPARAM lparam,
                 const std::string& extra = "") {
        harness_->run_on_worker([&] {
            // An empty extra is handed over as a null pointer with size 0, which is how the
            // call-centre requests and the ACD logout are sent. The handler's return value is
            // dropped; tests judge a request by what reaches the phone queue and sipp's log.
            ORV_MsgQueueHelper::msgObject msg(id, wparam, lparam, extra.empty() ? nullptr : extra.data(), extra.size(),
                                              nullptr);
            handler(msg);
        });
    }

    // Matches the id and both parameters, so reports that differ only in lparam, such as the ACD
    // states 1, 2 and 0, are told apart. After 20 s without a match the result is empty, which the
    // callers assert on.
    std::optional<support::QueueMessage> reported(MSGID id, WPARAM wparam, LPARAM lparam) {
        return phone_->wait_for(id, support::with_params(wparam, lparam), milliseconds(20000));
    }

    // Waits for the scenario to end by itself before stopping it, so the exit code reflects a
    // complete run. The checks are EXPECTs, so the log is returned even after a failure and the
    // caller's own checks still run.
    static std::string finished(support::SippServer& server) {
        EXPECT_TRUE(server.wait(milliseconds(20000))) << server.log();
        const support::SippResult result = server.stop();
        EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages;
        return result.log;
    }

    support::PhoneRoot root_;
    std::unique_ptr<support::QueueStub> phone_;
    std::unique_ptr<support::StackHarness> harness_;
};

// Has openssl compute the digest, so the expected value doesn't depend on the code under test. The
// text travels in a file and needs no shell quoting. With -r the digest is printed first, so
// everything up to the first space is the result; a failing command gives "".
std::string md5_hex(const support::PhoneRoot& root, const std::string& text) {
    const std::string in = root.path("/tmp/md5.in");
    const std::string out = root.path("/tmp/md5.out");
    support::write_file(in, text);
    if (std::system(("openssl dgst -md5 -r '" + in + "' > '" + out + "'").c_str()) != 0) return "";
    const std::string printed = support::read_file(out).value_or("");
    return printed.substr(0, printed.find(' '));
}

TEST_F(HotelingAcdSippTest, HotelingGuestLogsOnAndAnswersTheChallenge) {
    SUPPORT_REQUIRE(std::system("command -v openssl >/dev/null 2>&1") == 0, "openssl is not installed");
    const auto sipp = server("uas_hoteling_challenge.xml");
    harness_->run_on_worker([] { sipua_hoteling_subscribe(); });
    // The first report shows that the subscription is up; only then is the guest's log-on
    // requested, so the two can't overtake each other.
    ASSERT_TRUE(reported(PHONE_MSG_HOTELING_STATUS_UPDATE, 0, 0)) << sipp->log();
    request(sipua_hoteling_on_action_msg, SIP_MSG_HOTELING_ACTION, 1, 0, two_fields("2001", "guest pass"));
    const auto guest = reported(PHONE_MSG_HOTELING_STATUS_UPDATE, 1, 0);
    ASSERT_TRUE(guest) << sipp->log();
    // The phone is told the guest address without a port, while the log-on body sent to the server
    // carries it, as the check on the log below shows.
    EXPECT_EQ(guest->extra, "2001@127.0.0.1");
    const std::string log = finished(*sipp);
    EXPECT_NE(log.find("subscribed: x-broadworks-hoteling"), std::string::npos) << log;
    EXPECT_NE(log.find("log-on: <guestAddress>2001@127.0.0.1:" + std::to_string(sipp->port()) + "</guestAddress>"),
              std::string::npos)
        << log;
    // The digest covers nonce, colon and password, with the space in the password kept. The nonce
    // here has to match the one in the scenario's challenge.
    EXPECT_NE(log.find("response: " + md5_hex(root_, "4f3a9c01d2:guest pass")), std::string::npos) << log;
}

TEST_F(HotelingAcdSippTest, CallCentreStatusReachesThePhoneAndIsEnded) {
    const auto sipp = server("uas_call_center.xml");
    request(sipua_callcenter_on_action_msg, SIP_MSG_CALL_CENTER_STATUS_ACTION, 0, 0);
    const auto status = phone_->wait_for(PHONE_MSG_CALL_CENTER_STATUS, milliseconds(20000));
    ASSERT_TRUE(status) << sipp->log();
    EXPECT_NE(status->extra.find("<agentStatus>Available</agentStatus>"), std::string::npos) << status->extra;
    // The same handler serves both directions: wparam 0 above started the subscription, and 1 ends
    // it with a SUBSCRIBE of expires 0.
    request(sipua_callcenter_on_action_msg, SIP_MSG_CALL_CENTER_STATUS_ACTION, 1, 0);
    const std::string log = finished(*sipp);
    EXPECT_NE(log.find("unsubscribe: expires 0"), std::string::npos) << log;
}

TEST_F(HotelingAcdSippTest, ACallParkRefreshAnswered481SubscribesAnew) {
    // The notifier accepts for 10 s and answers the refresh 481; the second run is the new one.
    const auto sipp = server("uas_refresh_481.xml", 2);
    harness_->run_on_worker([] { sipua_callpark_subscribe(); });
    bool again = false;
    // At most 400 rounds of 100 ms, about 40 s, which leaves room for the 10 s subscription to
    // reach its refresh and for the new SUBSCRIBE after the 481.
    for (int i = 0; i < 400 && !again; ++i) {
        const std::string messages = sipp->messages();
        size_t count = 0;
        // Searching on from at + 1 steps past the match just counted, so each occurrence counts
        // once.
        for (size_t at = messages.find("Event: x-broadworks-callpark"); at != std::string::npos;
             at = messages.find("Event: x-broadworks-callpark", at + 1))
            ++count;
        again = count >= 3;  // first SUBSCRIBE, its refresh, and the new one
        if (!again) std::this_thread::sleep_for(milliseconds(100));
    }
    const support::SippResult result = sipp->stop();
    EXPECT_TRUE(again) << result.messages;
    // The refresh stays in the first dialog, so its sequence number goes from 1 to 2.
    EXPECT_NE(result.log.find("refresh: cseq 2"), std::string::npos) << result.log;
}

TEST_F(HotelingAcdSippTest, TheAcdAgentLogsInReportsAndLogsOut) {
    const auto sipp = server("uas_acd_presence.xml");
    request(sipua_acd_on_action, SIP_MSG_ACD_ACTION, 7, 0, two_fields("agent", "agent pass"));
    // The 7 from the request comes back as wparam in each report. State 2 is awaited before the
    // logout is sent, so the logout always meets an agent whose login has gone through.
    ASSERT_TRUE(reported(PHONE_MSG_ACD_STATUS_UPDATE, 7, 1)) << sipp->log();
    ASSERT_TRUE(reported(PHONE_MSG_ACD_STATUS_UPDATE, 7, 2)) << sipp->log();
    request(sipua_acd_on_action, SIP_MSG_ACD_ACTION, 7, 3);
    ASSERT_TRUE(reported(PHONE_MSG_ACD_STATUS_UPDATE, 7, 0));
    const std::string log = finished(*sipp);
    const size_t open = log.find("phone basic: open");
    const size_t unknown = log.find("phone basic: unknown");
    const size_t unsubscribed = log.find("unsubscribe: expires 0");
    // All three positions are asserted first because npos is the largest size_t: a missing later
    // entry would otherwise satisfy the order checks below.
    ASSERT_NE(open, std::string::npos) << log;
    ASSERT_NE(unknown, std::string::npos) << log;
    ASSERT_NE(unsubscribed, std::string::npos) << log;
    EXPECT_LT(open, unknown);
    EXPECT_LT(unknown, unsubscribed);
    int state = -1;
    // Read on the worker, where the handlers run, and only after sipp has seen the unsubscribe.
    harness_->run_on_worker([&] { state = sipua_acd_agent_state(); });
    EXPECT_EQ(state, SIPUA_ACD_LOGOUT_CONFIRMED);
}

}  // namespace
