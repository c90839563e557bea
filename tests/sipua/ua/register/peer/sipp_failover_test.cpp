// Server redundancy of one account against sipp registrars: a silent primary makes the account
// move to its second server, and once the primary answers the fail-back probe the account
// registers there again; a REGISTER redirected with 302 registers at the Contact; a server name
// resolved by dnsmasq keeps the SRV target that answered.
#include <gtest/gtest.h>

#include <memory>

#include "reg_peer.h"
#include "support/dnsmasq_server.h"
#include "support/env.h"
#include "support/sipp.h"
#include "support/wait.h"

namespace reg_peer {
namespace {

constexpr MSGID kChangeToBackupServer = 0xA002C;

class SippFailover : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
    }

    static std::string server_section(int number, int port) {
        return "[sipserver" + std::to_string(number) + "]\nserver=" + std::string(kLocalAddress) +
               "\nport=" + std::to_string(port) + "\nexpires=30\n";
    }
    static bool logged(const support::SippServer& sipp, const std::string& text, milliseconds timeout) {
        return support::wait_until([&] { return sipp.log().find(text) != std::string::npos; }, timeout);
    }

    support::PhoneRoot root_;
};

TEST_F(SippFailover, ASilentPrimaryFailsOverAndTheAnsweredProbeBringsTheAccountBack) {
    support::SippServer::Options first = sipp_registrar("uas_register_silent_first.xml");
    first.calls = 3;  // the timed-out REGISTER, the probe, the registration after the fail-back
    first.timeout = std::chrono::seconds(80);
    support::SippServer primary(root_, first);
    support::SippServer::Options second_options = sipp_registrar("uas_register_grant_all.xml");
    second_options.timeout = std::chrono::seconds(80);
    support::SippServer backup(root_, second_options);
    Account account = account_at(primary.port(), "unused");
    account.account_lines = "RedundancyType=1\nFallbackTimeout=10\nRegFailRetryInterval=1\n";
    account.sections = "[advanced]\ndefault_t1=0.25\n" + server_section(2, backup.port());
    Phone phone(root_, {account});
    phone.start();
    const auto diagnostics = [&] {
        return "primary:\n" + primary.log() + "\nbackup:\n" + backup.log() + "\nsipua:\n" + phone.output();
    };

    // The primary never answers (the stack gives up on its only address after RetryCounts
    // retransmissions); the account rotates to the second server.
    ASSERT_TRUE(phone.wait_line_state(0, kRegisterFail, milliseconds(25000))) << diagnostics();
    ASSERT_TRUE(phone.wait_line_state(0, kRegistered, milliseconds(10000))) << diagnostics();
    EXPECT_TRUE(logged(backup, "call 1: expires 30", milliseconds(1000))) << diagnostics();
    const auto moved = phone.messages(kChangeToBackupServer);
    ASSERT_EQ(moved.size(), 1u) << diagnostics();
    EXPECT_EQ(moved[0].wparam, 0u);
    EXPECT_EQ(moved[0].extra, std::string(kLocalAddress) + '\0');

    // FallbackTimeout later the probe reaches the primary, which answers: the account leaves the
    // backup (its binding removed) and registers with the primary again.
    EXPECT_TRUE(logged(primary, "call 2: expires 30", milliseconds(15000))) << diagnostics();
    EXPECT_TRUE(logged(backup, "call 1: expires 0", milliseconds(10000))) << diagnostics();
    EXPECT_TRUE(logged(primary, "call 3: expires 30", milliseconds(10000))) << diagnostics();
    EXPECT_TRUE(support::wait_until(
        [&] {
            const auto states = phone.line_states(0);
            return !states.empty() && states.back() == kRegistered &&
                   std::count(states.begin(), states.end(), kRegistered) == 2;
        },
        milliseconds(10000)))
        << diagnostics();
    const std::string output = phone.output();
    EXPECT_NE(output.find("[000] change sip server to 127.0.1.1"), std::string::npos) << output;
    EXPECT_NE(output.find("[000] CN_REG_TEST msg send succ"), std::string::npos) << output;
    EXPECT_NE(output.find("[000] change to primary server"), std::string::npos) << output;
    EXPECT_EQ(phone.messages(kChangeToBackupServer).size(), 1u);
}

TEST_F(SippFailover, ARedirectedRegisterRegistersAtTheContact) {
    support::SippServer target(root_, sipp_registrar("uas_register_grant.xml"));
    support::SippServer::Options redirect = sipp_registrar("uas_register_redirect.xml");
    redirect.globals = {{"target", std::string(kLocalAddress) + ":" + std::to_string(target.port())}};
    support::SippServer registrar(root_, redirect);
    Phone phone(root_, {account_at(registrar.port(), "unused")});
    phone.start();
    const auto diagnostics = [&] {
        return "redirecting:\n" + registrar.log() + "\ntarget:\n" + target.messages() + "\nsipua:\n" + phone.output();
    };

    ASSERT_TRUE(phone.wait_line_state(0, kRegistered, milliseconds(10000))) << diagnostics();
    EXPECT_TRUE(logged(registrar, "call 1: redirected", milliseconds(1000))) << diagnostics();
    // The request-URI is the Contact's URI, without user.
    const std::string uri = "REGISTER sip:" + std::string(kLocalAddress) + ":" + std::to_string(target.port()) + " SIP/2.0";
    EXPECT_NE(target.messages().find(uri), std::string::npos) << diagnostics();
    EXPECT_EQ(phone.line_states(0), (std::vector<LPARAM>{kRegistering, kRegistered}));
}

// The server's SRV targets sip1 (priority 10) and sip2 (20): sip1 does not answer, the stack moves
// the REGISTER on to sip2, and sip2 stays the account's target for FailBackTimeOut (30, counted
// as 60 s), so the refresh goes there too although sip1 comes first.
TEST_F(SippFailover, TheSrvTargetThatAnsweredIsKeptForTheFailbackTime) {
    SUPPORT_REQUIRE(support::DnsmasqServer::available(), "dnsmasq (dnsmasq-base) is not installed");
    support::SippServer::Options first = sipp_registrar("uas_register_silent.xml");
    first.timeout = std::chrono::seconds(60);
    support::SippServer silent(root_, first);
    support::SippServer::Options second = sipp_registrar("uas_register_grant_all.xml");
    second.timeout = std::chrono::seconds(60);
    support::SippServer answering(root_, second);
    support::DnsmasqServer::Options zone;
    zone.address = kLocalAddress;
    zone.records = {
        "srv-host=_sip._udp.example.com,sip1.example.com," + std::to_string(silent.port()) + ",10,50",
        "srv-host=_sip._udp.example.com,sip2.example.com," + std::to_string(answering.port()) + ",20,50",
        "host-record=sip1.example.com," + std::string(kLocalAddress),
        "host-record=sip2.example.com," + std::string(kLocalAddress),
    };
    support::DnsmasqServer dns(root_, zone);
    Account account = account_at(0, "unused");
    account.registrar = "example.com";
    // The first lines continue the server's section.
    account.sections = "FailbackMode=3\nFailBackTimeOut=30\n[advanced]\ndefault_t1=0.25\n";
    Phone phone(root_, {account});
    phone.start();
    const auto diagnostics = [&] {
        return "sip1:\n" + silent.log() + "\nsip2:\n" + answering.log() + "\ndns:\n" + dns.log() + "\nsipua:\n" +
               phone.output();
    };
    ASSERT_TRUE(phone.wait_line_state(0, kRegistered, milliseconds(10000))) << diagnostics();
    EXPECT_NE(silent.log().find("register: cseq 1"), std::string::npos) << diagnostics();
    EXPECT_TRUE(support::wait_until(
        [&] {
            return phone.output().find("[000] enhance SecondaryServers priority:127.0.1.1 timeout:60 s") !=
                   std::string::npos;
        },
        milliseconds(5000)))
        << diagnostics();
    // The refresh (half of the 30 s period) goes to sip2 again.
    EXPECT_TRUE(support::wait_until(
        [&] {
            const std::string log = answering.log();
            const std::size_t first_grant = log.find("call 1: expires 30");
            return first_grant != std::string::npos && log.find("call 1: expires 30", first_grant + 1) != std::string::npos;
        },
        milliseconds(25000)))
        << diagnostics();
    EXPECT_EQ(silent.log().find("register: cseq 2"), std::string::npos) << diagnostics();
}

}  // namespace
}  // namespace reg_peer
