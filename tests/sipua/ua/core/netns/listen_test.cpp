// The account's listening sockets on real ports, the port texts the transports read, and the
// interface reader on the namespace's own interfaces ("eth0" 127.0.1.1, its peer "eth1", "lo").
#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "stack/context/ecore_context.h"
#include "stack/context/ecore_stack.h"
#include "stack/transport/ecore_tls.h"
#include "stack/transport/ecore_transport.h"
#include "support/env.h"
#include "support/phone_root.h"
#include "support/wait.h"
#include "ua/core/gif.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_main_thread.h"
#include "ua/core/sipua_port.h"

namespace {

// Holds a port of the protocol (SOCK_DGRAM or SOCK_STREAM) on every address while it lives.
class BusyPort {
public:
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

bool bound(int type, int port) {
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return !free;
}

// A released socket is closed at once, and its port is free once the stack thread's wait, which
// the release wakes, let go of it.
bool released(int type, int port) {
    return support::wait_until([&] { return !bound(type, port); }, std::chrono::milliseconds(2000));
}

class ListenTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::in_test_namespace(), "needs its own network namespace (netns-run)");
        sipua_port_reset();
        sipua_phone_context_discard();  // loaded from this test's root on first use
        ecore_context_key_create();
        ecore_context_alloc()->account_index = 1;
        start_instance();
    }
    void TearDown() override {
        if (!support::in_test_namespace()) return;
        ecore_quit();
        ecore_context_free();
        sipua_port_reset();
        sipua_phone_context_discard();
    }
    // Writes the system settings and reloads the phone context from them.
    void configure(const std::string& system_ini) {
        root_.write("/config/system/system.ini", system_ini);
        sipua_phone_context_load();
    }
    void start_instance() {
        ASSERT_EQ(ecore_init(), 0);
        ecore_context_get()->line_context = &line_;
    }
    // Listens as a fresh stack instance would, after closing the sockets of the last one.
    int listen(int port, int transport) {
        ecore_quit();
        start_instance();
        return sipua_port_listen(2, port, transport);
    }
    static const char* port_text(const ecore_transport_state_t& state) { return state.masquerade_port; }
    static ecore_context_t& context() { return *ecore_context_get(); }

    support::PhoneRoot root_;
    LineContext line_{};
};

TEST_F(ListenTest, PortChoice) {
    EXPECT_EQ(listen(80, 0), 1024);
    EXPECT_EQ(line_.listen_port_in_use, 1024);
    EXPECT_TRUE(bound(SOCK_DGRAM, 1024));
    {
        BusyPort busy(SOCK_DGRAM, 5060);
        EXPECT_EQ(listen(5060, 0), 5061);
    }
    root_.write("/config/user/voip/sipAccount6.cfg", "[account]\nenable=1\n");
    sipua_phone_context_load();
    EXPECT_EQ(listen(5060, 0), 5062);
    line_.direct_ip = 1;
    EXPECT_EQ(listen(5060, 0), 5060);
}

TEST_F(ListenTest, TlsPortText) {
    configure("[sipServerOptions]\nTlsPortRandom=0\n");
    EXPECT_EQ(listen(5061, 2), 5061);
    EXPECT_TRUE(bound(SOCK_STREAM, 25061));
    EXPECT_STREQ(port_text(context().tls_state), "5061");

    // Above 45535 there is no port 20000 higher: every try fails.
    EXPECT_LT(listen(50000, 2), 0);

    configure("[sipServerOptions]\nTlsPortRandom=1\n");
    static int drawn_from[3];
    sipua_port_hooks()->random_free_port = [](int family, int lowest, int highest) {
        drawn_from[0] = family;
        drawn_from[1] = lowest;
        drawn_from[2] = highest;
        return 40123;
    };
    EXPECT_EQ(listen(5070, 2), 5070);
    EXPECT_TRUE(bound(SOCK_STREAM, 5070));
    EXPECT_STREQ(port_text(context().tls_state), "40123");
    EXPECT_EQ(drawn_from[0], 2);
    EXPECT_EQ(drawn_from[1], 1025);
    EXPECT_EQ(drawn_from[2], 65535) << "1025 to 65534";

    // No free port found: the listening port stays the TLS port.
    sipua_port_hooks()->random_free_port = [](int, int, int) { return -1; };
    EXPECT_EQ(listen(5072, 2), 5072);
    EXPECT_STREQ(port_text(context().tls_state), "5072");

    // The real draw gives a port of the range that is free.
    sipua_port_reset();
    EXPECT_EQ(listen(5074, 2), 5074);
    const int random_port = std::atoi(port_text(context().tls_state));
    EXPECT_GE(random_port, 1025);
    EXPECT_LE(random_port, 65534);
    EXPECT_NE(random_port, 5074);
    EXPECT_FALSE(bound(SOCK_STREAM, random_port));
}

TEST_F(ListenTest, TlsConnectionsLeaveFromTheTlsPort) {
    configure("[sipServerOptions]\nTlsPortRandom=0\n");
    ASSERT_EQ(listen(5061, 2), 5061);
    const int peer = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(peer, 1), 0);
    ASSERT_EQ(getsockname(peer, reinterpret_cast<sockaddr*>(&address), &length), 0);

    // The peer never answers the handshake: the connection stays open, half set up.
    ecore_transport_lock();
    const int entry = tls_socket_connect("127.0.0.1", ntohs(address.sin_port), "peer.example");
    ecore_transport_unlock();
    EXPECT_GE(entry, 0);
    pollfd wait{peer, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 5000), 1);
    sockaddr_in from{};
    length = sizeof from;
    const int accepted = accept(peer, reinterpret_cast<sockaddr*>(&from), &length);
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(ntohs(from.sin_port), 5061);
    close(accepted);
    close(peer);
}

TEST_F(ListenTest, AdaptiveListensOnBothAndTcpWithStunSteps100) {
    configure("[sipServerOptions]\nListenAdaptive=1\n");
    EXPECT_EQ(listen(5080, 0), 5080);
    EXPECT_TRUE(bound(SOCK_DGRAM, 5080));
    EXPECT_TRUE(bound(SOCK_STREAM, 5080));
    {
        // TCP taken: the UDP socket of the failed try is released, the next port used.
        BusyPort busy(SOCK_STREAM, 5090);
        EXPECT_EQ(listen(5090, 1), 5091);
        EXPECT_TRUE(released(SOCK_DGRAM, 5090));
        EXPECT_TRUE(bound(SOCK_DGRAM, 5091));
        EXPECT_STREQ(port_text(context().tcp_state), "5091");
        EXPECT_STREQ(port_text(context().udp_state), "5091");
    }
    configure("[sipServerOptions]\nListenAdaptive=0\n");
    line_.nat.traversal = 1;
    EXPECT_EQ(listen(6000, 1), 6100);
    EXPECT_STREQ(port_text(context().tcp_state), "6100");
    EXPECT_STREQ(context().transport_name, "TCP");
    ecore_release_transport();
    EXPECT_TRUE(released(SOCK_STREAM, 6100));
    EXPECT_EQ(context().current_transport, nullptr);
    // Without a STUN server the SIP port's binding switched NAT traversal off again.
    EXPECT_EQ(line_.nat.traversal, 0);
    line_.nat.traversal = 1;
    {
        BusyPort busy(SOCK_STREAM, 6100);
        EXPECT_EQ(listen(6000, 1), 6201);
    }
}

// Adaptive listening opens both protocols, the account's own last: it stays the current one.
TEST_F(ListenTest, AdaptiveListeningKeepsTheAccountsTransportCurrent) {
    configure("[sipServerOptions]\nListenAdaptive=1\n");
    const struct {
        int transport;
        int port;
        const char* current;
    } cases[] = {{0, 5120, "UDP"}, {3, 5130, "UDP"}, {1, 5140, "TCP"}};
    for (const auto& c : cases) {
        EXPECT_EQ(listen(c.port, c.transport), c.port) << c.transport;
        EXPECT_TRUE(bound(SOCK_DGRAM, c.port)) << c.transport;
        EXPECT_TRUE(bound(SOCK_STREAM, c.port)) << c.transport;
        EXPECT_STREQ(context().transport_name, c.current) << c.transport;
    }
}

TEST_F(ListenTest, AReloadedConfigurationChangesTheListening) {
    // Without system settings: a random local TLS port, and UDP alone.
    sipua_port_hooks()->random_free_port = [](int, int, int) { return 40123; };
    EXPECT_EQ(listen(5100, 2), 5100);
    EXPECT_STREQ(port_text(context().tls_state), "40123");
    EXPECT_EQ(listen(5110, 0), 5110);
    EXPECT_FALSE(bound(SOCK_STREAM, 5110));

    configure("[sipServerOptions]\nTlsPortRandom=0\nListenAdaptive=1\n");
    EXPECT_EQ(listen(5100, 2), 5100);
    EXPECT_TRUE(bound(SOCK_STREAM, 25100));
    EXPECT_STREQ(port_text(context().tls_state), "5100");
    EXPECT_EQ(listen(5110, 0), 5110);
    EXPECT_TRUE(bound(SOCK_DGRAM, 5110));
    EXPECT_TRUE(bound(SOCK_STREAM, 5110));
}

TEST_F(ListenTest, NoFreePortInThirtyTries) {
    std::vector<std::unique_ptr<BusyPort>> busy;
    for (int port = 7000; port < 7030; ++port) busy.push_back(std::make_unique<BusyPort>(SOCK_DGRAM, port));
    EXPECT_LT(listen(7000, 0), 0);
    busy.pop_back();
    EXPECT_EQ(listen(7000, 0), 7029);
}

TEST_F(ListenTest, RealInterfacesGiveEth0AndIgnoreEth1AndLoopback) {
    gif_addr_info_t* list = nullptr;
    ASSERT_EQ(gif_addr_info_get(&list), 0);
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
