// STUN discovery of the SIP port by the sipua program: inside the test namespace the phone's
// eth0 holds a private address (10.1.0.2) while the registrar (sipp) and stund listen on
// addresses that count as public (192.0.2.1 and, as stund's alternate, 192.0.2.2), all on the
// namespace's own interfaces. The phone binds its SIP port through stund and registers with the
// address stund saw in its Contact.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "reg_peer.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/sipp.h"
#include "support/wait.h"

namespace reg_peer {
namespace {

constexpr const char* kPhoneAddress = "10.1.0.2";
constexpr const char* kServerAddress = "192.0.2.1";
constexpr const char* kAlternateAddress = "192.0.2.2";
constexpr int kStunPort = 3478;
constexpr const char* kStund = "/usr/sbin/stund";

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// True once a Binding Request to the server is answered with a Binding Response.
bool stun_answers(const char* address, int port, milliseconds timeout) {
    const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &server.sin_addr);
    unsigned char request[20] = {0x00, 0x01, 0x00, 0x00};
    for (int i = 4; i < 20; ++i) request[i] = static_cast<unsigned char>(i * 7);
    const bool answered = support::wait_until(
        [&] {
            ::sendto(sock, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
            pollfd entry{sock, POLLIN, 0};
            unsigned char answer[512];
            return ::poll(&entry, 1, 100) == 1 && ::recv(sock, answer, sizeof answer, 0) >= 20 && answer[0] == 0x01 &&
                   answer[1] == 0x01;
        },
        timeout);
    ::close(sock);
    return answered;
}

TEST(StunPeer, ThePhoneBindsItsSipPortThroughStundAndRegistersWithTheMappedAddress) {
    SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
    SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
    SUPPORT_REQUIRE(::access(kStund, X_OK) == 0, "stund (stun-server) is not installed");
    // Only inside this test's namespace: eth0 private, the servers' addresses on its loopback.
    ASSERT_TRUE(run(std::string("ip addr del ") + kLocalAddress + "/32 dev eth0"));
    ASSERT_TRUE(run(std::string("ip addr add ") + kPhoneAddress + "/24 dev eth0"));
    ASSERT_TRUE(run(std::string("ip addr add ") + kServerAddress + "/32 dev lo"));
    ASSERT_TRUE(run(std::string("ip addr add ") + kAlternateAddress + "/32 dev lo"));

    support::PhoneRoot root;
    support::ChildProcess::Options stund;
    stund.argv = {kStund, "-h", kServerAddress, "-a", kAlternateAddress, "-p", std::to_string(kStunPort), "-o",
                  std::to_string(kStunPort + 1)};
    support::ChildProcess stun_server(stund);
    ASSERT_TRUE(stun_answers(kServerAddress, kStunPort, milliseconds(5000)));

    support::SippServer::Options options = sipp_registrar("uas_register_grant.xml");
    options.address = kServerAddress;
    support::SippServer registrar(root, options);
    Account account = account_at(registrar.port(), "unused");
    account.registrar = kServerAddress;
    account.sections = "[NAT]\nNATTraversal=1\nSTUNServer=" + std::string(kServerAddress) +
                       "\nSTUNPort=" + std::to_string(kStunPort) + "\n";
    Phone phone(root, {account});
    phone.start();
    ASSERT_TRUE(phone.wait_line_state(0, kRegistered, milliseconds(15000))) << registrar.messages() << phone.output();

    const std::string output = phone.output();
    EXPECT_NE(output.find(std::string("[000] STUN server name:") + kServerAddress), std::string::npos) << output;
    EXPECT_NE(output.find(std::string("[000] here is the resolved destination host=") + kServerAddress),
              std::string::npos);
    EXPECT_EQ(output.find("Disable STUN"), std::string::npos) << output;
    const std::string marker = "[000] STUN udp_firewall_ip:";
    const std::size_t at = output.find(marker);
    ASSERT_NE(at, std::string::npos) << output;
    const std::string seen = output.substr(at + marker.size(), output.find('\n', at) - at - marker.size());
    const std::string address = seen.substr(0, seen.rfind(':'));
    const std::string port = seen.substr(seen.rfind(':') + 1);
    // The REGISTER's Contact carries the address and port that stund saw.
    const std::string contact = "Contact: <sip:alice@" + address + (port == "5060" ? "" : ":" + port) + ">";
    EXPECT_NE(registrar.messages().find(contact), std::string::npos) << contact << "\n" << registrar.messages();
    stun_server.stop(milliseconds(1000));
}

}  // namespace
}  // namespace reg_peer
