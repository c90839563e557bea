// The account library on the application host with the real sipua program and a registrar in
// the test's network namespace: the default account election over two registered accounts (one
// written through the configuration store, its password enciphered), a refused registration, the
// line-state query and the server in use, and a direct-IP account that the SIP program never
// reports.
#include <chrono>
#include <memory>
#include <string>

#include "account_fixture.h"
#include "knobstore.h"
#include "orvmsghandler.h"
#include "support/env.h"
#include "support/kamailio_registrar.h"
#include "support/ports.h"
#include "support/queue_stub.h"
#include "support/sipp.h"
#include "support/sipua_peer.h"
#include "support/wait.h"

namespace account_test {
namespace {

using std::chrono::milliseconds;
namespace sip_peer = support::sip_peer;

// A registration here passes through two real programs, so the limit is longer than the five
// seconds of the stubbed tests.
constexpr milliseconds kRegisterWait(20000);

// Stands in for the call logic, which tells the SIP program that the phone application is up.
int answer_work_status(ORV_MsgQueueHelper::msgObject& msg) {
    msg.ReplyMessage(1);
    return 1;
}

class AccountPeerTest : public AccountManagerTest {
protected:
    // The base sets up the host first and the handler is added afterwards; TearDown goes the
    // opposite way.
    void SetUp() override {
        AccountManagerTest::SetUp();
        OrvMsgHandler_RegisterMsgHandle(PHONE_MSG_GETWORKSTATUS, PHONE_MSG_GETWORKSTATUS, answer_work_status);
    }
    void TearDown() override {
        OrvMsgHandler_UnregisterMsgHandle(PHONE_MSG_GETWORKSTATUS, PHONE_MSG_GETWORKSTATUS, answer_work_status);
        AccountManagerTest::TearDown();
    }

    // The this-> is needed because the parameter hides the method of the same name. The state is
    // polled, as a registration finishes at no fixed time.
    bool wait_state(int id, int state) {
        return support::wait_until([&] { return this->state(id) == state; }, kRegisterWait);
    }
    // The account must be in the list, since the pointer is used without a check.
    std::string server_of(int id) {
        return on_main([id] { return manager()->GetAccountByAccountId(id)->GetServerName(); });
    }
};

TEST_F(AccountPeerTest, TheConfiguredDefaultWinsAndTheStoreWrittenAccountRegistersWithItsPassword) {
    SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
    SUPPORT_REQUIRE(support::KamailioRegistrar::available(), "kamailio is not installed");
    support::KamailioRegistrar::Options options;
    options.address = sip_peer::kLocalAddress;
    options.port = support::pick_free_port(sip_peer::kLocalAddress);  // the phone listens on 5060
    support::KamailioRegistrar registrar(root_, options);
    const support::SipTestAccount& credentials = registrar.account();

    // Account 0 may register first and hold the default for a while; with 1 configured the role
    // has to end there in either order.
    configure_default(1);
    sip_peer::Account first = sip_peer::account_at(registrar.port(), credentials.password);
    first.user = credentials.user;
    first.expires = 300;
    sip_peer::Account direct;
    direct.index = 2;
    direct.listen_port = 5064;
    direct.account_lines = "directip=1\n";
    // Account 1 is left out of this list, as the test writes it through the configuration store
    // below. The program is not started yet.
    sip_peer::SipuaProgram program(root_, {first, direct});

    // Account 1 as the settings pages write it.
    auto key = [](const char* base) { return configParser_GetAccountConfigName(base, 1); };
    ASSERT_EQ(configParser_SetConfigInt("EnLock", 1), 1);
    configParser_SetConfigInt(key("AccountEnable"), 1);
    configParser_SetConfigString(key("AccountUserName"), credentials.user);
    configParser_SetConfigString(key("AccountRegisterName"), credentials.user);
    configParser_SetConfigString(key("AccountPassword"), credentials.password);
    configParser_SetConfigString(key("AccountSIPServerHost"), sip_peer::kLocalAddress);
    configParser_SetConfigInt(key("AccountSIPServerPort"), registrar.port());
    configParser_SetConfigInt(key("AccountSIPListenPort"), 5062);
    // The file is searched for the plain password before anything registers; the later
    // registration then shows that the stored form can be turned back into it.
    EXPECT_EQ(root_.read("/config/user/voip/sipAccount1.cfg").find(credentials.password), std::string::npos)
        << "the password is stored enciphered";

    // Loading comes before the SIP program starts, so no report can have set the direct-IP
    // account's state.
    initialize();
    EXPECT_EQ(state(2), LS_REGISTERED) << "a direct-IP account's state comes from loading";
    program.start();
    auto diagnostics = [&] { return "kamailio:\n" + registrar.log() + "\nsipua:\n" + program.output(); };
    // Both waits look for final states: whichever account registers first, the election ends with
    // 5 for account 1 and 2 for account 0.
    ASSERT_TRUE(wait_state(1, LS_SYSTEM_DEFAULT_ACCOUNT)) << diagnostics();
    ASSERT_TRUE(wait_state(0, LS_REGISTERED)) << diagnostics();
    EXPECT_EQ(on_main([] { return manager()->GetDefaultAccountID(); }), 1);
    EXPECT_EQ(state(2), LS_REGISTERED);
    const std::string bindings = registrar.control("ul.dump");
    // Both accounts log on as the same user, so the port tells them apart: 5062 belongs to account
    // 1.
    EXPECT_NE(bindings.find("sip:alice@127.0.1.1:5062"), std::string::npos) << bindings;

    // Asked for its state, the worker broadcasts it and names the server in use.
    support::QueueStub observer(root_, "app_observer");
    // The planted name differs from the real server, so the check below needs a fresh report from
    // the worker to pass.
    on_main([] { manager()->GetAccountByAccountId(0)->SetServerName("stale.test"); });
    on_main([] { manager()->RefreshLineStateById(0); });
    EXPECT_TRUE(observer.wait_for(BROAD_MSG_LINE_STATE_CHANGE, support::with_params(0, LS_REGISTERED), kRegisterWait))
        << diagnostics();
    EXPECT_TRUE(support::wait_until([&] { return server_of(0) == sip_peer::kLocalAddress; }, kRegisterWait));
    EXPECT_TRUE(logged("Change Account[0] SIP Server to 127.0.1.1"));
    // The repeated report for account 0 must not disturb the election.
    EXPECT_EQ(state(0), LS_REGISTERED);
    EXPECT_EQ(state(1), LS_SYSTEM_DEFAULT_ACCOUNT);
}

TEST_F(AccountPeerTest, ARefusedRegistrationKeepsTheStatusAndTheReason) {
    SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
    SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
    // The scripted registrar answers with 403, and the status and reason have to travel through
    // the SIP program and its report into the account.
    support::SippServer registrar(root_, sip_peer::sipp_registrar("uas_register_403.xml"));
    sip_peer::SipuaProgram program(root_, {sip_peer::account_at(registrar.port(), "unused")});
    initialize();
    program.start();
    ASSERT_TRUE(wait_state(0, LS_REGISTER_FAIL)) << "sipp:\n" << registrar.log() << "\nsipua:\n" << program.output();
    EXPECT_EQ(on_main([] { return manager()->GetAccountByAccountId(0)->GetRegisterFailId(); }), 403);
    EXPECT_EQ(on_main([] { return manager()->GetAccountByAccountId(0)->GetRegisterFailInfo(); }), "Forbidden");
    EXPECT_TRUE(logged("Account Id: 0, Fail Id: 403, Fail Info: Forbidden"));
    // A failed account is not usable, so nothing is elected.
    EXPECT_EQ(on_main([] { return manager()->GetDefaultAccount(); }), nullptr);
}

}  // namespace
}  // namespace account_test
