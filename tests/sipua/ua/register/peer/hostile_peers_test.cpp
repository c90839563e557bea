// The sipua program registered to kamailio over UDP with adaptive listening (UDP and TCP on its
// port) against hostile peers: 199 TCP peers sending keep-alives and closing at once, a TCP peer
// that stalls mid-message, one that sends bytes without end, and a flood of requests beyond the
// stack's transaction limit. sipp's UDP requests (BYEs outside a dialog) are answered throughout and the registration
// holds.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "reg_peer.h"
#include "support/env.h"
#include "support/kamailio_registrar.h"
#include "support/ports.h"
#include "support/sipp.h"
#include "support/wait.h"

namespace reg_peer {
namespace {

constexpr int kPhonePort = 5060;
constexpr int kKeepAlivePeers = 199;
const char kByeOutOfDialog[] = PHONE_PEER_SCENARIOS "/uac_bye_out_of_dialog.xml";
const char kInviteUnanswered[] = PHONE_PEER_SCENARIOS "/uac_invite_unanswered.xml";
const char kSystemIni[] =
    "[REGSURGE]\nUIThreadSyncTime=10\nCheckAutopResultBeforRegister=10\nRegSurgePrevention=0\n"
    "[sipServerOptions]\nListenAdaptive=1\n";

// A TCP connection to the phone's port, closed with the object.
class TcpPeer {
public:
    TcpPeer() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address = support::ipv4_socket_address(kLocalAddress, kPhonePort);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TcpPeer() { close(); }
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    bool connected() const { return connected_; }
    bool send_text(const std::string& text) const {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // Whether the phone closed the connection within the wait.
    bool closed_by_phone(std::chrono::milliseconds wait) const {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return false;
        char byte;
        return ::recv(fd_, &byte, 1, 0) <= 0;
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }

private:
    int fd_;
    bool connected_ = false;
};

class HostilePeersTest : public ::testing::Test {
protected:
    void SetUp() override {
        SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
        SUPPORT_REQUIRE(support::KamailioRegistrar::available(), "kamailio is not installed");
        SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
        support::KamailioRegistrar::Options options;
        options.address = kLocalAddress;
        options.port = support::pick_free_port(kLocalAddress);  // the phone listens on 5060
        registrar_ = std::make_unique<support::KamailioRegistrar>(root_, options);
        Account account = account_at(registrar_->port(), registrar_->account().password);
        account.user = registrar_->account().user;
        account.expires = 300;
        account.listen_port = kPhonePort;
        account.sections = support::sip_peer::kPcmuSection;  // calls can ring
        phone_ = std::make_unique<Phone>(root_, std::vector<Account>{account});
        root_.write("/config/system/system.ini", kSystemIni);
        phone_->start();
        ASSERT_TRUE(phone_->wait_line_state(0, kRegistered, milliseconds(10000))) << diagnostics();
    }

    // sipp's out-of-dialog BYEs to the phone: `calls` of them, each answered (481, or 503 beyond
    // the transaction limit) within sipp's retransmissions, or the run fails.
    support::SippResult byes(int calls, int rate = 0, const std::string& transport = "u1") const {
        support::SippOptions run;
        run.scenario = kByeOutOfDialog;
        run.remote_address = kLocalAddress;
        run.remote_port = kPhonePort;
        run.local_address = kLocalAddress;
        run.transport = transport;
        run.calls = calls;
        run.rate = rate;
        run.timeout = std::chrono::seconds(40);
        return support::run_sipp(root_, run);
    }

    std::string bindings() const { return registrar_->control("ul.dump"); }
    std::string diagnostics() const {
        return "kamailio:\n" + registrar_->log() + "\nusrloc:\n" + bindings() + "\nsipua:\n" + phone_->output();
    }
    // The registration held: registered once, and nothing after.
    void expect_registration_held() const {
        EXPECT_EQ(phone_->line_states(0), (std::vector<LPARAM>{kRegistering, kRegistered})) << diagnostics();
        EXPECT_NE(bindings().find("AoR: alice"), std::string::npos) << diagnostics();
    }

    support::PhoneRoot root_;
    std::unique_ptr<support::KamailioRegistrar> registrar_;
    std::unique_ptr<Phone> phone_;
};

// Adaptive listening keeps the account on UDP and still answers over TCP; 199 TCP peers sending
// keep-alives, and then closing at once, leave every UDP request answered.
TEST_F(HostilePeersTest, KeepAlivePeersLeaveUdpRequestsAnswered) {
    EXPECT_NE(bindings().find(std::string("Socket: udp:") + kLocalAddress), std::string::npos) << bindings();
    const support::SippResult tcp = byes(1, 0, "t1");
    EXPECT_EQ(tcp.exit_code, 0) << tcp.errors << tcp.output << diagnostics();

    std::vector<std::unique_ptr<TcpPeer>> peers;
    for (int n = 0; n < kKeepAlivePeers; ++n) {
        peers.push_back(std::make_unique<TcpPeer>());
        ASSERT_TRUE(peers.back()->connected()) << n;
    }
    std::atomic<bool> sending{true};
    std::thread keepalives([&] {
        while (sending.load()) {
            for (const auto& peer : peers) peer->send_text("\r\n\r\n");
            std::this_thread::sleep_for(milliseconds(1000));
        }
    });
    const support::SippResult busy = byes(10, 2);
    sending.store(false);
    keepalives.join();
    EXPECT_EQ(busy.exit_code, 0) << busy.errors << busy.output << diagnostics();

    auto closing = std::async(std::launch::async, [this] { return byes(10, 2); });
    std::this_thread::sleep_for(milliseconds(1000));
    peers.clear();  // all at once, while requests come in
    const support::SippResult after = closing.get();
    EXPECT_EQ(after.exit_code, 0) << after.errors << after.output << diagnostics();
    expect_registration_held();
}

// A peer that stalls after half a message and one that sends bytes without end are closed; a
// flood of answered requests is answered whole, one of INVITEs left ringing gets 503 with
// Retry-After beyond the stranger's share while others are still served. The phone keeps
// answering and stays registered.
TEST_F(HostilePeersTest, StalledEndlessAndFloodingPeersDoNotSilenceThePhone) {
    TcpPeer stalled;
    ASSERT_TRUE(stalled.connected());
    ASSERT_TRUE(stalled.send_text("INVITE sip:alice@127.0.1.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.1.1:9;branch=z9hG4bKs\r\n"));
    const auto stalled_at = std::chrono::steady_clock::now();

    TcpPeer endless;
    ASSERT_TRUE(endless.connected());
    std::atomic<long> sent_bytes{0};
    std::thread flooder([&] {
        const std::string chunk(16384, 'x');
        while (sent_bytes.load() < (64L << 20) && endless.send_text(chunk)) sent_bytes += static_cast<long>(chunk.size());
    });
    EXPECT_TRUE(endless.closed_by_phone(milliseconds(20000))) << diagnostics();
    flooder.join();
    EXPECT_LT(sent_bytes.load(), 64L << 20) << "the phone read without end";

    // Answered requests hold no transaction: a flood of them is answered whole.
    const support::SippResult flood = byes(1000, 1000);
    EXPECT_EQ(flood.exit_code, 0) << flood.errors << flood.output;
    EXPECT_EQ(support::sipp_received(flood.messages, "SIP/2.0 481 "), 1000u) << flood.output;
    // INVITEs left ringing hold theirs: one stranger gets its share, the rest 503 with Retry-After.
    support::SippOptions ringing;
    ringing.scenario = kInviteUnanswered;
    ringing.remote_address = kLocalAddress;
    ringing.remote_port = kPhonePort;
    ringing.local_address = "127.0.0.1";
    ringing.calls = 200;
    ringing.rate = 200;
    ringing.limit = 200;
    ringing.timeout = std::chrono::seconds(30);
    const support::SippResult invites = support::run_sipp(root_, ringing);
    EXPECT_EQ(invites.exit_code, 0) << invites.errors << invites.output;
    const size_t refused = support::sipp_received(invites.messages, "SIP/2.0 503 ");
    EXPECT_GT(refused, 0u) << invites.output;
    EXPECT_LT(refused, 200u) << invites.output;
    EXPECT_NE(invites.messages.find("Retry-After: 10"), std::string::npos);
    const support::SippResult right_after = byes(1);
    EXPECT_EQ(right_after.exit_code, 0) << right_after.errors << diagnostics();
    EXPECT_EQ(support::sipp_received(right_after.messages, "SIP/2.0 481 "), 1u) << right_after.messages;

    EXPECT_TRUE(stalled.closed_by_phone(milliseconds(45000))) << diagnostics();
    EXPECT_GE(std::chrono::steady_clock::now() - stalled_at, std::chrono::seconds(30));
    // The INVITEs still ring: another source's requests are answered all the same.
    EXPECT_TRUE(support::wait_until(
        [&] {
            const support::SippResult probe = byes(1);
            return probe.exit_code == 0 && support::sipp_received(probe.messages, "SIP/2.0 481 ") == 1;
        },
        milliseconds(20000)))
        << diagnostics();
    expect_registration_held();
}

}  // namespace
}  // namespace reg_peer
