// The bridged line appearance against sipp bridged-line servers: the phone's "dialog;sla"
// subscription learns the line's held call from the server's NOTIFY, and the server's own
// subscription to the phone gets 202 and a dialog-info NOTIFY of the line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "support/env.h"
#include "support/phone_root.h"
#include "support/sipp.h"
#include "support/sipua_fakes.h"
#include "support/stack_harness.h"
#include "support/wait.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/sub/sipua_bla_api.h"
#include "ua/sub/sipua_notify_api.h"

#include "sub_peer_policies.h"

namespace {

using std::chrono::milliseconds;

// Runs the phone's stack on a worker thread against a real sipp process over the loopback address.
// Event policies on the harness pass subscription events to the phone's handlers, and the tests
// touch the line only through jobs run on the worker. SetUp leaves the registrar's port open,
// since it depends on the sipp instance, so each test has to set it before any traffic starts. One
// test lets the phone subscribe to the server; the other lets the server subscribe to the phone.
class BlaSippTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        support::reset_sipua_fakes();
        harness_ = std::make_unique<support::StackHarness>();
        ASSERT_GT(harness_->port(), 0);
        subpeer::route_subscription_events(*harness_);
        // The policies are in place before a test starts sipp, so its first SUBSCRIBE already
        // finds a handler.
        harness_->set_policy(ECORE_IN_SUBSCRIPTION_NEW, subpeer::locked(sipua_sub_on_incoming));
        harness_->set_policy(ECORE_NOTIFICATION_ANSWERED, subpeer::locked(sipua_notification_on_answered));
        // The line is edited on the worker because the handlers use the same context there. The
        // state table is set up last, once the line is complete.
        harness_->run_on_worker([] {
            LineContext* line = ecore_context_get()->line_context;
            line->line_id = 1;
            line->active = 1;
            line->share_line = 2;
            line->bla_subscribe_period = 300;
            std::strcpy(line->bla_number, "4001");
            std::strcpy(line->user_name, "phone");
            std::strcpy(line->server_host, "127.0.0.1");
            std::strcpy(line->registrars[0].host, "127.0.0.1");
            line->registrars[0].address_family = 2;
            sipua_bla_init();
        });
    }

    void TearDown() override { harness_.reset(); }

    // The line state of the worker's account and the kept retrieve texts.
    int line_state(std::string* replaces, std::string* target) {
        // The job writes to locals by reference, and they are read right after it, so this relies
        // on run_on_worker returning only when the job is done.
        int state = -1;
        harness_->run_on_worker([&] {
            unsigned char states[SIPUA_BLA_STATE_TABLE_SIZE];
            sipua_bla_copy_states(states);
            state = states[ecore_context_line_index()];
            // The buffers start empty and the result is ignored, because the line may not be held
            // yet while a test is polling.
            char call_id[256] = "";
            char identity[256] = "";
            sipua_bla_get_retrieve(call_id, sizeof call_id, identity, sizeof identity);
            *replaces = call_id;
            *target = identity;
        });
        return state;
    }

    support::PhoneRoot root_;
    std::unique_ptr<support::StackHarness> harness_;
};

TEST_F(BlaSippTest, TheLineServersNotifyOfAHeldCallKeepsItsRetrieveTexts) {
    support::SippServer::Options options;
    options.scenario = std::string(BLA_SIPP_SCENARIOS) + "/uas_bla_line_server.xml";
    options.timeout = std::chrono::seconds(30);
    // The server starts first, as its port is needed for the registrar entry that the subscription
    // is sent to.
    support::SippServer server(root_, options);
    int rc = -1;
    harness_->run_on_worker([&] {
        LineContext* line = ecore_context_get()->line_context;
        line->registrars[0].port = static_cast<uint16_t>(server.port());
        rc = sipua_bla_subscribe();
    });
    ASSERT_EQ(rc, 0);
    std::string replaces, target;
    // A result of 0 only means that the SUBSCRIBE was made; the state comes later with the NOTIFY.
    // Each poll refills both texts, so after success they belong to the poll that saw the held
    // state.
    EXPECT_TRUE(support::wait_until([&] { return line_state(&replaces, &target) == SIPUA_BLA_HELD; },
                                    milliseconds(15000)))
        << server.log();
    EXPECT_EQ(replaces, "held-1@127.0.0.1;to-tag=rt1;from-tag=lt1");
    EXPECT_EQ(target, "sip:carol@127.0.0.1");
    // The scenario gets time to finish before it is stopped. Waits of 15 and 10 seconds stay below
    // sipp's own limit of 30.
    EXPECT_TRUE(server.wait(milliseconds(10000)));
    const support::SippResult result = server.stop();
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages;
    EXPECT_NE(result.log.find("subscribed: dialog;sla"), std::string::npos) << result.log;
}

TEST_F(BlaSippTest, TheServersSubscriptionGets202AndTheLinesDocument) {
    support::SippOptions options;
    options.scenario = std::string(BLA_SIPP_SCENARIOS) + "/uac_bla_subscribe.xml";
    options.local_port = support::pick_free_port("127.0.0.1");  // the server's address and port
    // The port is chosen before sipp runs so that the line can name it as its server; the
    // SUBSCRIBE then comes from the registrar's own address and port.
    harness_->run_on_worker(
        [&] { ecore_context_get()->line_context->registrars[0].port = static_cast<uint16_t>(options.local_port); });
    options.remote_address = "127.0.0.1";
    options.remote_port = harness_->port();
    options.user = "phone";
    options.timeout = std::chrono::seconds(20);
    const support::SippResult result = support::run_sipp(root_, options);
    // The exit code carries the verdict of the scenario, and sipp's output is printed when it is
    // not 0.
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages << result.output;
    EXPECT_NE(result.messages.find("Event: dialog;sla"), std::string::npos) << result.messages;
}

}  // namespace
