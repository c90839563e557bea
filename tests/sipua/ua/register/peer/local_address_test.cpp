// The phone's own address and MAC on the wire: the sipua program in its test namespace, whose
// "eth1" also holds an address (the interface reader ignores eth1), registers with the address of
// eth0 in its Via and Contact, and with eth0 down and a tunnel up, with the tunnel's address; the
// MAC of eth0 is in the User-Agent ($MAC) and in the Mac header.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "reg_peer.h"
#include "support/env.h"
#include "support/sipp.h"

namespace reg_peer {
namespace {

constexpr const char* kEth1Address = "127.0.2.1";
constexpr const char* kTunnelAddress = "127.0.3.1";
constexpr const char* kEth0Mac = "02:00:7f:00:01:01";  // netns-run's

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The value of a header of the first REGISTER in a sipp message trace; empty when absent.
std::string register_header(const std::string& messages, const std::string& name) {
    const size_t start = messages.find("\nREGISTER ");
    if (start == std::string::npos) return "";
    std::istringstream lines(messages.substr(start + 1));
    for (std::string line; std::getline(lines, line) && line != "" && line != "\r";) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
    }
    return "";
}

class LocalAddress : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        ASSERT_TRUE(run(std::string("ip addr add ") + kEth1Address + "/32 dev eth1"));
    }
    void TearDown() override {
        if (!support::in_test_namespace()) return;
        run(std::string("ip addr del ") + kEth1Address + "/32 dev eth1 2>/dev/null; ip link del tun0 2>/dev/null; "
            "ip link set eth0 up; true");
    }

    // Registers once with a sipp registrar on eth0's address; the first REGISTER's headers.
    void register_once() {
        support::SippServer registrar(root_, sipp_registrar("uas_register_grant.xml"));
        Account account = account_at(registrar.port(), "unused");
        account.account_lines = "RegisterMAC=1\n";
        account.sections = "[general]\nUserAgent=Deskphone $MAC\n";
        Phone phone(root_, {account});
        phone.start();
        ASSERT_TRUE(phone.wait_line_state(0, kRegistered, milliseconds(10000))) << registrar.log() << phone.output();
        const std::string messages = registrar.messages();
        via_ = register_header(messages, "Via");
        contact_ = register_header(messages, "Contact");
        user_agent_ = register_header(messages, "User-Agent");
        mac_ = register_header(messages, "Mac");
        ASSERT_FALSE(via_.empty()) << messages;
    }

    support::PhoneRoot root_;
    std::string via_, contact_, user_agent_, mac_;
};

TEST_F(LocalAddress, Eth0GivesTheAddressAndTheMacAndEth1IsIgnored) {
    register_once();
    EXPECT_NE(via_.find(std::string("SIP/2.0/UDP ") + kLocalAddress + ":"), std::string::npos) << via_;
    EXPECT_NE(contact_.find(std::string("@") + kLocalAddress), std::string::npos) << contact_;
    EXPECT_EQ((via_ + contact_).find(kEth1Address), std::string::npos) << via_ << " " << contact_;
    EXPECT_EQ(user_agent_, std::string("Deskphone ") + kEth0Mac);
    EXPECT_EQ(mac_, kEth0Mac);
}

TEST_F(LocalAddress, ATunnelDecidesWhenEth0IsDown) {
    ASSERT_TRUE(run(std::string("ip link set eth0 down && ip tuntap add dev tun0 mode tun && ip addr add ") +
                    kTunnelAddress + "/32 dev tun0 && ip link set tun0 up"));
    register_once();
    EXPECT_NE(via_.find(std::string("SIP/2.0/UDP ") + kTunnelAddress + ":"), std::string::npos) << via_;
    EXPECT_NE(contact_.find(std::string("@") + kTunnelAddress), std::string::npos) << contact_;
    EXPECT_EQ(user_agent_, std::string("Deskphone ") + kEth0Mac) << "the MAC is still eth0's";
}

}  // namespace
}  // namespace reg_peer
