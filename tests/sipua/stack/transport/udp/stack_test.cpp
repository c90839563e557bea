#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "stack/context/ecore_objects.h"
#include "stack/context/ecore_stack.h"
#include "stack/dispatch/ecore_incoming.h"
#include "stack/engine/core_engine.h"
#include "stack/engine/core_port.h"
#include "stack/transport/ecore_udp.h"
#include "support/env.h"
#include "support/sipua_fakes.h"
#include "ua/core/sipua_account_file.h"
#include "udp_fixture.h"

namespace udptest {
namespace {

bool all_zero(const void* block, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(block);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

TEST_F(UdpTest, InitPreparesTheContext) {
    EXPECT_STREQ(context_->user_agent, "eCore/3.3.0");
    EXPECT_STREQ(context_->options.event_package, "dialog");
    EXPECT_EQ(context_->options.keepalive_interval, 17000);
    EXPECT_EQ(context_->options.drop_101, 1);
    EXPECT_EQ(context_->options.rport, 1);
    EXPECT_EQ(context_->options.option13, 1);
    EXPECT_NE(context_->engine, nullptr);
    EXPECT_NE(context_->wakeup_pipe, nullptr);
    EXPECT_NE(context_->event_pipe, nullptr);
    EXPECT_NE(context_->events, nullptr);
    EXPECT_EQ(context_->udp.open, ecore_udp_open);
    EXPECT_EQ(context_->stop_flag, 0);
}

TEST_F(UdpTest, DtlsIsRefusedAndOpensNothing) {
    EXPECT_EQ(ecore_listen_addr(17, "127.0.0.1", 0, AF_INET, 1), -2);
    EXPECT_EQ(ecore_listen_addr(99, "127.0.0.1", 0, AF_INET, 0), -2);
    EXPECT_EQ(context_->udp_state.socket, 0);
    EXPECT_EQ(context_->stack_thread, nullptr);
    EXPECT_EQ(context_->current_transport, nullptr);
}

TEST_F(UdpTest, ListenStartsOneThreadAndTheLastListenIsCurrent) {
    ASSERT_EQ(ecore_listen_addr(17, "127.0.0.1", 0, AF_INET, 0), 0);
    EXPECT_STREQ(context_->transport_name, "UDP");
    EXPECT_EQ(context_->current_transport, &context_->udp);
    core_thread_t* thread = context_->stack_thread;
    ASSERT_NE(thread, nullptr);
    const int first_socket = context_->udp_state.socket;
    const int adopted = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(ecore_listen_socket(17, adopted, 5070), 0);
    EXPECT_EQ(context_->stack_thread, thread);
    EXPECT_EQ(context_->udp_state.socket, adopted);
    EXPECT_EQ(context_->udp.port, 5070);
    close(first_socket);
    EXPECT_EQ(ecore_listen_socket(254, adopted, 5070), -2);
}

TEST_F(UdpTest, Ipv6WithoutAddressBindsTheAnyAddress) {
    const int probe = socket(AF_INET6, SOCK_DGRAM, 0);
    SUPPORT_REQUIRE(probe >= 0, "no IPv6");
    close(probe);
    ASSERT_EQ(ecore_listen_addr(17, nullptr, 0, AF_INET6, 0), 0);
    EXPECT_STREQ(context_->udp.interface, "::0");
    EXPECT_EQ(context_->udp_state.local_address.ss_family, AF_INET6);
    int v6only = 0;
    socklen_t length = sizeof v6only;
    ASSERT_EQ(getsockopt(context_->udp_state.socket, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &length), 0);
    EXPECT_EQ(v6only, 1);
}

struct ShapeCase {
    core_timeval_t timeout;
    int seconds;
    int microseconds;
};

TEST(WaitShapingTest, Table) {
    const ShapeCase cases[] = {
        {{365 * 24 * 3600, 123}, 5, 123},  // no timer: 5 s plus the engine's microseconds
        {{6, 0}, 5, 0},
        {{2, 500000}, 2, 30000},  // due in 2.5 s: 2.03 s
        {{0, 950000}, 1, 10000},  // due in 0.95 s: 1.01 s
        {{0, 0}, 0, 30000},       // due or events pending: 30 ms
        {{5, 900000}, 6, 10000},
    };
    for (const ShapeCase& c : cases) {
        int seconds = -1;
        int microseconds = -1;
        ecore_shape_wait(&c.timeout, &seconds, &microseconds);
        EXPECT_EQ(seconds, c.seconds) << c.timeout.tv_sec << "." << c.timeout.tv_usec;
        EXPECT_EQ(microseconds, c.microseconds) << c.timeout.tv_sec << "." << c.timeout.tv_usec;
    }
}

int64_t fake_now_ms = 0;
int64_t fake_clock() { return fake_now_ms; }

class KeepaliveTest : public UdpTest {
protected:
    void SetUp() override {
        UdpTest::SetUp();
        fake_now_ms = 1000000;
        core_clock_set_source(fake_clock);
        listen_udp();
        ASSERT_EQ(ecore_reg_init(&registration_, "sip:a@127.0.0.1", "sip:127.0.0.1", "sip:a@127.0.0.1"), 0);
        context_->registrations = registration_;
        registration_->state = 2;
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        peer.sin_port = htons(static_cast<uint16_t>(peer_port_));
        std::memcpy(&registration_->destination, &peer, sizeof peer);
        registration_->destination_length = sizeof peer;
        // A registered account whose keep-alive is the transport's own (EnableUDPUpdate 1).
        line_ = std::make_unique<LineContext>();
        line_->line_state = 2;
        line_->nat.keepalive_type = 1;
        line_->nat.keepalive_interval_ms = 15000;
        context_->line_context = line_.get();
    }
    void TearDown() override {
        context_->line_context = nullptr;
        core_clock_set_source(nullptr);
        UdpTest::TearDown();
    }
    ecore_reg_t* registration_ = nullptr;
    std::unique_ptr<LineContext> line_;
};

TEST_F(KeepaliveTest, FirstKeepaliveLeavesOneIntervalAfterTheFirstCheck) {
    context_->options.keepalive_interval = 15000;
    ecore_keepalive_check();
    fake_now_ms += 14999;
    ecore_keepalive_check();
    fake_now_ms += 1;
    ecore_keepalive_check();
    EXPECT_EQ(peer_receive(), "\r\n\r\n");
    EXPECT_EQ(peer_receive(), "");  // exactly one
    fake_now_ms += 15000;
    ecore_keepalive_check();
    EXPECT_EQ(peer_receive(), "\r\n\r\n");
}

TEST_F(KeepaliveTest, IntervalZeroRunsNoCheck) {
    context_->options.keepalive_interval = 0;
    ASSERT_EQ(ecore_wakeup(), 1);  // the turn's wait returns at once
    EXPECT_EQ(ecore_execute(), 0);
    EXPECT_EQ(context_->keepalive_due.tv_sec, 0);
    context_->options.keepalive_interval = 15000;
    ASSERT_EQ(ecore_wakeup(), 1);
    EXPECT_EQ(ecore_execute(), 0);
    EXPECT_NE(context_->keepalive_due.tv_sec, 0);
}

// The wait the next turn of the stack thread chooses, from the engine's time to its next timer.
core_timeval_t chosen_wait() {
    core_timeval_t timeout{0, 0};
    core_timers_get_timeout(ecore_context_get()->engine, &timeout);
    core_timeval_t wait{0, 0};
    ecore_shape_wait(&timeout, &wait.tv_sec, &wait.tv_usec);
    return wait;
}

// 5 s plus the engine's microseconds: the wait of an instance without a timer due soon.
bool is_long_wait(const core_timeval_t& wait) { return wait.tv_sec == 5; }

// Turns of the stack thread over the fake clock: each turn's wait is chosen as the loop does and
// then passes on the clock at once (a wake-up byte ends the real wait).
class StackTurnsTest : public UdpTest {
protected:
    void SetUp() override {
        UdpTest::SetUp();
        fake_now_ms = 1000500;  // deadlines fall between whole seconds
        core_clock_set_source(fake_clock);
        listen_udp();
        context_->options.keepalive_interval = 0;
    }
    void TearDown() override {
        core_clock_set_source(nullptr);
        UdpTest::TearDown();
    }

    // Runs one turn; the wait it chose.
    core_timeval_t turn() {
        const core_timeval_t wait = chosen_wait();
        fake_now_ms += wait.tv_sec * 1000LL + wait.tv_usec / 1000;
        EXPECT_EQ(ecore_wakeup(), 1);
        EXPECT_EQ(ecore_execute(), 0);
        return wait;
    }

    int engine_transactions() {
        core_engine_t* engine = context_->engine;
        return core_list_size(&engine->ict_transactions) + core_list_size(&engine->ist_transactions) +
               core_list_size(&engine->nict_transactions) + core_list_size(&engine->nist_transactions);
    }
};

// A BYE outside any dialog, as the peer sends it; the number tells the transactions apart.
std::string stray_bye(int number) {
    std::string bye = request_text("BYE", "sip:bob@127.0.0.1");
    const std::string n = std::to_string(number);
    bye.replace(bye.find("To: <sip:bob@127.0.0.1>"), 23, "To: <sip:bob@127.0.0.1>;tag=gone");
    bye.replace(bye.find("z9hG4bKBYE1"), 11, "z9hG4bKBYE" + n);
    bye.replace(bye.find("Call-ID: c1@"), 12, "Call-ID: c" + n + "@");
    return bye;
}

// Two BYEs outside any dialog, 300 ms apart, are answered 481 by the stack; each server
// transaction then leaves with the next turn, keeping only the record that answers
// retransmissions. The loop waits up to 5 s at a time and 30 ms while a timer is less than a
// second away; once the transactions have left the wait is the long one again, and an idle
// minute takes 12 turns.
TEST_F(StackTurnsTest, LongWaitReturnsOnceTheFinishedTransactionsLeave) {
    const int64_t first_ms = fake_now_ms;
    for (int number : {1, 2}) {
        const std::string bye = stray_bye(number);
        peer_send(bye.data(), bye.size());
        ASSERT_EQ(ecore_execute(), 0);  // the datagram ends the wait: read, 481, the record kept
        fake_now_ms += 300;
    }
    // The first left with the second's turn.
    ASSERT_EQ(core_list_size(&context_->engine->nist_transactions), 1);
    EXPECT_FALSE(is_long_wait(chosen_wait()));

    int short_turns = 0;
    while (engine_transactions() > 0 && fake_now_ms - first_ms < 40000) {
        const core_timeval_t wait = turn();
        if (wait.tv_sec == 0 && wait.tv_usec == 30000) ++short_turns;
    }
    EXPECT_EQ(engine_transactions(), 0);
    EXPECT_EQ(core_list_size(&context_->transactions), 0);  // the finished transactions were freed
    EXPECT_EQ(core_engine_retired_count(context_->engine), 2);
    EXPECT_EQ(short_turns, 1);
    EXPECT_TRUE(is_long_wait(chosen_wait()));

    const int64_t idle_from_ms = fake_now_ms;
    int turns = 0;
    while (fake_now_ms - idle_from_ms < 60000) {
        const core_timeval_t wait = turn();
        EXPECT_EQ(wait.tv_sec, 5);
        EXPECT_EQ(wait.tv_usec, 0);
        ++turns;
    }
    EXPECT_EQ(turns, 12);
}

TEST_F(UdpTest, QuitTwiceAndInitAgain) {
    ASSERT_EQ(ecore_listen_addr(17, "127.0.0.1", 0, AF_INET, 0), 0);
    ecore_quit();
    EXPECT_TRUE(support::log_contains("Child process exited"));
    EXPECT_EQ(context_->stop_flag, -1);
    ecore_context_t expected{};
    expected.stop_flag = -1;
    EXPECT_EQ(std::memcmp(context_, &expected, sizeof expected), 0);
    support::clear_log();
    ecore_quit();
    EXPECT_TRUE(support::log_contains("already stopped!"));
    EXPECT_EQ(context_->stop_flag, -1);
    ASSERT_EQ(ecore_init(), 0);
    EXPECT_EQ(context_->stop_flag, 0);
    EXPECT_EQ(ecore_listen_addr(17, "127.0.0.1", 0, AF_INET, 0), 0);
}

TEST_F(UdpTest, QuitWhileHoldingTheLockJoinsTheThread) {
    ASSERT_EQ(ecore_listen_addr(17, "127.0.0.1", 0, AF_INET, 0), 0);
    ASSERT_EQ(ecore_lock(), 0);
    ecore_quit();
    EXPECT_TRUE(support::log_contains("Waiting Child Process"));
    EXPECT_TRUE(support::log_contains("Child process exited"));
    EXPECT_FALSE(ecore_lock_held());
    EXPECT_TRUE(all_zero(&context_->udp_state, sizeof context_->udp_state));
}

TEST_F(UdpTest, StackThreadHandlesIncomingDatagrams) {
    ASSERT_EQ(ecore_listen_addr(17, "127.0.0.1", 0, AF_INET, 0), 0);
    stack_port_ = context_->udp.port;
    const std::string text = request_text("OPTIONS", "sip:bob@127.0.0.1");
    peer_send(text.data(), text.size());
    for (int i = 0; i < 200 && !support::log_contains("Received message"); ++i) usleep(5000);
    EXPECT_TRUE(support::log_contains("Received message"));
}

// A socket numbered above what an fd_set holds (1024), as a process with many connections gets,
// is watched and read by the socket wait like any other.
TEST_F(UdpTest, SocketWaitReadsADescriptorAboveTheSelectLimit) {
    constexpr int kHighDescriptor = 1500;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur <= kHighDescriptor) {
        SUPPORT_REQUIRE(limit.rlim_max > kHighDescriptor, "descriptor limit below " + std::to_string(kHighDescriptor));
        limit.rlim_cur = kHighDescriptor + 1;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    listen_udp();
    const int socket_fd = context_->udp_state.socket;
    ASSERT_EQ(dup2(socket_fd, kHighDescriptor), kHighDescriptor);
    close(socket_fd);
    ecore_udp_set_socket(kHighDescriptor);  // closed with the transports at quit
    const std::string text = request_text("OPTIONS", "sip:bob@127.0.0.1");
    peer_send(text.data(), text.size());
    EXPECT_EQ(ecore_read_message(1, 1, 0), 0);
    EXPECT_EQ(parsed_messages(), std::vector<std::string>{"OPTIONS"});
}

}  // namespace
}  // namespace udptest
