// Do-not-disturb and forwarding in the phone of the call scenarios (kamailio, sipua and guiapp):
// the idle screen's DND key and the settings' change announcements reach the managers inside the
// running guiapp, and their codes leave through the real SIP program as calls a sipp far end gets.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "CallScenario.h"
#include "knobstore.h"
#include "orv_msg.h"
#include "support/env.h"
#include "support/sipp.h"
#include "support/wait.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

using std::chrono::milliseconds;

constexpr WPARAM kAreaForward = 1;
constexpr WPARAM kAreaDnd = 30;

class DndPeerTest : public ::testing::Test {
protected:
    void SetUp() override { SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed"); }
};

// The request line of the first INVITE the far end got; empty without one.
std::string invite_line(const support::SippResult& result) {
    for (const auto& message : call_peer::read_trace(result.messages))
        if (message.received && message.first_line.rfind("INVITE ", 0) == 0) return message.first_line;
    return "";
}

TEST_F(DndPeerTest, TheKeyAndTheSettingsSwitchDndAndItsCodesReachTheServer) {
    call_peer::CallPhone::Options options = call_peer::settings({{"DndOnCode", "*78"}, {"DndOffCode", "*79"}});
    // Soft key 1 of the idle screen is the DND key.
    options.files = {{"/config/data/programkey.xml", "<programkey><item type=\"5\"><itemdata/></item></programkey>"}};
    call_peer::CallPhone phone(options);
    // The account's first registration sends no code (the handler of 0x849 is in place).
    ASSERT_TRUE(support::wait_until(
        [&] { return phone.guiapp_output().find("Skip DND code sending on init. LineId[0]") != std::string::npos; },
        milliseconds(10000)))
        << phone.diagnostics();

    // The key: DND on, stored, and its on code to the server.
    {
        auto far_end = phone.far_end("uas_cancel.xml", call_peer::kOtherAddress);
        EXPECT_NE(phone.control("idlekey 0x01000030").find("result 1"), std::string::npos);
        ASSERT_TRUE(far_end->wait(milliseconds(30000))) << far_end->messages() << phone.diagnostics();
        const support::SippResult result = far_end->stop();
        EXPECT_EQ(invite_line(result).rfind(std::string("INVITE sip:*78@") + call_peer::kProxyAddress, 0), 0u)
            << result.messages;
        EXPECT_EQ(configParser_GetConfigInt("DndStatus"), 1);
    }
    // The settings switch it off and announce it (the handler of 0x10007): the off code.
    {
        auto far_end = phone.far_end("uas_cancel.xml", call_peer::kOtherAddress);
        configParser_SetConfigInt("DndStatus", 0);
        msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, kAreaDnd, 0);
        ASSERT_TRUE(far_end->wait(milliseconds(30000))) << far_end->messages() << phone.diagnostics();
        const support::SippResult result = far_end->stop();
        EXPECT_EQ(invite_line(result).rfind(std::string("INVITE sip:*79@") + call_peer::kProxyAddress, 0), 0u)
            << result.messages;
    }
    EXPECT_NE(phone.guiapp_output().find("TalkLogic: Send Code:sip:*78@127.0.1.1"), std::string::npos);
    EXPECT_NE(phone.guiapp_output().find("TalkLogic: Send Code:sip:*79@127.0.1.1"), std::string::npos);
}

TEST_F(DndPeerTest, SwitchingAlwaysForwardingOnSendsItsCodeWithTheTarget) {
    call_peer::CallPhone phone(call_peer::settings({{"AlwaysForwardOnCode", "*72"}}));
    auto far_end = phone.far_end("uas_cancel.xml", call_peer::kOtherAddress);
    // As the settings page stores and announces always-forwarding.
    configParser_SetConfigString("AlwaysForwardTarget", "1299");
    configParser_SetConfigInt("AlwaysForwardSwitch", 1);
    msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, kAreaForward, 0);
    ASSERT_TRUE(far_end->wait(milliseconds(30000))) << far_end->messages() << phone.diagnostics();
    const support::SippResult result = far_end->stop();
    EXPECT_EQ(invite_line(result).rfind(std::string("INVITE sip:*721299@") + call_peer::kProxyAddress, 0), 0u)
        << result.messages;
    EXPECT_NE(phone.guiapp_output().find("Skip FWD code sending on init. LineId[0]"), std::string::npos);
}

}  // namespace
