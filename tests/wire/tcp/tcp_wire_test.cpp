// The stack instance of the harness answers sipp and a raw peer over TCP on 127.0.0.1 through
// its stack thread: accept, framing of the byte stream, incoming dispatch, server transaction
// and the answer on the request's connection.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/stack_wire_test.h"

namespace {

support::StackHarness::Options tcp_options() {
    support::StackHarness::Options options;
    options.transport = support::StackHarness::Transport::tcp;
    return options;
}

class TcpWireTest : public support::StackWireTest {
protected:
    TcpWireTest() : StackWireTest(tcp_options(), WIRE_SCENARIOS, "t1") {}
};

// sipp with one connection per call.
class TcpPerCallWireTest : public support::StackWireTest {
protected:
    TcpPerCallWireTest() : StackWireTest(tcp_options(), WIRE_SCENARIOS, "tn") {}
};

TEST_F(TcpWireTest, OptionsIsAnswered200) {
    const support::SippResult result = run("options.xml");
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output;
}

TEST_F(TcpWireTest, CallWithRingingAnswerAckAndBye) {
    const support::SippResult result = run("uac_call.xml", 3);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output;
}

TEST_F(TcpWireTest, ByeOutsideDialogIsAnswered481) {
    const support::SippResult result = run("bye_outside_dialog.xml");
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output;
}

TEST_F(TcpPerCallWireTest, CallsOnAConnectionEach) {
    const support::SippResult result = run("uac_call.xml", 3);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output;
}

// One connection to the harness that writes chosen segments, for the framing sipp cannot show.
class RawStreamPeer {
public:
    explicit RawStreamPeer(int stack_port) {
        socket_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in stack{};
        stack.sin_family = AF_INET;
        stack.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        stack.sin_port = htons(static_cast<uint16_t>(stack_port));
        connected_ = connect(socket_, reinterpret_cast<sockaddr*>(&stack), sizeof stack) == 0;
        sockaddr_in own{};
        socklen_t length = sizeof own;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&own), &length);
        port_ = ntohs(own.sin_port);
    }
    ~RawStreamPeer() { close(socket_); }

    bool connected() const { return connected_; }

    // A MESSAGE outside any call with this peer's Via and the body.
    std::string message(const std::string& call_id, const std::string& body) const {
        return "MESSAGE sip:phone@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:" + std::to_string(port_) +
               ";branch=z9hG4bK-" + call_id + "\r\nFrom: <sip:peer@127.0.0.1>;tag=p1\r\n"
               "To: <sip:phone@127.0.0.1>\r\nCall-ID: " + call_id + "\r\nCSeq: 1 MESSAGE\r\n"
               "Max-Forwards: 70\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    }
    void send(const std::string& text) { ::send(socket_, text.data(), text.size(), MSG_NOSIGNAL); }

    // Answers read until `count` status lines have arrived or the time is up; the text read.
    std::string receive_answers(int count, int timeout_ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (answers(received_) < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd ready{socket_, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1) break;
            char buffer[4096];
            const ssize_t read = recv(socket_, buffer, sizeof buffer, 0);
            if (read <= 0) break;
            received_.append(buffer, static_cast<size_t>(read));
        }
        return received_;
    }
    static int answers(const std::string& text) {
        int count = 0;
        for (size_t at = text.find("SIP/2.0 "); at != std::string::npos; at = text.find("SIP/2.0 ", at + 1))
            if (at == 0 || text[at - 1] == '\n') ++count;
        return count;
    }

private:
    int socket_ = -1;
    int port_ = 0;
    bool connected_ = false;
    std::string received_;
};

// A body split over two segments is held and the message delivered after the second read.
TEST_F(TcpWireTest, MessageSplitAcrossSegmentsIsFramed) {
    RawStreamPeer peer(harness_->port());
    ASSERT_TRUE(peer.connected());
    const std::string text = peer.message("split", "hello over two segments");
    const size_t cut = text.size() - 10;
    peer.send(text.substr(0, cut));
    // Longer than the stack thread's wait before each read, so the parts arrive in two reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    peer.send(text.substr(cut));
    const std::string answers = peer.receive_answers(1, 3000);
    EXPECT_EQ(answers.rfind("SIP/2.0 200", 0), 0u) << answers;
    EXPECT_TRUE(support::log_contains("Must composite the TCP message"));
}

// Two messages in one segment are both answered, in order.
TEST_F(TcpWireTest, TwoMessagesInOneSegmentAreBothAnswered) {
    RawStreamPeer peer(harness_->port());
    ASSERT_TRUE(peer.connected());
    peer.send(peer.message("first", "one") + peer.message("second", "two"));
    const std::string answers = peer.receive_answers(2, 3000);
    ASSERT_EQ(RawStreamPeer::answers(answers), 2) << answers;
    EXPECT_LT(answers.find("Call-ID: first"), answers.find("Call-ID: second")) << answers;
    EXPECT_TRUE(support::log_contains("Split received TCP message"));
}

}  // namespace
