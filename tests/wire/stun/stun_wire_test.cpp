// The STUN client against a real server started for the test on 127.0.0.1, with 127.0.0.2 as
// its alternate address so that CHANGE-REQUEST works. STUN_WIRE_SERVER names the server
// ("stund" or "coturn"). Without the server's program the test is skipped (exit 77), except
// under CI, where it fails.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "stack/transport/stun.h"
#include "stack/transport/stun_udp.h"
#include "support/env.h"
#include "support/sipua_fakes.h"

namespace {

// Starts a real STUN server on two loopback addresses and runs the client's calls against it. The
// suite setup finds a free port pair, forks the server and waits until both addresses answer; the
// tests then share that one process, and the suite teardown ends it. Addresses and ports are kept
// in host byte order, so values from getsockname go through ntohs before they are compared.
constexpr uint32_t kPrimary = 0x7F000001;    // 127.0.0.1
constexpr uint32_t kAlternate = 0x7F000002;  // 127.0.0.2

std::string server_kind() {
    const char* kind = std::getenv("STUN_WIRE_SERVER");
    return kind != nullptr ? kind : "stund";
}

std::string program_of(const std::string& kind) { return kind == "coturn" ? "/usr/bin/turnserver" : "/usr/sbin/stund"; }

std::vector<std::string> arguments_of(const std::string& kind, int port, const std::string& dir) {
    // The alternate port is always the next one, so port 40000 goes with 40001; free_port_pair
    // checks both.
    std::string primary = std::to_string(port), alternate = std::to_string(port + 1);
    if (kind == "coturn")
        return {"turnserver", "-n", "--stun-only", "--no-cli", "--no-tls", "--no-dtls", "--no-tcp",
                "-L", "127.0.0.1", "-L", "127.0.0.2", "--listening-port", primary, "--alt-listening-port",
                alternate, "--userdb", dir + "/turndb", "--pidfile", dir + "/turnserver.pid", "--log-file",
                "stdout", "--simple-log"};
    return {"stund", "-h", "127.0.0.1", "-a", "127.0.0.2", "-p", primary, "-o", alternate};
}

// True when a UDP socket can be bound to the address and port just now.
bool udp_port_free(uint32_t address, int port) {
    // Note the argument order: stun_open_port takes the port first.
    int sock = stun_open_port(port, address);
    if (sock < 0) return false;
    ::close(sock);
    return true;
}

// A port P such that P and P+1 are free on both addresses.
int free_port_pair() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Port 0 lets the system choose. The socket is closed before the checks below, because its
        // own binding would make the port look taken.
        int sock = stun_open_port(0, kPrimary);
        sockaddr_in local{};
        socklen_t size = sizeof local;
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&local), &size);
        ::close(sock);
        int port = ntohs(local.sin_port);
        // The limit keeps port + 1 within the valid range. The ports are only probed, so another
        // process may still take one before the server binds it; start() tries again for that
        // case.
        if (port < 65000 && udp_port_free(kPrimary, port) && udp_port_free(kPrimary, port + 1) &&
            udp_port_free(kAlternate, port) && udp_port_free(kAlternate, port + 1))
            return port;
    }
    return -1;
}

stun_address_t endpoint(uint32_t address, int port) {
    stun_address_t record{};
    record.family = STUN_FAMILY_IPV4;
    record.address.ipv4 = address;
    record.port = static_cast<uint16_t>(port);
    return record;
}

// True once the address and port answer a Binding Request, within about five seconds.
bool answers(uint32_t address, int port) {
    int sock = stun_open_port(0, 0);
    stun_address_t server = endpoint(address, port);
    bool answered = false;
    // Each round sends a new request and waits up to 100 ms, so a request lost while the server
    // was still starting does no harm; 50 rounds give the five seconds.
    for (int i = 0; i < 50 && !answered; ++i) {
        stun_request_t request{};
        if (stun_send_test(sock, &server, 1, &request) != 1) break;
        stun_address_t mapped{}, changed{};
        unsigned char id[STUN_TRANSACTION_ID_SIZE];
        answered = stun_wait_readable(sock, 100) && stun_receive_response(sock, &mapped, &changed, id) == 1;
    }
    ::close(sock);
    return answered;
}

// The server program in a process group of its own, killed with the test process at the latest.
class server_process {
public:
    bool start(const std::string& kind) {
        char pattern[] = "/tmp/stun-wire-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return false;
        dir_ = pattern;
        // Each attempt takes a new port pair. A server that answers on only one address counts as
        // failed and is stopped before the next try.
        for (int attempt = 0; attempt < 3; ++attempt) {
            port_ = free_port_pair();
            if (port_ < 0) return false;
            if (spawn(program_of(kind), arguments_of(kind, port_, dir_)) && answers(kPrimary, port_) &&
                answers(kAlternate, port_))
                return true;
            stop();
        }
        return false;
    }

    void stop() {
        // The guard matters for kill below: with pid_ at -1 the negated value would be process 1,
        // and with 0 it would be the test's own group.
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGTERM);
        int status = 0;
        // Gives the server 50 rounds of 50 ms, about 2.5 seconds, to end after SIGTERM; after that
        // SIGKILL follows and the wait blocks until the child is reaped.
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    ~server_process() {
        // Stops the server first, so it no longer writes into the folder being removed. After an
        // earlier stop() this does nothing.
        stop();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    int port() const { return port_; }
    const std::string& log_path() const { return log_; }

private:
    bool spawn(const std::string& program, const std::vector<std::string>& arguments) {
        // Built before the fork, so the child needs no allocation. The pointers lead into
        // arguments, which must stay unchanged until execv.
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        log_ = dir_ + "/server.log";
        pid_t parent = ::getpid();
        // Parent and child both call setpgid, so the group exists whichever runs first and stop()
        // can signal it.
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the parent died before prctl took effect, no death signal would come; a changed
            // parent id shows this, and the child leaves. It uses _exit so that the test's exit
            // handlers do not run twice.
            if (::getppid() != parent) ::_exit(127);
            // Sends stdout and stderr to the same log file.
            if (std::freopen(log_.c_str(), "w", stdout) == nullptr || ::dup2(STDOUT_FILENO, STDERR_FILENO) < 0)
                ::_exit(127);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
        // True means only that the fork worked. A failed execv shows up later, when answers() gets
        // no reply.
        return true;
    }

    std::string dir_, log_;
    // -1 while there is no child to stop.
    pid_t pid_ = -1;
    int port_ = -1;
};

class StunWire : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string kind = server_kind();
        if (::access(program_of(kind).c_str(), X_OK) != 0) {
            std::fprintf(stderr, "%s is not installed\n", program_of(kind).c_str());
            // Leaves the whole test program with the skip code. Under CI the setup returns instead
            // with server_ still null, and the assertion in SetUp fails each test.
            if (!support::running_under_ci()) std::exit(support::kSkipExitCode);
            return;
        }
        server_ = new server_process;
        if (!server_->start(kind)) {
            std::fprintf(stderr, "%s did not start; see %s\n", kind.c_str(), server_->log_path().c_str());
            delete server_;
            server_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        support::reset_sipua_fakes();
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can use the
        // server without checking it.
        ASSERT_NE(nullptr, server_) << server_kind() << " is not running";
        ASSERT_EQ(0, stun_parse_server_name(("127.0.0.1:" + std::to_string(server_->port())).c_str(), &server_record_, 0));
    }

    static server_process* server_;
    stun_address_t server_record_{};
};

// Static because one server process serves all tests of the suite.
server_process* StunWire::server_ = nullptr;

TEST_F(StunWire, MappedAddressIsTheLocalAddressAndPort) {
    int sock = stun_open_port(0, kPrimary);
    ASSERT_GE(sock, 0);
    sockaddr_in local{};
    socklen_t size = sizeof local;
    ASSERT_EQ(0, ::getsockname(sock, reinterpret_cast<sockaddr*>(&local), &size));
    stun_address_t mapped{};
    ASSERT_EQ(0, stun_get_mapped_address_retry(&server_record_, &mapped, sock));
    EXPECT_EQ(STUN_FAMILY_IPV4, mapped.family);
    EXPECT_EQ(kPrimary, mapped.address.ipv4);
    EXPECT_EQ(ntohs(local.sin_port), mapped.port);
    ::close(sock);

    // Second way in: the client is given a port number instead of an open socket, and the mapped
    // port must be that number, as nothing translates it on loopback.
    int free_port = free_port_pair();
    ASSERT_GT(free_port, 0);
    ASSERT_EQ(0, stun_get_port_mapped_address(&server_record_, free_port, &mapped));
    EXPECT_EQ(free_port, mapped.port);
}

TEST_F(StunWire, EveryTestIsAnswered) {
    // Runs each test number against the same server; SCOPED_TRACE names the number in a failure
    // message.
    for (int test : {1, 2, 3, 4}) {
        SCOPED_TRACE(test);
        stun_address_t mapped{};
        EXPECT_EQ(0, stun_test(&server_record_, test, 0, &mapped));
        EXPECT_EQ(kPrimary, mapped.address.ipv4);
    }
}

TEST_F(StunWire, NatTypeOnLoopbackIsOpen) {
    stun_address_t mapped{};
    EXPECT_EQ(STUN_NAT_OPEN, stun_nat_type(&server_record_, &mapped));
    EXPECT_EQ(kPrimary, mapped.address.ipv4);
}

TEST_F(StunWire, TwoThreadsQueryAtOnce) {
    // Starts at a value other than 0, so a query that stored no result cannot pass as a success.
    int results[2] = {-2, -2};
    stun_address_t mapped[2] = {};
    std::thread first([&] { results[0] = stun_get_port_mapped_address(&server_record_, 0, &mapped[0]); });
    results[1] = stun_get_port_mapped_address(&server_record_, 0, &mapped[1]);
    // The join must come before the checks, since the thread writes results[0] and mapped[0].
    first.join();
    EXPECT_EQ(0, results[0]);
    EXPECT_EQ(0, results[1]);
    // Different ports show that the two simultaneous queries did not share a socket.
    EXPECT_NE(mapped[0].port, mapped[1].port);
}

}  // namespace
