// Connects of the TCP transport that stay under way, in a namespace of their own (netns-run): the
// network holds the connects to one address back until the test makes that address local.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "stack/context/ecore_events.h"
#include "stack/dispatch/ecore_incoming.h"
#include "support/env.h"
#include "support/held_address.h"
#include "support/sipua_fakes.h"
#include "tcp_fixture.h"

namespace tcp_test {
namespace {

constexpr const char* kHeldAddress = support::HeldAddress::kAddress;

class HeldConnectTest : public TcpConnectionTest {
protected:
    void SetUp() override {
        TcpConnectionTest::SetUp();
        SUPPORT_REQUIRE(support::in_test_namespace(), "needs its own network namespace (netns-run)");
        held_ = std::make_unique<support::HeldAddress>();
        ASSERT_TRUE(held_->ready());
        listener_any_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(listener_any_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener_any_, 8), 0);
        getsockname(listener_any_, reinterpret_cast<sockaddr*>(&address), &length);
        held_port_ = ntohs(address.sin_port);
        context_->wakeup_pipe = ecore_pipe_new();
        ASSERT_NE(context_->wakeup_pipe, nullptr);
    }

    void TearDown() override {
        if (listener_any_ >= 0) close(listener_any_);
        held_.reset();
        ecore_pipe_free(context_->wakeup_pipe);
        context_->wakeup_pipe = nullptr;
        TcpConnectionTest::TearDown();
    }

    // An entry whose connect to the held address is under way.
    int held_connect() {
        const int index = tcp_socket_connect(kHeldAddress, held_port_);
        EXPECT_GE(index, 0);
        if (index < 0) return -1;
        EXPECT_EQ(state_->tcp_socket_tab[index].connecting, 1);
        return state_->tcp_socket_tab[index].connecting == 1 ? index : -1;
    }

    // Turns of the stack thread's socket wait, with no send, while the entry's socket is unchanged
    // and its connect under way.
    void wait_turns_while_connecting(int index) {
        const int socket = state_->tcp_socket_tab[index].socket;
        for (int turn = 0; turn < 100; ++turn) {
            const ecore_tcp_entry_t& entry = state_->tcp_socket_tab[index];
            if (entry.socket != socket || !entry.connecting) return;
            ASSERT_EQ(ecore_read_message(1, 0, 100000), 0);
        }
    }

    bool wakeup_pending() const {
        pollfd pipe_end{ecore_pipe_get_read_fd(context_->wakeup_pipe), POLLIN, 0};
        return poll(&pipe_end, 1, 0) == 1;
    }

    std::unique_ptr<support::HeldAddress> held_;
    int listener_any_ = -1;
    int held_port_ = 0;
};

// The text sent while connecting waits on the entry and leaves when the stack thread's wait
// sees the connect complete, without another send.
TEST_F(HeldConnectTest, TextSentWhileConnectingLeavesOnceTheWaitSeesTheConnect) {
    const int index = held_connect();
    ASSERT_GE(index, 0);
    EXPECT_EQ(tcp_send_text(index, kOk.data(), static_cast<int>(kOk.size())), 1);
    EXPECT_EQ(state_->tcp_socket_tab[index].pending_length, static_cast<int>(kOk.size()));
    // A wait that began before the connection existed is woken to watch it.
    EXPECT_TRUE(wakeup_pending());
    ASSERT_TRUE(held_->make_local());
    wait_turns_while_connecting(index);
    ASSERT_EQ(state_->tcp_socket_tab[index].connecting, 0);
    EXPECT_GT(state_->tcp_socket_tab[index].socket, 0);
    EXPECT_EQ(state_->tcp_socket_tab[index].pending_text, nullptr);
    pollfd ready{listener_any_, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 3000), 1);
    const int server_side = accept(listener_any_, nullptr, nullptr);
    ASSERT_GE(server_side, 0);
    peers_.push_back(server_side);
    EXPECT_EQ(receive(server_side, kOk.size()), kOk);
}

// A connect that fails while the text waits closes the entry through the wait, text and all.
TEST_F(HeldConnectTest, ConnectThatFailsWhileATextWaitsClosesTheEntry) {
    const int index = held_connect();
    ASSERT_GE(index, 0);
    EXPECT_EQ(tcp_send_text(index, kOk.data(), static_cast<int>(kOk.size())), 1);
    // Nothing listens any more: the retried SYN is refused.
    close(listener_any_);
    listener_any_ = -1;
    ASSERT_TRUE(held_->make_local());
    wait_turns_while_connecting(index);
    EXPECT_EQ(state_->tcp_socket_tab[index].socket, 0);
    EXPECT_EQ(state_->tcp_socket_tab[index].pending_text, nullptr);
    EXPECT_EQ(tcp_socket_find(kHeldAddress, held_port_), -1);
    EXPECT_TRUE(support::log_contains("Cannot connect socket node / Connection refused[111]"));
}

}  // namespace
}  // namespace tcp_test
