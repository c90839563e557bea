// The call centre on the application host with the real sipua program and sipp as the account's
// registrar and call-centre server, in the test's network namespace: the hoteling NOTIFYs reach
// the controller (no guest, then the guest that logged on), the ACD log-on that waited for the
// hoteling report goes out as a SetAgentState document in the as-feature-event exchange, the
// queue-status NOTIFY of the subscription the controller asks for lights the threshold lamp, and
// in a call to a second sipp an emergency escalation goes as an INFO with the
// "X-BroadWorks-Service-Control" header.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "CallCenterController.h"
#include "CallCenterInterface.h"
#include "account_fixture.h"
#include "glowctl.h"
#include "knobstore.h"
#include "orvmsghandler.h"
#include "support/env.h"
#include "support/sipp.h"
#include "support/sipua_peer.h"
#include "support/wait.h"

namespace account_test {
namespace {

using std::chrono::milliseconds;
namespace sip_peer = support::sip_peer;

constexpr milliseconds kWait(20000);
constexpr MSGID kAcdSyncStatus = 0x9E8;

std::mutex g_mutex;
std::vector<support::QueueMessage> g_notices;

int record_notice(ORV_MsgQueueHelper::msgObject& msg) {
    support::QueueMessage notice{msg.message, msg.wParam, msg.lParam, {}};
    if (msg.GetExtraSize() > 0)
        notice.extra.assign(static_cast<const char*>(msg.GetExtraData()), static_cast<size_t>(msg.GetExtraSize()));
    std::lock_guard<std::mutex> lock(g_mutex);
    g_notices.push_back(notice);
    return 1;
}

// Stands in for the call logic, which tells the SIP program that the phone application is up.
int answer_work_status(ORV_MsgQueueHelper::msgObject& msg) {
    msg.ReplyMessage(1);
    return 1;
}

class CallCenterPeerTest : public AccountManagerTest {
protected:
    void SetUp() override {
        AccountManagerTest::SetUp();
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_notices.clear();
        }
        ledlampx_reset();
        OrvMsgHandler_RegisterMsgHandle(PHONE_MSG_GETWORKSTATUS, PHONE_MSG_GETWORKSTATUS, answer_work_status);
        OrvMsgHandler_RegisterMsgHandle(0x9E7, 0x9F3, record_notice);
    }
    void TearDown() override {
        OrvMsgHandler_UnregisterMsgHandle(0x9E7, 0x9F3, record_notice);
        OrvMsgHandler_UnregisterMsgHandle(PHONE_MSG_GETWORKSTATUS, PHONE_MSG_GETWORKSTATUS, answer_work_status);
        configParser_SetConfigInt("BSFTActive", 0);
        on_main([] {
            CallCenterController* controller = CallCenterController::GetInstance();
            controller->MyFinal();
            controller->MyInit();
        });
        AccountManagerTest::TearDown();
    }

    // The first notification of the id whose lParam is `lparam`, waiting for it.
    std::optional<support::QueueMessage> notice(MSGID id, LPARAM lparam) {
        std::optional<support::QueueMessage> found;
        support::wait_until(
            [&] {
                std::lock_guard<std::mutex> lock(g_mutex);
                for (const support::QueueMessage& n : g_notices)
                    if (n.id == id && n.lparam == lparam) {
                        found = n;
                        return true;
                    }
                return false;
            },
            kWait);
        return found;
    }
};

TEST_F(CallCenterPeerTest, HotelingACDAndTheQueueStatusGoThroughTheSIPProgram) {
    SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
    SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
    support::SippServer::Options options = sip_peer::sipp_registrar("uas_call_center_agent.xml");
    options.calls = 4;  // the registration and the three subscriptions
    options.timeout = std::chrono::seconds(60);
    support::SippServer server(root_, options);
    sip_peer::Account agent = sip_peer::account_at(server.port(), "unused");
    agent.expires = 3600;
    agent.sections = sip_peer::kPcmuSection;
    agent.account_lines =
        "SIPServerType=2\nEnableACD=1\nEnableHoteling=1\nEnableQueueStatus=1\nEnableQueueStatusLight=1\n";
    sip_peer::SipuaProgram program(root_, {agent});
    configParser_SetConfigInt("BSFTActive", 1);
    configParser_SetConfigInt("BroadsoftFeatureKeySync", 1);  // the SIP program subscribes as-feature-event
    auto diagnostics = [&] { return "sipp:\n" + server.log() + server.messages() + "\nsipua:\n" + program.output(); };

    initialize();
    on_main([] {
        CallCenterController* controller = CallCenterController::GetInstance();
        controller->MyFinal();
        controller->MyInit();
    });
    program.start();
    ASSERT_TRUE(support::wait_until([&] { return state(0) == LS_SYSTEM_DEFAULT_ACCOUNT; }, kWait)) << diagnostics();
    EXPECT_EQ(on_main([] { return ACD_GetAccountId(); }), 0);
    EXPECT_EQ(on_main([] { return Get_ACDType(); }), ACD_TYPE_BROADSOFT);
    EXPECT_EQ(on_main([] { return Hoteling_GetAccountId(); }), 0);

    // The hoteling subscription's first NOTIFY: no guest.
    ASSERT_TRUE(support::wait_until([&] { return on_main([] { return CallCenter_GetHotelingStatus(); }) == 0; }, kWait))
        << diagnostics();

    // The guest logs on; the ACD log-on waits for the server's hoteling report.
    ACDLogin login{"2001", "guest pass", false, false};
    ASSERT_TRUE(on_main([&] { return CallCenter_Login(login); }));
    const auto guest = notice(HOTELING_STATUS_CHANGED, 1);
    ASSERT_TRUE(guest) << diagnostics();
    EXPECT_EQ(guest->extra, std::string("2001@") + sip_peer::kLocalAddress);
    std::string name;
    on_main([&] { Hoteling_GetDisplayName(name); });
    EXPECT_EQ(name, guest->extra);

    // The agent's log-on reached the server in the feature-key exchange.
    ASSERT_TRUE(support::wait_until(
        [&] {
            return server.log().find("agent: <requestedAgentState>loggedOn</requestedAgentState>") != std::string::npos;
        },
        kWait))
        << diagnostics();
    // The document on the wire, element by element: names, namespace and order of ECMA-323 ed. 3.
    const std::string wire = server.messages();
    const size_t start = wire.find("<SetAgentState");
    const size_t end = wire.find("</SetAgentState>");
    ASSERT_TRUE(start != std::string::npos && end != std::string::npos && start < end) << wire;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(wire.substr(start, end - start + 16).c_str())) << wire;
    const pugi::xml_node root = doc.document_element();
    EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.ecma-international.org/standards/ecma-323/csta/ed3");
    std::vector<std::string> children;
    for (const pugi::xml_node& child : root.children()) children.push_back(child.name());
    EXPECT_EQ(children, (std::vector<std::string>{"device", "requestedAgentState", "agentID", "password"}));
    EXPECT_STREQ(root.child("requestedAgentState").text().get(), "loggedOn");

    // The server reports the agent available (as the feature synchronisation does): the controller
    // subscribes to the queue status, whose NOTIFY lights the threshold lamp.
    deliver(kAcdSyncStatus, 0, 1, std::string(1, '\0'));
    const auto queue = notice(ACD_QUEUE_STATUS_CHANGED, 2);
    ASSERT_TRUE(queue) << diagnostics();
    EXPECT_EQ(queue->wparam, 0u);
    EXPECT_EQ(on_main([] { return ACD_GetQueueStatus()->m_strUserId; }), "sales@pbx");
    EXPECT_TRUE(ledlampx_is_on(35));
    EXPECT_FALSE(ledlampx_is_on(34));

    // In a call, an emergency escalation goes as an INFO with the service header.
    support::SippServer::Options far_end;
    far_end.scenario = std::string(PHONE_PEER_SCENARIOS) + "/uas_call_service_info.xml";
    far_end.address = sip_peer::kLocalAddress;
    support::SippServer callee(root_, far_end);
    constexpr int kCall = 77;
    ASSERT_TRUE(program.post(0, SIP_MSG_CALL_INVITE, kCall, 0,
                             std::string("sip:bob@") + sip_peer::kLocalAddress + ":" + std::to_string(callee.port())));
    ASSERT_TRUE(support::wait_until([&] { return callee.messages().find("ACK sip:") != std::string::npos; }, kWait))
        << callee.messages() << diagnostics();
    EXPECT_EQ(on_main([] { return CallCenter_EmergencyEscalation("2001", kCall); }), 1);
    const std::string service = std::string("service: sip:emergency-escalation@") + sip_peer::kLocalAddress +
                                ";supervisor=2001";
    EXPECT_TRUE(support::wait_until([&] { return callee.log().find(service) != std::string::npos; }, kWait))
        << callee.log() << callee.messages();
    program.post(0, SIP_MSG_CALL_HANGUP, kCall, 0);
    EXPECT_TRUE(callee.wait(kWait)) << callee.messages();

    EXPECT_TRUE(server.wait(kWait)) << diagnostics();
    const support::SippResult result = server.stop();
    EXPECT_NE(result.log.find("subscribed: x-broadworks-hoteling"), std::string::npos) << result.log;
    EXPECT_NE(result.log.find("subscribed: x-broadworks-call-center-status"), std::string::npos) << result.log;
    EXPECT_NE(result.log.find("log-on: <guestAddress>2001@"), std::string::npos) << result.log;
}

}  // namespace
}  // namespace account_test
