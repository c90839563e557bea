// A talking call parked by the talk routine against the XSI server of the tests (lighttpd on
// loopback): the extension the routine chose (the entered number, the account's register name) and
// the server call of the call's remote party reach the wire.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CallParkInterface.h"
#include "TalkRoutineFixture.h"
#include "boardctl_sim.h"
#include "support/wait.h"
#include "support/xsi_server.h"

namespace talk_test {
namespace {

using support::XsiServer;

constexpr char kUser[] = "/com.broadsoft.xsi-actions/v2.0/user/4001/";

class ParkXsiTest : public TalkRoutineTest {
protected:
    void SetUp() override {
        TalkRoutineTest::SetUp();
        driver().add_account(0, LS_REGISTERED, "AuthName=2001\n");  // the register name
        if (!XsiServer::available()) return;
        server_ = std::make_unique<XsiServer>(root_);
        const auto key = [](const char* name) { return configParser_GetAccountConfigName(name, 0); };
        set(key("AccountBroadsoftXSIHostAddr").c_str(), "127.0.0.1");
        set(key("AccountBroadsoftXSIPort").c_str(), std::to_string(server_->port()).c_str());
        set(key("AccountBroadsoftXSIServerType").c_str(), "http");
        set(key("AccountBroadsoftXSIUserID").c_str(), "4001");
        set(key("AccountBroadsoftXSIPassword").c_str(), "Xsi-test-secret-4");
        ASSERT_TRUE(boardx::state_set(boardx::key::kNetworkReady, "1"));
        driver().run([] { callPark_Init(); });
    }
    void TearDown() override {
        TalkRoutineTest::TearDown();
        server_.reset();
    }

    // The requests past the login once `count` have arrived: "<method> <path below the user>[?query]".
    std::vector<std::string> Wire(size_t count) {
        support::wait_until([&] { return server_->requests_after_login().size() >= count; }, std::chrono::seconds(10));
        std::vector<std::string> out;
        for (const XsiServer::Request& r : server_->requests_after_login()) {
            const std::string path = r.path.rfind(kUser, 0) == 0 ? r.path.substr(sizeof kUser - 1) : r.path;
            out.push_back(r.method + " " + path + (r.query.empty() ? "" : "?" + r.query));
        }
        server_->clear_requests();
        return out;
    }

    std::unique_ptr<XsiServer> server_;
};

TEST_F(ParkXsiTest, TheChosenExtensionAndTheRemotePartysCallReachTheServer) {
    SUPPORT_REQUIRE_XSI_SERVER();
    // Two calls on the server; the second is the one with the local call's remote party 300.
    server_->calls({{"c1", "sip:400@pbx", ""}, {"c2", "sip:300@pbx", ""}});
    CSingleSession* call = Call(7, [](CCallInfo& info) {
        info.m_tRemoteInfo.strNumber = "300";
        info.m_iMediaType = 0;
    });
    ASSERT_NE(call, nullptr);
    const std::vector<std::string> lookup = {"GET calls", "GET calls/c1", "GET calls/c2"};
    const auto parked = [&](const std::string& put) {
        std::vector<std::string> requests = lookup;
        requests.push_back(put);
        return requests;
    };

    // The number entered in park mode.
    EXPECT_TRUE(Act(call, 3).result);
    std::string entry = "71";
    EXPECT_TRUE(Act(call, 2, 0, &entry).result);
    EXPECT_TRUE(Act(call, 3).result);
    EXPECT_EQ(Wire(4), parked("PUT calls/c2/Park?address=71"));

    // The second park code, entering park mode and parking without a number: the account's
    // register name.
    Act(call, 42);
    Act(call, 42);
    EXPECT_EQ(Wire(4), parked("PUT calls/c2/Park?address=2001"));

    // Group park names no extension.
    Act(call, 43);
    EXPECT_EQ(Wire(4), parked("PUT calls/c2/GroupCallPark"));
}

}  // namespace
}  // namespace talk_test
