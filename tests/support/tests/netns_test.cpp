// Runs through netns-run: the namespace holds lo and eth0 as the phone expects them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "support/env.h"
#include "support/files.h"

namespace support {
namespace {

class Netns : public ::testing::Test {
protected:
    void SetUp() override { SUPPORT_REQUIRE(in_test_namespace(), "not inside netns-run"); }
};

std::string interface_names() {
    std::istringstream dev(read_file("/proc/net/dev").value_or(""));
    std::string line, names;
    std::getline(dev, line);
    std::getline(dev, line);
    while (std::getline(dev, line)) {
        std::istringstream fields(line.substr(0, line.find(':')));
        std::string name;
        fields >> name;
        names += name + " ";
    }
    return names;
}

TEST_F(Netns, ProcNetDevListsLoAndEth0) {
    const std::string names = interface_names();
    EXPECT_NE(names.find("lo "), std::string::npos) << names;
    EXPECT_NE(names.find("eth0 "), std::string::npos) << names;
}

TEST_F(Netns, Eth0CarriesTheTestAddressAndMac) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "eth0");
    ASSERT_EQ(ioctl(fd, SIOCGIFADDR, &request), 0);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&request.ifr_addr)->sin_addr, text, sizeof text);
    EXPECT_STREQ(text, "127.0.1.1");

    ASSERT_EQ(ioctl(fd, SIOCGIFHWADDR, &request), 0);
    const unsigned char expected[6] = {0x02, 0x00, 0x7f, 0x00, 0x01, 0x01};
    EXPECT_EQ(std::memcmp(request.ifr_hwaddr.sa_data, expected, 6), 0);

    ASSERT_EQ(ioctl(fd, SIOCGIFFLAGS, &request), 0);
    EXPECT_TRUE(request.ifr_flags & IFF_UP);
    close(fd);
}

int bound_udp_socket(const char* address) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, address, &sa.sin_addr);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << address;
    timeval wait{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

TEST_F(Netns, UdpFlowsBetweenEth0AndLoopback) {
    const int eth0 = bound_udp_socket("127.0.1.1");
    const int lo = bound_udp_socket("127.0.0.1");
    for (auto [from, to] : {std::pair{eth0, lo}, std::pair{lo, eth0}}) {
        sockaddr_in target{};
        socklen_t length = sizeof target;
        getsockname(to, reinterpret_cast<sockaddr*>(&target), &length);
        ASSERT_EQ(sendto(from, "ping", 4, 0, reinterpret_cast<sockaddr*>(&target), length), 4);
        sockaddr_in source{};
        length = sizeof source;
        char got[8] = {};
        ASSERT_EQ(recvfrom(to, got, sizeof got, 0, reinterpret_cast<sockaddr*>(&source), &length), 4);
        EXPECT_STREQ(got, "ping");
        sockaddr_in expected_source{};
        length = sizeof expected_source;
        getsockname(from, reinterpret_cast<sockaddr*>(&expected_source), &length);
        EXPECT_EQ(source.sin_addr.s_addr, expected_source.sin_addr.s_addr);
    }
    close(eth0);
    close(lo);
}

}  // namespace
}  // namespace support
