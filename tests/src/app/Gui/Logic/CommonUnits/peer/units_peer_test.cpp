// The common units end to end in the phone of the call scenarios (kamailio, sipua and guiapp):
// the call-waiting code call that reaches a sipp far end and that the phone ends by itself, and
// the server's feature events of a sipp notifier that reach do-not-disturb, with the phone's
// change request carried back in a refreshing SUBSCRIBE.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "CallScenario.h"
#include "FeatureSyncProcess.h"
#include "knobstore.h"
#include "orv_msg.h"
#include "support/env.h"
#include "support/sipp.h"
#include "support/wait.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

using std::chrono::milliseconds;

constexpr WPARAM kAreaCallWaiting = 11;
constexpr WPARAM kAreaFeatureSync = 37;

class UnitsPeerTest : public ::testing::Test {
protected:
    void SetUp() override { SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed"); }
};

// The first message of the trace whose first line begins with `start`; sent by sipp unless
// `received`.
const call_peer::TracedMessage* first(const std::vector<call_peer::TracedMessage>& trace, const std::string& start,
                                      bool received) {
    for (const auto& message : trace)
        if (message.received == received && message.first_line.rfind(start, 0) == 0) return &message;
    return nullptr;
}

TEST_F(UnitsPeerTest, TheCallWaitingCodeIsACallTheServerGetsAndThePhoneEnds) {
    const struct {
        const char* scenario;
        const char* progress;  // what the far end sent before the phone ended the call
        const char* ending;
        const char* timer;
    } cases[] = {
        {"uas_cancel.xml", "SIP/2.0 180", "CANCEL ", "Set Timer:1500, CallID:["},
        {"uas_call_answered.xml", "SIP/2.0 200", "BYE ", "Set Timer:10000, CallID:["},
    };
    call_peer::CallPhone phone(call_peer::settings({{"CallWaitingOnCode", "*72"}}));
    bool enabled = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        auto far_end = phone.far_end(c.scenario, call_peer::kOtherAddress);
        // As the settings page announces a change of call waiting: the code goes out.
        configParser_SetConfigInt("CallWaitingSwitch", enabled ? 1 : 0);
        configParser_SetConfigString("CallWaitingOffCode", enabled ? "" : "*72");
        enabled = !enabled;
        msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, kAreaCallWaiting, 0);
        ASSERT_TRUE(far_end->wait(milliseconds(30000))) << far_end->messages() << phone.diagnostics();
        const support::SippResult result = far_end->stop();
        EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages;
        const auto trace = call_peer::read_trace(result.messages);
        const auto* invite = first(trace, "INVITE ", true);
        ASSERT_NE(invite, nullptr) << result.messages;
        // The code at the account's server (which the SIP program completes with its port).
        EXPECT_EQ(invite->first_line.rfind(std::string("INVITE sip:*72@") + call_peer::kProxyAddress, 0), 0u)
            << invite->first_line;
        const auto* progress = first(trace, c.progress, false);
        const auto* ending = first(trace, c.ending, true);
        ASSERT_NE(progress, nullptr) << result.messages;
        ASSERT_NE(ending, nullptr) << result.messages;
        std::printf("%s: the phone ended the code call %.2f s after the far end's %s\n", c.scenario,
                    ending->at - progress->at, c.progress);
        EXPECT_NE(phone.guiapp_output().find(c.timer), std::string::npos) << phone.guiapp_output();
    }
    EXPECT_NE(phone.guiapp_output().find("TalkLogic: Send Code:sip:*72@127.0.1.1"), std::string::npos);
}

TEST_F(UnitsPeerTest, TheServersDoNotDisturbReachesThePhoneAndThePhonesChangeTheServer) {
    call_peer::CallPhone::Options options;
    options.files = {{"/config/user/fwdx_forward.ini", "[DND]\nActive=1\n"}};
    call_peer::CallPhone phone(options);
    auto notifier = phone.far_end("uas_feature_dnd_notifier.xml", call_peer::kOtherAddress);
    // Switched on now that the notifier listens: the SIP program subscribes for the account.
    configParser_SetConfigInt("BroadsoftFeatureKeySync", 1);
    msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, kAreaFeatureSync, 0);

    ASSERT_TRUE(support::wait_until([&] { return !phone.journal("divertquiet", "dnd_SyncDNDData").empty(); },
                                    milliseconds(15000)))
        << notifier->messages() << phone.diagnostics();
    const auto synced = phone.journal("divertquiet", "dnd_SyncDNDData");
    ASSERT_EQ(synced.size(), 1u);
    EXPECT_EQ(synced[0].field("account"), "0");
    EXPECT_EQ(synced[0].field("on"), "1");
    EXPECT_NE(phone.guiapp_output().find("[CFeatureSyncManager] On SIP Message [xa0022] wParam[0] lParam[1]"),
              std::string::npos);

    // The phone's request document, as the feature synchronisation builds it, to the account's worker.
    NS_CU::CSyncDndProcess dnd;
    const std::string request = dnd.GetXmlSyncData(0);
    HTHREAD worker = msgGetThreadByName("app_sipClient0");
    ASSERT_NE(worker, 0u);
    ASSERT_EQ(msgPostMsgToThreadEx(worker, SIP_MSG_FEATURE_KEY_SYNC, 0, static_cast<LPARAM>(request.size()),
                                   static_cast<int>(request.size()), request.data()),
              1);
    ASSERT_TRUE(notifier->wait(milliseconds(15000))) << notifier->messages() << phone.diagnostics();
    const support::SippResult result = notifier->stop();
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.messages;
    EXPECT_NE(result.log.find("subscribed: as-feature-event"), std::string::npos) << result.log;
    const auto refreshes = call_peer::traced(result.messages, "SUBSCRIBE ");
    ASSERT_EQ(refreshes.size(), 2u) << result.messages;
    EXPECT_EQ(refreshes[1].body(), request);
    EXPECT_EQ(request.find('\n'), std::string::npos);
    EXPECT_EQ(refreshes[1].header("Content-Type"), "application/x-as-feature-event+xml");
}

}  // namespace
