// The account's listening sockets on real ports, and the interface reader on the namespace's
// own interfaces ("eth0" 127.0.1.1, its peer "eth1", "lo").
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "stack/eCore.h"
#include "stack/ecore_stack_least.h"
#include "ua/gif.h"
#include "ua/sipua_account_file.h"
#include "ua/sipua_main_thread.h"
#include "ua/sipua_port.h"

namespace {

// Holds a port of the protocol (SOCK_DGRAM or SOCK_STREAM) on every address while it lives.
class BusyPort {
public:
    // The address stays zeroed apart from family and port, which means every local address. A
    // failed bind is reported with its port number but does not stop the test.
    BusyPort(int type, int port) : fd_(socket(AF_INET, type, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << port;
        if (type == SOCK_STREAM) listen(fd_, 1);
    }
    ~BusyPort() { close(fd_); }

private:
    int fd_;
};

// Probes by binding a socket of its own, which is closed again before returning. Every bind
// failure counts as taken. UDP and TCP ports are separate, so a port in use on both needs two
// calls.
bool bound(int type, int port) {
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return !free;
}

class ListenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here leaves out the test body, but TearDown still runs. It therefore repeats
        // the check, so as not to free a context that was never made.
        if (std::getenv("PHONE_TEST_NETNS") == nullptr) GTEST_SKIP() << "needs its own network namespace";
        sipua_port_reset();
        // The key must exist before a context is allocated, and the context before its fields are
        // set. It points at the fixture's line_, so a test changes the line's settings by writing
        // to that member.
        ecore_context_key_create();
        ecore_context_alloc()->account_index = 1;
        ecore_context_get()->line_context = &line_;
    }
    void TearDown() override {
        if (std::getenv("PHONE_TEST_NETNS") == nullptr) return;
        ecore_quit();
        ecore_context_free();
        sipua_port_reset();
    }
    // Listens as a fresh stack instance would, after closing the sockets of the last one.
    int listen(int port, int transport) {
        // Without this release the previous call's socket would still hold its port and shift the
        // next result. Settings and hooks are kept between calls.
        ecore_release_transport();
        return sipua_port_listen(2, port, transport);
    }

    LineContext line_{};
};

TEST_F(ListenTest, PortChoice) {
    // A request for 80 is raised to 1024, and the chosen port is also stored in the line context.
    EXPECT_EQ(listen(80, 0), 1024);
    EXPECT_EQ(line_.listen_port_in_use, 1024);
    EXPECT_TRUE(bound(SOCK_DGRAM, 1024));
    {
        BusyPort busy(SOCK_DGRAM, 5060);
        EXPECT_EQ(listen(5060, 0), 5061);
    }
    // With this setting an ordinary line asking for 5060 gets 5062, although 5060 is free again.
    // Once the line itself is marked direct_ip, it gets 5060.
    sipua_port_settings()->direct_ip_account = 1;
    EXPECT_EQ(listen(5060, 0), 5062);
    line_.direct_ip = 1;
    EXPECT_EQ(listen(5060, 0), 5060);
}

TEST_F(ListenTest, TlsPortText) {
    sipua_port_settings()->tls_port_random = 0;
    // The result and the text both say 5061, while the socket sits 20000 higher, on 25061.
    EXPECT_EQ(listen(5061, 2), 5061);
    EXPECT_TRUE(bound(SOCK_STREAM, 25061));
    EXPECT_STREQ(ecore_transport_texts()->tls_port, "5061");

    // Above 45535 there is no port 20000 higher: every try fails.
    EXPECT_LT(listen(50000, 2), 0);

    sipua_port_settings()->tls_port_random = 1;
    // The hook makes the random port predictable. The socket is on 5070 itself this time, and
    // 40123 shows up in the text.
    sipua_port_hooks()->random_free_port = [](int, int) { return 40123; };
    EXPECT_EQ(listen(5070, 2), 5070);
    EXPECT_TRUE(bound(SOCK_STREAM, 5070));
    EXPECT_STREQ(ecore_transport_texts()->tls_port, "40123");
}

TEST_F(ListenTest, AdaptiveListensOnBothAndTcpWithStunSteps100) {
    sipua_port_settings()->listen_adaptive = 1;
    EXPECT_EQ(listen(5080, 0), 5080);
    EXPECT_TRUE(bound(SOCK_DGRAM, 5080));
    EXPECT_TRUE(bound(SOCK_STREAM, 5080));
    {
        // TCP taken: the UDP socket of the failed try is released, the next port used.
        BusyPort busy(SOCK_STREAM, 5090);
        EXPECT_EQ(listen(5090, 1), 5091);
        EXPECT_FALSE(bound(SOCK_DGRAM, 5090));
        EXPECT_STREQ(ecore_transport_texts()->tcp_port, "5091");
    }
    sipua_port_settings()->listen_adaptive = 0;
    // With traversal on, a TCP request for 6000 lands 100 higher, on 6100. If that is taken, the
    // next try is 101 further, on 6201.
    line_.nat.traversal = 1;
    EXPECT_EQ(listen(6000, 1), 6100);
    // The last listen still holds 6100, so it must be released before BusyPort can bind that port.
    ecore_release_transport();
    {
        BusyPort busy(SOCK_STREAM, 6100);
        EXPECT_EQ(listen(6000, 1), 6201);
    }
}

TEST_F(ListenTest, NoFreePortInThirtyTries) {
    std::vector<std::unique_ptr<BusyPort>> busy;
    // Holds 7000 to 7029, one port for each of the thirty tries. The pointers keep a growing
    // vector from copying a BusyPort, whose destructor closes the descriptor. Dropping the last
    // one frees 7029, which the thirtieth try then finds.
    for (int port = 7000; port < 7030; ++port) busy.push_back(std::make_unique<BusyPort>(SOCK_DGRAM, port));
    EXPECT_LT(listen(7000, 0), 0);
    busy.pop_back();
    EXPECT_EQ(listen(7000, 0), 7029);
}

TEST_F(ListenTest, RealInterfacesGiveEth0AndIgnoreEth1AndLoopback) {
    gif_addr_info_t* list = nullptr;
    ASSERT_EQ(gif_addr_info_get(&list), 0);
    // Counted because the loop checks nothing on an empty list. One interface may give several
    // entries, hence "at least one" below.
    int entries = 0;
    for (const gif_addr_info_t* entry = list; entry != nullptr; entry = entry->next) {
        EXPECT_STREQ(entry->ifname, "eth0");
        ++entries;
    }
    gif_addr_info_free(list);
    EXPECT_GE(entries, 1);
    sipua_local_addr_t local{};
    ASSERT_EQ(sipua_port_get_local_addr(&local), 0);
    EXPECT_STREQ(local.ipv4, "127.0.1.1");
    char mac[32];
    ASSERT_EQ(sipua_port_get_mac_text(mac, 1), 0);
    EXPECT_STREQ(mac, "02:00:7f:00:01:01");
}

}  // namespace
