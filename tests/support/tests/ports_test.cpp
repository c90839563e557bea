/*
 * Picks loopback ports and checks the answers about them against real sockets. A port counts as
 * free only if neither UDP nor TCP holds it, and as bound only for the address a socket covers.
 * The tests bind a socket, ask, close it and ask again, so both answers have to follow the current
 * state.
 */
#include "support/ports.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace support {
namespace {

TEST(FreePorts, AreFreeForUdpAndTcpAndDiffer) {
    const int first = pick_free_port("127.0.0.1");
    // Nothing is bound to the first port at this moment, so the picker itself has to avoid handing
    // it out twice.
    const int second = pick_free_port("127.0.0.1");
    EXPECT_GT(first, 0);
    EXPECT_TRUE(port_is_free("127.0.0.1", first)) << first;
    EXPECT_NE(first, second);
}

TEST(FreePorts, APortBoundForEitherProtocolIsNotFree) {
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int port = pick_free_port("127.0.0.1");
        const int fd = socket(AF_INET, type, 0);
        const sockaddr_in sa = ipv4_socket_address("127.0.0.1", port);
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
        EXPECT_FALSE(port_is_free("127.0.0.1", port)) << "socket type " << type;
        if (type == SOCK_STREAM) {
            // The check above covers a TCP socket that is bound but not yet listening;
            // port_is_bound is asked only once it listens.
            ASSERT_EQ(listen(fd, 1), 0);
        }
        EXPECT_TRUE(port_is_bound("127.0.0.1", port)) << "socket type " << type;
        EXPECT_FALSE(port_is_bound("127.0.0.2", port)) << "socket type " << type;
        close(fd);
        EXPECT_TRUE(port_is_free("127.0.0.1", port));
        EXPECT_FALSE(port_is_bound("127.0.0.1", port));
    }
}

// A socket bound to every address counts for each of them.
TEST(FreePorts, ASocketOnEveryAddressIsBoundOnEach) {
    const int port = pick_free_port("127.0.0.1");
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in sa = ipv4_socket_address("0.0.0.0", port);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_TRUE(port_is_bound("127.0.0.3", port));
    close(fd);
}

TEST(FreePorts, RefuseANonAddress) {
    EXPECT_THROW(pick_free_port("not-an-address"), std::invalid_argument);
    // "::1" is a valid address, but for IPv6, and only IPv4 is accepted.
    EXPECT_THROW(ipv4_socket_address("::1", 5060), std::invalid_argument);
}

}  // namespace
}  // namespace support
