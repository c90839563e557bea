// A network conference of a real account worker with sipp as the conference focus: the call to
// join is answered by a second sipp, the focus answers with its Contact marked isfocus, and the
// REFER moving the call in reaches the focus in the focus call's dialog and is accepted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "msg/util.h"
#include "orv_msg.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "support/env.h"
#include "support/phone_root.h"
#include "support/queue_stub.h"
#include "support/sipp.h"
#include "support/sipua_fakes.h"
#include "support/ua_fixture.h"
#include "support/wait.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/register/sipua_register_api.h"

namespace {

using std::chrono::seconds;

// Builds a conference out of two live calls: the phone first calls a party, then calls the focus,
// and a REFER asks the focus to take over the party's call. Each far end is a sipp process that
// follows a scenario and reports by its exit code whether the exchange matched. The party must be
// established before the conference is requested, and the focus address must be in the line
// context by then. The phone ends both calls itself.
constexpr int kAccount = 3;
constexpr int kParty = 7101;
constexpr int kFocus = 7102;

void configure(LineContext& line) {
    support::use_alice_with_pcmu(line);
    core_util_strncpy(line.registrars[0].host, "127.0.0.1", sizeof line.registrars[0].host - 1);
    core_util_strncpy(line.server_host, "127.0.0.1", sizeof line.server_host - 1);
    line.conf_type = 1;
}

// The worker and the servers share root_, which is declared first and therefore destroyed last.
// The sipp servers are locals of the test, so they are gone before TearDown stops the worker.
class ConferenceSippTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        support::reset_sipua_fakes();
        worker_ = std::make_unique<support::UaWorker>(kAccount, configure);
        ASSERT_GT(worker_->port(), 0);
        // The call rows and the answers of requests outside calls, as the worker's drain runs them.
        for (int type : {ECORE_CALL_PROCEEDING, ECORE_CALL_RINGING, ECORE_CALL_ANSWERED, ECORE_CALL_REQUESTFAILURE,
                         ECORE_CALL_SERVERFAILURE, ECORE_CALL_GLOBALFAILURE, ECORE_CALL_CLOSED, ECORE_CALL_RELEASED,
                         ECORE_MESSAGE_ANSWERED, ECORE_MESSAGE_REQUESTFAILURE, ECORE_MESSAGE_SERVERFAILURE,
                         ECORE_MESSAGE_GLOBALFAILURE})
            worker_->set_policy(type, [](ecore_event_t* event) {
                ecore_lock();
                if (sipua_event_handler_fn handler = sipua_disp_find_event_handler(event)) handler(event);
                ecore_unlock();
            });
    }
    void TearDown() override { worker_.reset(); }

    // The extra is handed over as a string with its length, so it can hold binary data with zero
    // bytes, which the conference message needs.
    void post(MSGID id, int call_id, LPARAM lparam, const std::string& extra = "") {
        worker_->run_on_worker([&] {
            ORV_MsgQueueHelper::msgObject msg =
                support::ua_message(id, call_id, lparam, extra.empty() ? nullptr : &extra);
            sipua_disp_find_app_handler(msg)(msg);
        });
    }
    std::unique_ptr<support::SippServer> sipp(const char* name) {
        support::SippServer::Options options;
        options.scenario = std::string(PHONE_PEER_SCENARIOS) + "/" + name;
        // Longer than any single 10 second wait of the test, so an exchange that hangs is reported
        // by the test's own check before sipp gives up.
        options.timeout = seconds(30);
        return std::make_unique<support::SippServer>(root_, options);
    }
    static void expect_clean(support::SippServer& server) {
        // Waits for the scenario to finish before stopping the server; stopping first could cut it
        // off and spoil the exit code.
        EXPECT_TRUE(server.wait(std::chrono::seconds(10)));
        const support::SippResult result = server.stop();
        EXPECT_EQ(result.exit_code, 0) << result.errors << result.output << result.messages;
    }

    support::PhoneRoot root_;
    support::QueueStub app_{root_, "app_ziRazod"};
    std::unique_ptr<support::UaWorker> worker_;
};

TEST_F(ConferenceSippTest, TheFocusIsReferredTheCallToJoin) {
    auto party = sipp("uas_call_183_200.xml");
    post(SIP_MSG_CALL_INVITE, kParty, 0, "sip:bob@127.0.0.1:" + std::to_string(party->port()));
    ASSERT_TRUE(app_.wait_for(PHONE_MSG_CALL_ESTABLISHED, seconds(10)));

    auto focus = sipp("uas_conference_focus.xml");
    const std::string conf_uri = "sip:conf@127.0.0.1:" + std::to_string(focus->port());
    // The focus picks its port when it starts, so the conference address can be set only now, and
    // on the worker's thread because the line context belongs to it.
    worker_->run_on_worker([&] {
        LineContext* line = sipua_reg_line_context_get();
        core_util_strncpy(line->conf_uri, conf_uri.c_str(), sizeof line->conf_uri - 1);
    });
    // The message carries twelve call ids, with -1 marking an unused place. Only the party is to
    // join, so the other eleven stay at -1.
    int32_t ids[12];
    for (int32_t& id : ids) id = -1;
    ids[0] = kParty;
    // The length is given explicitly because the ids contain zero bytes: 7101 is 0x1BBD, stored on
    // a little-endian machine as BD 1B 00 00, and a plain C string would end after two bytes. All
    // 48 bytes must arrive.
    post(SIP_MSG_CALL_CONFERENCE, kFocus, 0, std::string(reinterpret_cast<const char*>(ids), sizeof ids));
    // The REFER's 202 comes back as the answer of a request outside calls.
    EXPECT_TRUE(support::wait_until(
        [this] {
            const std::vector<int> events = worker_->harness().events();
            return std::find(events.begin(), events.end(), ECORE_MESSAGE_ANSWERED) != events.end();
        },
        std::chrono::seconds(10)));

    // Hanging up the focus call lets its scenario reach the end. Its result is handled here and
    // not by expect_clean because the log is needed as well.
    post(SIP_MSG_CALL_HANGUP, kFocus, 0);
    EXPECT_TRUE(focus->wait(std::chrono::seconds(10)));
    const support::SippResult result = focus->stop();
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output << result.messages;
    // Shows that the REFER asks the focus to send an INVITE that replaces the party's existing
    // call, not to place an unrelated new one.
    EXPECT_NE(result.log.find(";method=INVITE?Replaces="), std::string::npos) << result.log;
    post(SIP_MSG_CALL_HANGUP, kParty, 0);
    expect_clean(*party);
}

}  // namespace
