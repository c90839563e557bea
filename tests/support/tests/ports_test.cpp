#include "support/ports.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/env.h"

namespace support {
namespace {

bool can_bind(int type, int port) {
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    close(fd);
    return bound;
}

TEST(FreePorts, AreFreeForUdpAndTcpAndDiffer) {
    const int first = pick_free_port("127.0.0.1");
    const int second = pick_free_port("127.0.0.1");
    EXPECT_GT(first, 0);
    EXPECT_TRUE(can_bind(SOCK_DGRAM, first) && can_bind(SOCK_STREAM, first)) << first;
    EXPECT_NE(first, second);
}

TEST(FreePorts, RefusesANonAddress) {
    EXPECT_THROW(pick_free_port("not-an-address"), std::invalid_argument);
}

TEST(FreePorts, SipPortIsTheDefaultOnlyInsideATestNamespace) {
    const int port = sip_port_for("127.0.0.1");
    if (in_test_namespace()) {
        EXPECT_EQ(port, kDefaultSipPort);
    } else {
        EXPECT_TRUE(can_bind(SOCK_DGRAM, port) && can_bind(SOCK_STREAM, port)) << port;
    }
}

}  // namespace
}  // namespace support
