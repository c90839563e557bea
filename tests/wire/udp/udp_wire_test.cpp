// The stack instance of the harness answers sipp over UDP on 127.0.0.1 through its stack
// thread: transport read, incoming dispatch, server transaction and UDP send.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "stack/api/ecore_api.h"
#include "stack/context/ecore_events.h"
#include "support/stack_wire_test.h"

namespace {

class UdpWireTest : public support::StackWireTest {
protected:
    UdpWireTest() : StackWireTest({}, UDP_WIRE_SCENARIOS, "u1") {}
};

TEST_F(UdpWireTest, ByeOutsideDialogIsAnswered481) {
    const support::SippResult result = run("bye_outside_dialog.xml");
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output;
}

// A peer socket on 127.0.0.1 that talks to the harness without sipp, for what sipp cannot show:
// retransmissions and their times.
class RawPeer {
public:
    explicit RawPeer(int stack_port) {
        socket_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket_, reinterpret_cast<sockaddr*>(&own), sizeof own);
        socklen_t length = sizeof own;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&own), &length);
        port_ = ntohs(own.sin_port);
        stack_.sin_family = AF_INET;
        stack_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        stack_.sin_port = htons(static_cast<uint16_t>(stack_port));
    }
    ~RawPeer() { close(socket_); }

    // A request of the method with this peer's Via, From and Contact.
    std::string request(const std::string& method, const std::string& call_id, const std::string& extra = "") const {
        return method + " sip:phone@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(port_) +
               ";branch=z9hG4bK-" + call_id + "\r\nFrom: <sip:peer@127.0.0.1>;tag=p1\r\n"
               "To: <sip:phone@127.0.0.1>\r\nCall-ID: " + call_id + "\r\nCSeq: 1 " + method +
               "\r\nContact: <sip:peer@127.0.0.1:" + std::to_string(port_) + ">\r\nMax-Forwards: 70\r\n" +
               extra + "Content-Length: 0\r\n\r\n";
    }
    void send(const std::string& text) {
        sendto(socket_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&stack_), sizeof stack_);
    }
    // The next datagram whose first line starts with the prefix, within the time; empty when none.
    std::string receive(const std::string& prefix, int timeout_ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd ready{socket_, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1) return {};
            char buffer[4096];
            const ssize_t count = recv(socket_, buffer, sizeof buffer, 0);
            if (count <= 0) return {};
            std::string text(buffer, static_cast<size_t>(count));
            if (text.rfind(prefix, 0) == 0) return text;
        }
    }

private:
    int socket_ = -1;
    int port_ = 0;
    sockaddr_in stack_{};
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A retransmitted request reaches the server transaction, which resends its answer; no second
// transaction is made.
TEST_F(UdpWireTest, RetransmittedRequestIsAbsorbed) {
    RawPeer peer(harness_->port());
    std::string bye = peer.request("BYE", "retrans");
    bye.replace(bye.find("To: <sip:phone@127.0.0.1>"), 25, "To: <sip:phone@127.0.0.1>;tag=unknown");
    peer.send(bye);
    const std::string first = peer.receive("SIP/2.0 481", 2000);
    peer.send(bye);
    const std::string second = peer.receive("SIP/2.0 481", 2000);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(second, first);
    EXPECT_TRUE(support::log_contains("receive request retransmission"));
}

TEST_F(UdpWireTest, CancelOfARingingCall) {
    harness_->set_policy(ECORE_CALL_INVITE, [](ecore_event_t* event) {
        ecore_lock();
        ecore_call_send_answer(event->transaction_id, 180, nullptr);
        ecore_unlock();
    });
    const support::SippResult result = run("cancel.xml");
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output;
}

// A final failure without ACK is repeated on timer G: after T1, then doubling (0.5, 1, 2 s).
TEST_F(UdpWireTest, FailureWithoutAckIsResentOnTimerG) {
    harness_->set_policy(ECORE_CALL_INVITE, [](ecore_event_t* event) {
        ecore_lock();
        ecore_call_send_answer(event->transaction_id, 486, nullptr);
        ecore_unlock();
    });
    RawPeer peer(harness_->port());
    peer.send(peer.request("INVITE", "busy"));
    ASSERT_FALSE(peer.receive("SIP/2.0 486", 2000).empty());
    auto last = std::chrono::steady_clock::now();
    for (double expected : {0.5, 1.0, 2.0}) {
        ASSERT_FALSE(peer.receive("SIP/2.0 486", 3000).empty()) << expected;
        EXPECT_NEAR(seconds_since(last), expected, 0.06);
        last = std::chrono::steady_clock::now();
    }
}

// A 200 without ACK is sent again by the stack (the transaction ended with the 200).
TEST_F(UdpWireTest, AnswerWithoutAckIsResent) {
    RawPeer peer(harness_->port());
    peer.send(peer.request("INVITE", "noack"));
    ASSERT_FALSE(peer.receive("SIP/2.0 200", 2000).empty());
    EXPECT_FALSE(peer.receive("SIP/2.0 200", 3000).empty());
    EXPECT_FALSE(peer.receive("SIP/2.0 200", 5000).empty());
}

TEST_F(UdpWireTest, CallWithRingingAnswerAckAndBye) {
    const support::SippResult result = run("uac_call.xml", 3);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output;
}

TEST_F(UdpWireTest, ByeWithUnsupportedRequireIsRefused420) {
    const support::SippResult result = run("bye_require.xml");
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output;
}

TEST_F(UdpWireTest, OptionsIsAnswered200) {
    const support::SippResult result = run("options.xml");
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output;
}

}  // namespace
