#include <gtest/gtest.h>

#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_stun_server.h"
#include "rootfs.h"
#include "stack/transport/stun.h"
#include "support/sipua_fakes.h"

namespace {

using stun_fake::bytes;
using stun_fake::ipv4_value;
using stun_fake::message;
using stun_fake::reply;
using stun_fake::request_seen;
using stun_fake::transaction_id_of;

// Host byte order, 127.0.0.1. The client reports addresses in this order too, so results compare
// directly; only a sockaddr needs htonl.
constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kForeign = 0xC0000201;  // 192.0.2.1, never one of this host's addresses

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A UDP socket on 127.0.0.1 and any port; its port goes to *port.
int loopback_socket(uint16_t* port) {
    // The caller owns the returned descriptor and closes it.
    int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The zeroed sin_port asks the kernel for a free port, which getsockname reads back below.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(kLoopback);
    socklen_t size = sizeof local;
    // EXPECT and not ASSERT: gtest's fatal checks compile only in functions that return void.
    EXPECT_EQ(0, ::bind(sock, reinterpret_cast<sockaddr*>(&local), size));
    EXPECT_EQ(0, ::getsockname(sock, reinterpret_cast<sockaddr*>(&local), &size));
    *port = ntohs(local.sin_port);
    return sock;
}

// The server still records the request, so a test can count the tries of a client that hears
// nothing.
std::vector<reply> silent(const request_seen&) { return {}; }

// Copies the request's transaction id into the answer; without that the client would take it for
// an answer to something else.
bytes mapped_response(const request_seen& request, uint32_t address, uint16_t port) {
    return message(STUN_BINDING_RESPONSE, transaction_id_of(request.data),
                   {{STUN_ATTR_MAPPED_ADDRESS, ipv4_value(address, port)}});
}

class StunQuery : public ::testing::Test {
protected:
    // Some tests count log lines exactly, so lines left by an earlier test would break them.
    void SetUp() override { support::reset_sipua_fakes(); }
};

TEST_F(StunQuery, MappedAddressIsTheSourceTheServerSaw) {
    stun_fake::server server(stun_fake::mirror);
    stun_address_t record = server.address();
    uint16_t port = 0;
    int sock = loopback_socket(&port);
    stun_address_t mapped{};
    ASSERT_EQ(0, stun_get_mapped_address(&record, &mapped, sock));
    EXPECT_EQ(kLoopback, mapped.address.ipv4);
    EXPECT_EQ(port, mapped.port);
    EXPECT_EQ(STUN_FAMILY_IPV4, mapped.family);
    ASSERT_EQ(1u, server.requests().size());
    // 2 bytes of type, 2 of length and 16 of transaction id: a bare header without attributes.
    EXPECT_EQ(20u, server.requests()[0].data.size());
    EXPECT_EQ(1, server.requests()[0].data[4]);
    EXPECT_EQ(0, stun_get_mapped_address_retry(&record, &mapped, sock));
    ::close(sock);
}

// One row: how the server answers the first request, and what the query makes of it. Two requests
// mean the first answer was refused and the query tried again; one means the query settled within
// its first try.
struct first_answer_case {
    const char* name;
    // Replies to the first request; later requests get the mirror answer.
    std::vector<reply> (*first)(const request_seen&);
    size_t requests;  // requests the query sends in all
    uint32_t mapped;  // address the query ends with
};

// The error carries a usable mapped address on purpose: a client that read the attributes without
// checking the message type would end with kForeign instead of kLoopback.
std::vector<reply> error_response(const request_seen& r) {
    return {{message(STUN_BINDING_ERROR_RESPONSE, transaction_id_of(r.data),
                     {{STUN_ATTR_MAPPED_ADDRESS, ipv4_value(kForeign, 1)}})}};
}

std::vector<reply> other_transaction(const request_seen& r) {
    bytes id = transaction_id_of(r.data);
    // XOR with 0xFF changes the byte whatever its value, so the id differs from the request's in
    // exactly its last byte and a comparison that stops short would miss it.
    id[15] ^= 0xFF;
    return {{message(STUN_BINDING_RESPONSE, id, {{STUN_ATTR_MAPPED_ADDRESS, ipv4_value(kForeign, 1)}})}};
}

// The same mapped address that is accepted behind an optional attribute is refused here, behind
// SOURCE-ADDRESS, and costs a second request.
std::vector<reply> source_address_first(const request_seen& r) {
    return {{message(STUN_BINDING_RESPONSE, transaction_id_of(r.data),
                     {{STUN_ATTR_SOURCE_ADDRESS, ipv4_value(kLoopback, 3478)},
                      {STUN_ATTR_MAPPED_ADDRESS, ipv4_value(kForeign, 1)}})}};
}

// A forged answer from another port, then the server's own.
std::vector<reply> forged_then_real(const request_seen& r) {
    // Both answers carry the right transaction id, so only the source port separates them. The
    // forged one is listed first; dropping it must not use up the try, hence one request in the
    // table.
    return {{mapped_response(r, kForeign, 1), true}, {mapped_response(r, kLoopback, r.port)}};
}

std::vector<reply> optional_first(const request_seen& r) {
    // STUN lets a receiver skip attribute types from 0x8000 up, so the mapped address behind this
    // one still counts. Its 4-byte value needs no padding.
    return {{message(STUN_BINDING_RESPONSE, transaction_id_of(r.data),
                     {{0x8022, {'s', 'r', 'v', '1'}}, {STUN_ATTR_MAPPED_ADDRESS, ipv4_value(kForeign, 7)}})}};
}

// Follows each row to its end. For "another transaction", request 1 gets a foreign id and is
// refused, request 2 gets the mirror answer, and the query ends with kLoopback after 2 requests.
// For "optional attribute first", request 1 is enough and the result is kForeign.
TEST_F(StunQuery, FirstAnswerDecidesTheTry) {
    const first_answer_case cases[] = {
        {"binding error response", error_response, 2, kLoopback},
        {"another transaction", other_transaction, 2, kLoopback},
        {"source address before mapped address", source_address_first, 2, kLoopback},
        {"forged answer from another port", forged_then_real, 1, kLoopback},
        {"optional attribute first", optional_first, 1, kForeign},
    };
    for (const first_answer_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag lives inside the closure, so it needs mutable and starts afresh with each row's
        // server. The row is captured by reference, which holds because the server is destroyed at
        // the end of the loop body, before the table.
        stun_fake::server server([&c, first = true](const request_seen& r) mutable {
            if (!first) return stun_fake::mirror(r);
            first = false;
            return c.first(r);
        });
        stun_address_t record = server.address();
        uint16_t port = 0;
        int sock = loopback_socket(&port);
        stun_address_t mapped{};
        EXPECT_EQ(0, stun_get_mapped_address(&record, &mapped, sock));
        EXPECT_EQ(c.mapped, mapped.address.ipv4);
        EXPECT_EQ(c.requests, server.requests().size());
        ::close(sock);
    }
}

TEST_F(StunQuery, NoAnswerFailsAfterThreeWaitsOfThreeSeconds) {
    // The index shows up as the "[002]" prefix of the log line checked below.
    support::set_line_index(2);
    stun_fake::server server(silent);
    stun_address_t record = server.address();
    uint16_t port = 0;
    int sock = loopback_socket(&port);
    stun_address_t mapped{};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, stun_get_mapped_address(&record, &mapped, sock));
    // Three waits of 3 s make 9 s; the 0.1 s less allows for timer rounding.
    EXPECT_GE(seconds_since(start), 8.9);
    EXPECT_EQ(3u, server.requests().size());
    // A retransmission keeps the transaction id, so a late answer still counts.
    EXPECT_EQ(server.requests()[0].data, server.requests()[2].data);
    // The failure is logged once for the whole query, not once per wait.
    ASSERT_EQ(1u, support::logged_lines().size());
    EXPECT_EQ("[002] stun get map address err\n", support::logged_lines()[0].text);
    EXPECT_EQ(6, support::logged_lines()[0].module);
    EXPECT_EQ(4, support::logged_lines()[0].level);
    ::close(sock);
}

TEST_F(StunQuery, CallerErrorsFailAtOnce) {
    stun_fake::server server(stun_fake::mirror);
    stun_address_t record = server.address();
    stun_address_t mapped{};
    uint16_t port = 0;
    int sock = loopback_socket(&port);
    EXPECT_EQ(-1, stun_get_mapped_address(nullptr, &mapped, sock));
    EXPECT_EQ(-1, stun_get_mapped_address(&record, nullptr, sock));
    EXPECT_EQ(-1, stun_get_mapped_address(&record, &mapped, -1));
    // The retry variant hands a negative socket back as its result, so -5 comes out as -5.
    EXPECT_EQ(-5, stun_get_mapped_address_retry(&record, &mapped, -5));
    stun_address_t no_port = record;
    no_port.port = 0;
    EXPECT_EQ(-1, stun_get_mapped_address_retry(&no_port, &mapped, sock));
    // Bad arguments are refused before anything is sent, and so without the 9 s of waiting.
    EXPECT_TRUE(server.requests().empty());
    ::close(sock);
}

TEST_F(StunQuery, PortMappedAddressUsesThatLocalPort) {
    stun_fake::server server(stun_fake::mirror);
    stun_address_t record = server.address();
    uint16_t port = 0;
    ::close(loopback_socket(&port));  // a port that was free a moment ago
    stun_address_t mapped{};
    ASSERT_EQ(0, stun_get_port_mapped_address(&record, port, &mapped));
    EXPECT_EQ(port, mapped.port);
    // The socket was closed again: the port can be bound once more.
    EXPECT_EQ(0, stun_get_port_mapped_address(&record, port, &mapped));

    // A port held by another socket cannot be opened: no query.
    uint16_t taken = 0;
    // This socket stays open during the call, so the client's own bind to the same port must fail.
    int holder = loopback_socket(&taken);
    size_t before = server.requests().size();
    EXPECT_EQ(-1, stun_get_port_mapped_address(&record, taken, &mapped));
    EXPECT_EQ(before, server.requests().size());
    EXPECT_TRUE(support::log_contains("stun bind to socket"));
    ::close(holder);
}

TEST_F(StunQuery, TwoThreadsQueryAtOnce) {
    stun_fake::server server(stun_fake::mirror);
    stun_address_t record = server.address();
    // -2 is neither success nor failure, so a thread that never made a query shows up in the
    // checks.
    int results[2] = {-2, -2};
    uint16_t ports[2] = {0, 0};
    // Each thread writes only its own slot of the three arrays, and they are read after the joins,
    // so no lock is needed.
    stun_address_t mapped[2] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the loop changes it while the thread runs.
        threads.emplace_back([&, i] {
            int sock = loopback_socket(&ports[i]);
            // Stops at the first failure, so that a later success cannot overwrite the -1.
            for (int round = 0; round < 20 && results[i] != -1; ++round)
                results[i] = stun_get_mapped_address(&record, &mapped[i], sock);
            ::close(sock);
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(0, results[i]);
        // Each thread must see its own port: an answer that crossed over to the other thread would
        // carry the other one.
        EXPECT_EQ(ports[i], mapped[i].port);
    }
}

// Maps the random device to a missing file while the test runs.
class StunWithoutRandom : public StunQuery {
protected:
    void SetUp() override {
        StunQuery::SetUp();
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/stun-root-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        root_ = pattern;
        std::filesystem::create_directories(root_ + "/etc");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before rootfs_reload runs.
        std::ofstream(root_ + "/etc/platform.ini") << "[paths]\n/dev/urandom = " << root_ << "/missing\n";
        ::setenv("PHONE_ROOT", root_.c_str(), 1);
        rootfs_reload();
    }
    void TearDown() override {
        ::unsetenv("PHONE_ROOT");
        // Reloads after the variable is gone, so that the following tests find the ordinary paths
        // again.
        rootfs_reload();
        std::filesystem::remove_all(root_);
    }
    std::string root_;
};

TEST_F(StunWithoutRandom, NothingIsSent) {
    stun_fake::server server(stun_fake::mirror);
    stun_address_t record = server.address();
    unsigned char buffer[STUN_MAX_REQUEST_SIZE];
    // Building a request already fails without the random device, which is why each call below
    // fails before sending.
    EXPECT_EQ(-1, stun_build_request(buffer, 1, 0));
    uint16_t port = 0;
    int sock = loopback_socket(&port);
    stun_address_t mapped{};
    EXPECT_EQ(-1, stun_get_mapped_address(&record, &mapped, sock));
    EXPECT_TRUE(support::log_contains("stun get map address err"));
    EXPECT_EQ(-1, stun_test(&record, 1, 0, &mapped));
    // Discovery gives the same verdict as for a silent network; only the server's empty request
    // list tells the two apart.
    EXPECT_EQ(STUN_NAT_BLOCKED, stun_nat_type(&record, &mapped));
    EXPECT_TRUE(server.requests().empty());
    ::close(sock);
}

// ---- One test ----------------------------------------------------------------------------

TEST_F(StunQuery, TestTwoTakesAnAnswerFromTheChangedAddress) {
    stun_fake::server server([](const request_seen& r) { return std::vector<reply>{{mapped_response(r, kForeign, 9), true}}; });
    stun_address_t record = server.address();
    stun_address_t mapped{};
    ASSERT_EQ(0, stun_test(&record, 2, 0, &mapped));
    EXPECT_EQ(kForeign, mapped.address.ipv4);
    ASSERT_EQ(1u, server.requests().size());
    // The 20-byte header plus one 8-byte attribute: 4 bytes of type and length and a 4-byte value.
    EXPECT_EQ(28u, server.requests()[0].data.size());
    EXPECT_EQ(2, server.requests()[0].data[4]);
}

// The server answers just as in the previous test, but test 1 accepts only the address it asked,
// so the answer is dropped and the single 3 s wait runs out.
TEST_F(StunQuery, TestOneIgnoresOtherSourcesAndGivesUpAfterThreeSeconds) {
    stun_fake::server server([](const request_seen& r) { return std::vector<reply>{{mapped_response(r, kForeign, 9), true}}; });
    stun_address_t record = server.address();
    stun_address_t mapped{};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, stun_test(&record, 1, 0, &mapped));
    double waited = seconds_since(start);
    EXPECT_GE(waited, 2.9);
    EXPECT_LT(waited, 10.0);
    // The ignored answer leaves no trace in the result.
    EXPECT_EQ(0u, mapped.address.ipv4);
}

// ---- NAT type discovery ------------------------------------------------------------------

TEST_F(StunQuery, NatDiscoveryWithoutAnswersIsBlocked) {
    stun_fake::server server(silent);
    stun_address_t record = server.address();
    stun_address_t mapped{};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(STUN_NAT_BLOCKED, stun_nat_type(&record, &mapped));
    EXPECT_GE(seconds_since(start), 1.9);
    // The first request and one after each of the ten waits, all test 1.
    EXPECT_EQ(11u, server.wait_for_requests(11));
    // Tests 2, 3 and 10 are not sent as long as test 1 has no answer.
    for (const request_seen& r : server.requests()) EXPECT_EQ(1, r.data[4]);
}

// How the stand-in server plays a NAT: the mapping test 1 reports, and which other tests it
// answers. CHANGED-ADDRESS names the server itself, so test 10 comes back to it.
struct nat_case {
    const char* name;
    bool own_mapping;  // test 1 reports the client's own address, else a foreign one
    bool answer2;
    bool answer3;
    int answer10;  // 0 none, 1 same mapping as test 1, 2 another mapping
    bool test1_from_other_port;
    stun_nat_type_t expected;
};

// Not derived from StunQuery, so the support fakes are not reset here; these cases do not look at
// the log.
class NatDiscovery : public ::testing::TestWithParam<nat_case> {};

TEST_P(NatDiscovery, ClassifiesTheAnswers) {
    const nat_case& c = GetParam();
    // Declared before the server, so it outlives the thread that reads it. It is filled in before
    // stun_nat_type sends the first request, so no reply carries port 0.
    std::atomic<uint16_t> server_port{0};  // known once the server thread runs
    stun_fake::server server([&c, &server_port](const request_seen& r) {
        uint32_t address = c.own_mapping ? r.address : kForeign;
        uint16_t port = c.own_mapping ? r.port : 40000;
        switch (r.data[4]) {
            case 1:
                return std::vector<reply>{
                    {message(STUN_BINDING_RESPONSE, transaction_id_of(r.data),
                             {{STUN_ATTR_MAPPED_ADDRESS, ipv4_value(address, port)},
                              {STUN_ATTR_CHANGED_ADDRESS, ipv4_value(kLoopback, server_port.load())}}),
                     c.test1_from_other_port}};
            case 2:
                // Leaving the switch leads to the empty list below, which is silence.
                if (!c.answer2) break;
                return std::vector<reply>{{mapped_response(r, address, port), true}};
            case 3:
                if (!c.answer3) break;
                return std::vector<reply>{{mapped_response(r, address, port), true}};
            case 10:
                if (c.answer10 == 0) break;
                // A second mapping differs only in the port: 40001 against the 40000 of test 1.
                return std::vector<reply>{{mapped_response(r, address, c.answer10 == 1 ? port : port + 1)}};
        }
        return std::vector<reply>{};
    });
    server_port = server.port();
    stun_address_t record = server.address();
    stun_address_t mapped{};
    EXPECT_EQ(c.expected, stun_nat_type(&record, &mapped));
    // A blocked result means that no answer to test 1 was accepted, so there is no mapping to
    // compare.
    if (c.expected != STUN_NAT_BLOCKED) {
        EXPECT_EQ(c.own_mapping ? kLoopback : kForeign, mapped.address.ipv4);
    }
}

// The "symmetric" row, traced: test 1 reports kForeign:40000, test 2 gets silence, and test 10
// reports port 40001, so the mapping changed. With the same port in test 10 the answer to test 3
// decides: restricted cone if it comes, port restricted cone if not.
INSTANTIATE_TEST_SUITE_P(
    Stun, NatDiscovery,
    ::testing::Values(nat_case{"open", true, true, true, 1, false, STUN_NAT_OPEN},
                      nat_case{"symmetric_firewall", true, false, true, 1, false, STUN_NAT_SYMMETRIC_FIREWALL},
                      nat_case{"full_cone", false, true, true, 1, false, STUN_NAT_FULL_CONE},
                      nat_case{"symmetric", false, false, true, 2, false, STUN_NAT_SYMMETRIC},
                      nat_case{"restricted_cone", false, false, true, 1, false, STUN_NAT_RESTRICTED_CONE},
                      nat_case{"port_restricted_cone", false, false, false, 1, false, STUN_NAT_PORT_RESTRICTED_CONE},
                      nat_case{"no_test_10_counts_as_same", false, false, false, 0, false,
                               STUN_NAT_PORT_RESTRICTED_CONE},
                      nat_case{"forged_test_1", true, true, true, 1, true, STUN_NAT_BLOCKED}),
    [](const ::testing::TestParamInfo<nat_case>& param) { return std::string(param.param.name); });

}  // namespace
