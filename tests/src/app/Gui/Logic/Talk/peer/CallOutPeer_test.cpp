// The call logic placing calls that the real sipua program sends: a number on the registered
// account reaches the account's server (sipp as registrar and called party on eth0's address),
// and dialled addresses go through the direct-IP account to sipp listening on 127.0.0.2 at the
// address's port; the request-URIs are read off the wire, the direct-IP worker's target off its
// log.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "AccountManager.h"
#include "DriverFixture.h"
#include "support/env.h"
#include "support/sipp.h"
#include "support/sipua_peer.h"
#include "support/wait.h"

namespace talk_test {
namespace {

namespace sip_peer = support::sip_peer;
using std::chrono::milliseconds;

constexpr int kServerAccount = 0;
constexpr int kDirectIP = 1;
constexpr char kDirectHost[] = "127.0.0.2";

class CallOutPeerTest : public DriverTest {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        DriverTest::SetUp();
        driver_.reset();  // its account-worker stand-ins go: the program's workers take the names
        set("EnableDirectIPCall", 1);
        support::SippServer::Options server = sip_peer::sipp_registrar("uas_server_register_busy.xml");
        server.calls = 2;  // the registration and a call
        server_ = std::make_unique<support::SippServer>(root_, server);
        sip_peer::Account account = sip_peer::account_at(server_->port(), "unused");
        account.index = kServerAccount;
        account.expires = 3600;
        account.listen_port = 5066;  // off 5060, which the direct-IP targets use
        account.sections = sip_peer::kPcmuSection;
        sip_peer::Account direct;
        direct.index = kDirectIP;
        direct.registrar = "0.0.0.0";  // some server, or the program starts no worker for it
        direct.listen_port = 5068;
        direct.account_lines = "directip=1\n";
        direct.sections = sip_peer::kPcmuSection;
        program_ = std::make_unique<sip_peer::SipuaProgram>(root_, std::vector<sip_peer::Account>{account, direct});
        support::TalkDriver::Options options;
        options.account_workers = 0;
        options.sip_server = false;
        driver_ = std::make_unique<support::TalkDriver>(root_, options);
        talkx_set_routine_maker(MakeTestRoutine);
        program_->start();
        // The account list on the main thread, taking the program's line-state broadcasts.
        driver().run([] { CAccountManager::GetInstance()->InitializeObject(); });
        // Registered, and so the phone's default account.
        ASSERT_TRUE(support::wait_until([&] { return state(kServerAccount) == LS_SYSTEM_DEFAULT_ACCOUNT; },
                                        milliseconds(20000)))
            << diagnostics();
        // The direct-IP account's worker comes after.
        ASSERT_TRUE(support::wait_until(
            [&] { return program_->output().find("** SIPUA Account Loaded END **") != std::string::npos; },
            milliseconds(10000)))
            << diagnostics();
    }
    void TearDown() override {
        driver_.reset();
        program_.reset();
        server_.reset();
        DriverTest::TearDown();
    }

    int state(int id) {
        return driver().run([id] {
            CAccount* account = CAccountManager::GetInstance()->GetAccountByAccountId(id);
            return account != nullptr ? static_cast<int>(account->GetAccountState()) : -1;
        });
    }
    bool call(const std::string& number, int account) {
        return driver().run([&] { return manager()->EnterCallOut(number, "", account, false, nullptr); });
    }
    // The INVITE with this request line reached the sipp, within 10 s.
    static bool received(const support::SippServer& sipp, const std::string& request_line) {
        return support::wait_until(
            [&] { return sipp.messages().find("\n" + request_line + "\r\n") != std::string::npos; },
            milliseconds(10000));
    }
    std::string diagnostics() const {
        std::string logic;
        for (const std::string& line : log_lines()) logic += line;
        return "server:\n" + server_->messages() + "\ncall logic:\n" + logic + "\nsipua:\n" +
               (program_ ? program_->output() : "");
    }
    // The direct-IP worker took the target and the sipp at its address and port got the INVITE,
    // its request-URI without the user part that repeats the host, with the port.
    void expect_direct_call(const support::SippServer& peer, const std::string& target) {
        EXPECT_TRUE(support::wait_until(
            [&] { return program_->output().find("[001] cbi <" + target + "> with ") != std::string::npos; },
            milliseconds(10000)))
            << diagnostics();
        const std::string request_line = "INVITE sip:" + target.substr(target.find('@') + 1) + " SIP/2.0";
        EXPECT_TRUE(received(peer, request_line)) << peer.messages() << diagnostics();
    }
    // sipp answering 486 on the direct-IP host at the port.
    std::unique_ptr<support::SippServer> direct_peer(int port) {
        support::SippServer::Options options;
        options.scenario = std::string(PHONE_PEER_SCENARIOS) + "/uas_call_queued_busy.xml";
        options.address = kDirectHost;
        options.port = port;
        return std::make_unique<support::SippServer>(root_, options);
    }

    std::unique_ptr<support::SippServer> server_;
    std::unique_ptr<sip_peer::SipuaProgram> program_;
};

TEST_F(CallOutPeerTest, ANumberOnTheRegisteredAccountGoesToItsServer) {
    ASSERT_TRUE(call("1234", kServerAccount));
    // The account's server port joins the target.
    EXPECT_TRUE(received(*server_, std::string("INVITE sip:1234@") + sip_peer::kLocalAddress + ":" +
                                       std::to_string(server_->port()) + " SIP/2.0"))
        << diagnostics();
    EXPECT_TRUE(server_->wait(milliseconds(10000))) << diagnostics();
}

TEST_F(CallOutPeerTest, ADialledAddressGoesThroughTheDirectIPAccountToPort5060) {
    auto peer = direct_peer(5060);
    ASSERT_TRUE(call("127*0*0*2", kServerAccount));
    expect_direct_call(*peer, "sip:127.0.0.2@127.0.0.2:5060");
    EXPECT_TRUE(peer->wait(milliseconds(10000))) << peer->messages();
    EXPECT_EQ(server_->messages().find("INVITE sip:"), std::string::npos) << "nothing for the account's server";
}

TEST_F(CallOutPeerTest, ADialledAddressWithAPortGoesToThatPort) {
    auto peer = direct_peer(5062);
    ASSERT_TRUE(call("127*0*0*2:5062", kServerAccount));
    expect_direct_call(*peer, "sip:127.0.0.2@127.0.0.2:5062");
    EXPECT_TRUE(peer->wait(milliseconds(10000))) << peer->messages();
}

}  // namespace
}  // namespace talk_test
