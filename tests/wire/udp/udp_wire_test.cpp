// The stack instance of the harness answers sipp over UDP on 127.0.0.1 through its stack
// thread: transport read, incoming dispatch, server transaction and UDP send.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/phone_root.h"
#include "support/sipp.h"
#include "support/sipua_fakes.h"
#include "support/stack_harness.h"

namespace {

class UdpWireTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!support::sipp_available()) GTEST_SKIP() << "sipp is not installed";
        support::reset_sipua_fakes();
        harness_ = std::make_unique<support::StackHarness>();
        ASSERT_GT(harness_->port(), 0);
    }

    support::SippResult run(const std::string& scenario, int calls = 1) {
        support::SippOptions options;
        options.scenario = std::string(UDP_WIRE_SCENARIOS) + "/" + scenario;
        options.remote_port = harness_->port();
        options.calls = calls;
        return support::run_sipp(root_, options);
    }

    support::PhoneRoot root_;
    std::unique_ptr<support::StackHarness> harness_;
};

TEST_F(UdpWireTest, ByeOutsideDialogIsAnswered481) {
    const support::SippResult result = run("bye_outside_dialog.xml");
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output;
}

// A retransmitted request reaches the server transaction, which resends its answer; no second
// transaction is made.
TEST_F(UdpWireTest, RetransmittedRequestIsAbsorbed) {
    const int peer = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(peer, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(peer, reinterpret_cast<sockaddr*>(&own), sizeof own), 0);
    socklen_t own_length = sizeof own;
    getsockname(peer, reinterpret_cast<sockaddr*>(&own), &own_length);
    sockaddr_in stack{};
    stack.sin_family = AF_INET;
    stack.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    stack.sin_port = htons(static_cast<uint16_t>(harness_->port()));
    const std::string bye =
        "BYE sip:phone@127.0.0.1 SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(ntohs(own.sin_port)) + ";branch=z9hG4bK-retrans\r\n"
        "From: <sip:peer@127.0.0.1>;tag=p1\r\nTo: <sip:phone@127.0.0.1>;tag=unknown\r\n"
        "Call-ID: retrans@127.0.0.1\r\nCSeq: 2 BYE\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    std::vector<std::string> answers;
    for (int copy = 0; copy < 2; ++copy) {
        ASSERT_EQ(sendto(peer, bye.data(), bye.size(), 0, reinterpret_cast<sockaddr*>(&stack), sizeof stack),
                  static_cast<ssize_t>(bye.size()));
        pollfd ready{peer, POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 2000), 1);
        char buffer[4096];
        const ssize_t count = recv(peer, buffer, sizeof buffer, 0);
        ASSERT_GT(count, 0);
        answers.emplace_back(buffer, static_cast<size_t>(count));
    }
    close(peer);
    EXPECT_EQ(answers[0].rfind("SIP/2.0 481", 0), 0u) << answers[0];
    EXPECT_EQ(answers[1], answers[0]);
    EXPECT_TRUE(support::log_contains("receive request retransmission"));
}

TEST_F(UdpWireTest, CallWithRingingAnswerAckAndBye) {
    const support::SippResult result = run("uac_call.xml", 3);
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output;
}

TEST_F(UdpWireTest, OptionsIsAnswered200) {
    const support::SippResult result = run("options.xml");
    EXPECT_EQ(result.exit_code, 0) << result.errors << result.output;
}

}  // namespace
