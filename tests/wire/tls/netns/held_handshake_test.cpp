// A TLS connect that the network holds back, in a namespace of its own (netns-run): the wait
// wakes when the connect completes and the handshake starts at once, so the text held meanwhile
// leaves within the handshake time-out although each wait could last longer than that time-out.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "msg/message_copy.h"
#include "stack/transport/ecore_tls.h"
#include "support/env.h"
#include "support/held_address.h"
#include "support/ports.h"
#include "tls_fixture.h"

namespace tls_test {
namespace {

TEST_F(TlsTest, HandshakeStartsAsSoonAsAHeldConnectCompletes) {
    SUPPORT_REQUIRE(support::in_test_namespace(), "needs its own network namespace (netns-run)");
    support::HeldAddress held;
    ASSERT_TRUE(held.ready());
    resolve_domain_to(support::HeldAddress::kAddress);
    ecore_tls_ctx_t settings{};
    fill(settings.ca_location, logical("ca.pem"));
    ASSERT_EQ(ecore_set_tls_ctx(&settings), 0);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = support::ipv4_socket_address("0.0.0.0", 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);

    const int index = tls_socket_connect(support::HeldAddress::kAddress, port, kDomain);
    ASSERT_GE(index, 0);
    ASSERT_EQ(tls()->table[index].state, TLS_STATE_CONNECTING);
    std::string text = sip_request("REGISTER", 0, 3);
    text.replace(text.find(kDomain), strlen(kDomain), std::string(kDomain) + ":" + std::to_string(port));
    core_message_t* message = parsed(text);
    EXPECT_EQ(ecore_tls_send(nullptr, message, nullptr, 0, 0), 1);
    core_message_free(message);

    // The address made local lets the phone's next SYN in; the server then gets the handshake.
    ASSERT_TRUE(held.make_local());
    std::string got;
    std::atomic<bool> done{false};
    std::thread server([&] {
        pollfd ready{listener, POLLIN, 0};
        if (poll(&ready, 1, 15000) == 1) {
            const int accepted = accept(listener, nullptr, nullptr);
            timeval limit{15, 0};
            setsockopt(accepted, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            if (accepted >= 0) got = serve_first_read(accepted);
        }
        done = true;
    });
    // No fixed rhythm: each wait lasts until the socket is ready as the set-up asks.
    const int socket = tls()->table[index].socket;
    for (int wait = 0; wait < 6 && !done && tls()->table[index].socket == socket; ++wait)
        pump(3 * ECORE_TLS_HANDSHAKE_TIMEOUT_MS);
    server.join();
    close(listener);
    EXPECT_EQ(got, text);
}

}  // namespace
}  // namespace tls_test
