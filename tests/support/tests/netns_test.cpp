// Runs through netns-run: the namespace holds lo and eth0 as the phone expects them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "support/child_process.h"
#include "support/env.h"
#include "support/files.h"
#include "support/kamailio_registrar.h"
#include "support/phone_root.h"
#include "support/ports.h"
#include "support/sipp.h"
#include "support/wait.h"

namespace support {
namespace {

class Netns : public ::testing::Test {
protected:
    void SetUp() override { SUPPORT_REQUIRE(in_test_namespace(), "not inside netns-run"); }
};

// Returns the names from /proc/net/dev, each followed by a space, as in "lo eth0 ". The closing
// space lets a caller search for "eth0 " without matching a longer name such as eth01.
std::string interface_names() {
    std::istringstream dev(read_file("/proc/net/dev").value_or(""));
    std::string line, names;
    // The first two lines of the table are column headings.
    std::getline(dev, line);
    std::getline(dev, line);
    while (std::getline(dev, line)) {
        // A row looks like "    lo: 1234 ...". The cut at the colon leaves "    lo", and the
        // stream extraction drops the padding.
        std::istringstream fields(line.substr(0, line.find(':')));
        std::string name;
        fields >> name;
        names += name + " ";
    }
    return names;
}

TEST_F(Netns, ProcNetDevListsLoAndEth0) {
    const std::string names = interface_names();
    EXPECT_NE(names.find("lo "), std::string::npos) << names;
    EXPECT_NE(names.find("eth0 "), std::string::npos) << names;
}

TEST_F(Netns, Eth0CarriesTheTestAddressAndMac) {
    // The socket only serves as a handle for the ioctl calls; it is neither bound nor used for
    // traffic.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // The address, hardware address and flags share a union inside ifreq, so each answer has to be
    // read before the next ioctl overwrites it. The name lies outside that union and stays set for
    // all three calls.
    ifreq request{};
    std::strcpy(request.ifr_name, "eth0");
    ASSERT_EQ(ioctl(fd, SIOCGIFADDR, &request), 0);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&request.ifr_addr)->sin_addr, text, sizeof text);
    EXPECT_STREQ(text, "127.0.1.1");

    ASSERT_EQ(ioctl(fd, SIOCGIFHWADDR, &request), 0);
    // The last four bytes repeat the IPv4 address: 7f 00 01 01 is 127.0.1.1.
    const unsigned char expected[6] = {0x02, 0x00, 0x7f, 0x00, 0x01, 0x01};
    EXPECT_EQ(std::memcmp(request.ifr_hwaddr.sa_data, expected, 6), 0);

    ASSERT_EQ(ioctl(fd, SIOCGIFFLAGS, &request), 0);
    EXPECT_TRUE(request.ifr_flags & IFF_UP);
    close(fd);
}

// Opens a UDP socket on a port chosen by the kernel (port 0); callers learn the port through
// getsockname and close the socket themselves.
int bound_udp_socket(const char* address) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in sa = ipv4_socket_address(address, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0) << address;
    // A datagram that never arrives makes recvfrom fail after two seconds instead of hanging the
    // test.
    timeval wait{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

TEST_F(Netns, UdpFlowsBetweenEth0AndLoopback) {
    const int eth0 = bound_udp_socket("127.0.1.1");
    const int lo = bound_udp_socket("127.0.0.1");
    // The first round sends from eth0 to lo, the second from lo to eth0.
    for (auto [from, to] : {std::pair{eth0, lo}, std::pair{lo, eth0}}) {
        sockaddr_in target{};
        socklen_t length = sizeof target;
        getsockname(to, reinterpret_cast<sockaddr*>(&target), &length);
        ASSERT_EQ(sendto(from, "ping", 4, 0, reinterpret_cast<sockaddr*>(&target), length), 4);
        sockaddr_in source{};
        // length is both input and output for these socket calls, so it is set again before each
        // use.
        length = sizeof source;
        // Zero-filled and longer than the four bytes received, so "ping" ends in a NUL for the
        // string comparison.
        char got[8] = {};
        ASSERT_EQ(recvfrom(to, got, sizeof got, 0, reinterpret_cast<sockaddr*>(&source), &length), 4);
        EXPECT_STREQ(got, "ping");
        sockaddr_in expected_source{};
        length = sizeof expected_source;
        getsockname(from, reinterpret_cast<sockaddr*>(&expected_source), &length);
        // The receiver has to see the address the sender is bound to, which shows that it was not
        // rewritten on the way between the interfaces.
        EXPECT_EQ(source.sin_addr.s_addr, expected_source.sin_addr.s_addr);
    }
    close(eth0);
    close(lo);
}

class NetnsRegistrar : public Netns {
protected:
    void SetUp() override {
        Netns::SetUp();
        SUPPORT_REQUIRE(KamailioRegistrar::available() && sipp_available(), "kamailio or sipp missing");
    }
};

// Waits until `count` processes have reached this point: a marker file each in `dir`.
bool meet_at_barrier(const std::string& dir, size_t count) {
    // Markers are named by process id and stay in place, so the count only grows and a process
    // that polls late still sees the others.
    write_file(dir + "/" + std::to_string(getpid()), "");
    return wait_until(
        [&] {
            // A directory_iterator can be walked only once, so each poll opens a new one.
            const auto entries = std::filesystem::directory_iterator(dir);
            return static_cast<size_t>(std::distance(begin(entries), end(entries))) >= count;
        },
        std::chrono::milliseconds(20000));
}

TEST_F(NetnsRegistrar, ListensOnTheDefaultPortAndRegistersEth0) {
    PhoneRoot root;
    KamailioRegistrar registrar(root);
    EXPECT_EQ(registrar.port(), kDefaultSipPort);

    // Run twice at once by the next test: both registrars hold port 5060 at the same time.
    if (const char* barrier = std::getenv("PHONE_TEST_BARRIER")) {
        // The registrar above is already running when the marker is written, so passing the
        // barrier means that both registrars are up together. Run on its own, without the
        // variable, the test skips this step.
        ASSERT_TRUE(meet_at_barrier(barrier, 2));
    }

    SippOptions options;
    options.scenario = "uac_register.xml";
    options.local_address = "127.0.1.1";
    options.user = options.auth_user = registrar.account().user;
    options.auth_password = registrar.account().password;
    const SippResult run = run_sipp(root, options);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    // The log has to show a SIP address for the user at eth0's address, not at 127.0.0.1.
    EXPECT_NE(run.log.find("<sip:alice@127.0.1.1:"), std::string::npos) << run.log;
}

// Runs this test binary twice, each time in a namespace of its own and limited to the test above.
// The two runs meet at a barrier directory under this test's root.
TEST_F(NetnsRegistrar, ParallelNamespacesEachHaveTheirOwnPort5060) {
    PhoneRoot root;
    const std::string barrier = root.path("/tmp/barrier");
    std::filesystem::create_directories(barrier);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<std::unique_ptr<ChildProcess>> runs;
    // Both runs have to be started before either is waited for: a lone run would find one marker,
    // wait 20 seconds for the second and fail.
    for (int i = 0; i < 2; ++i) {
        runs.push_back(std::make_unique<ChildProcess>(ChildProcess::Options{
            {PHONE_NETNS_RUN, self, "--gtest_filter=NetnsRegistrar.ListensOnTheDefaultPortAndRegistersEth0"},
            environment_with({"PHONE_TEST_BARRIER=" + barrier}),
            root.path("/run/log/run" + std::to_string(i) + ".log")}));
    }
    for (auto& run : runs) {
        // Longer than the 20 seconds a run may spend at the barrier, so that a barrier failure is
        // reported by the run itself.
        const auto status = run->wait(std::chrono::milliseconds(50000));
        const std::string output = read_file(run->output_path()).value_or("");
        ASSERT_TRUE(status.has_value()) << output;
        EXPECT_EQ(status->code(), 0) << output;
        // A skipped test also makes gtest exit with 0, so the output has to show one passed test
        // and no skip.
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
        EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
    }
}

}  // namespace
}  // namespace support
