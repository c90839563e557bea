/*
 * Pins down the results of the STUN client functions that read a server name, build and send
 * requests, and read responses. Name and request tests run over parameter tables, while one table
 * of datagrams goes through two response readers whose acceptance rules differ. The datagrams are
 * built in memory with the fake server's encoders; a live fake server is started for the send test
 * alone.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "fake_stun_server.h"
#include "stack/transport/stun.h"

namespace {

using stun_fake::bytes;
using stun_fake::ipv4_value;
using stun_fake::message;

constexpr uint32_t kLoopback = 0x7F000001;

struct server_name_case {
    const char* text;
    int default_port;
    int result;
    uint32_t address;
    uint16_t port;  // the record starts with port 1
};

class ServerName : public ::testing::TestWithParam<server_name_case> {};

TEST_P(ServerName, FillsTheRecord) {
    const server_name_case& c = GetParam();
    stun_address_t server{};
    server.port = 1;
    EXPECT_EQ(c.result, stun_parse_server_name(c.text, &server, c.default_port));
    EXPECT_EQ(c.address, server.address.ipv4);
    EXPECT_EQ(c.port, server.port);
    EXPECT_EQ(STUN_FAMILY_IPV4, server.family);
}

// "bad host!" is not a valid host name, so the resolver fails without asking a DNS server.
INSTANTIATE_TEST_SUITE_P(
    Stun, ServerName,
    ::testing::Values(server_name_case{"127.0.0.1", 0, 0, kLoopback, 3478},
                      server_name_case{"127.0.0.1", 1023, 0, kLoopback, 3478},
                      server_name_case{"127.0.0.1", 1024, 0, kLoopback, 1024},
                      server_name_case{"127.0.0.1", 70000, 0, kLoopback, 3478},
                      server_name_case{"127.0.0.7", 5000, 0, 0x7F000007, 5000},
                      server_name_case{"127.0.0.1:3479", 0, 0, kLoopback, 3479},
                      server_name_case{"127.0.0.1:0xd97", 0, 0, kLoopback, 3479},
                      server_name_case{"127.0.0.1:06627", 0, 0, kLoopback, 3479},
                      server_name_case{"127.0.0.1:34x", 4000, 0, kLoopback, 4000},
                      server_name_case{"127.0.0.1:", 0, 0, kLoopback, 3478},
                      server_name_case{"127.0.0.1:65000", 0, 0, kLoopback, 65000},
                      server_name_case{"localhost:5000", 0, 0, kLoopback, 5000},
                      server_name_case{"127.0.0.9:80", 0, -1, kLoopback, 1},
                      server_name_case{"127.0.0.9:1023", 0, -1, kLoopback, 1},
                      server_name_case{"127.0.0.9:65001", 0, -1, kLoopback, 1},
                      server_name_case{"127.0.0.9:-3479", 0, -1, kLoopback, 1},
                      server_name_case{"127.0.0.9:99999999999999999999", 0, -1, kLoopback, 1},
                      server_name_case{"bad host!", 0, -1, kLoopback, 1},
                      server_name_case{"", 0, -1, kLoopback, 1},
                      server_name_case{nullptr, 0, -1, kLoopback, 1}));

// A test number and the request length it should give: 20 bytes is a bare header, and 28 adds one
// 8-byte CHANGE-REQUEST attribute.
struct request_case {
    int test;
    size_t length;
    uint32_t change_flags;  // only for 28-byte requests
};

class TestRequest : public ::testing::TestWithParam<request_case> {};

TEST_P(TestRequest, HasTheTestsShape) {
    const request_case& c = GetParam();
    stun_request_t request{};
    ASSERT_EQ(0, stun_build_test(&request, c.test));
    ASSERT_EQ(c.length, request.length);
    const unsigned char* d = request.data;
    EXPECT_EQ(0x00, d[0]);
    EXPECT_EQ(0x01, d[1]);
    EXPECT_EQ(c.length - 20, static_cast<size_t>((d[2] << 8) | d[3]));
    // Byte 4 is the first byte of the transaction id and carries the test number. A response
    // echoes the id, so it also tells which test it answers.
    EXPECT_EQ(c.test, d[4]);
    if (c.length == 28) {
        // Type 3, length 4, then a 32-bit flag word in network order, so the flags land in the
        // last byte. Flag 4 asks for another IP and 2 for another port, hence 6 for test 2.
        const unsigned char expected[] = {0x00, 0x03, 0x00, 0x04, 0, 0, 0, static_cast<unsigned char>(c.change_flags)};
        EXPECT_EQ(0, std::memcmp(expected, d + 20, sizeof expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Stun, TestRequest,
                         ::testing::Values(request_case{1, 20, 0}, request_case{2, 28, 6}, request_case{3, 28, 2},
                                           request_case{4, 28, 4}, request_case{10, 20, 0}));

TEST(Stun, RequestsAreRandomAndUnknownTestsRefused) {
    stun_request_t a{}, b{};
    ASSERT_EQ(0, stun_build_test(&a, 1));
    ASSERT_EQ(0, stun_build_test(&b, 1));
    // The comparison starts at byte 5 because byte 4 holds the test number, 1 in both requests.
    // With 15 random bytes, an accidental match is too rare to matter.
    EXPECT_NE(0, std::memcmp(a.data + 5, b.data + 5, 15));
    for (int test : {0, 5, 9, 11, -1}) EXPECT_EQ(-1, stun_build_test(&a, test)) << test;

    unsigned char buffer[STUN_MAX_REQUEST_SIZE];
    // The return value is the byte count. Without change flags the attribute is left out, giving
    // 20; a flag adds its 8 bytes.
    EXPECT_EQ(20, stun_build_request(buffer, 0, 0));
    EXPECT_EQ(28, stun_build_request(buffer, 0, STUN_CHANGE_IP));
}

TEST(Stun, SendIsRefusedForAnIncompleteServerRecord) {
    stun_fake::server server(stun_fake::mirror);
    int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    stun_request_t request{};
    // Both bad records are copies of a good one with a single field cleared, so a refusal can be
    // put down to that field.
    stun_address_t no_port = server.address();
    no_port.port = 0;
    stun_address_t no_address = server.address();
    no_address.address.ipv4 = 0;
    EXPECT_EQ(-1, stun_send_test(sock, &no_port, 1, &request));
    EXPECT_EQ(-1, stun_send_test(sock, &no_address, 1, &request));
    EXPECT_EQ(-1, stun_send_test(sock, nullptr, 1, &request));
    EXPECT_EQ(-1, stun_parse_server_name("127.0.0.1", nullptr, 0));
    stun_address_t good = server.address();
    // Test 7 is unknown, so a good record doesn't help. The next call succeeds with the same
    // socket and record, which shows that neither caused this refusal.
    EXPECT_EQ(-1, stun_send_test(sock, &good, 7, &request));
    EXPECT_EQ(1, stun_send_test(sock, &good, 2, &request));
    ::close(sock);
}

// ---- Readers -----------------------------------------------------------------------------

const bytes kId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const bytes kMapped = ipv4_value(0xC0000201, 5060);  // 192.0.2.1:5060
// Differs from kMapped in address and port, so that the two can't be mixed up unnoticed when the
// outs are checked.
const bytes kChanged = ipv4_value(0x7F000002, 3479);

// Builds a pad byte, family 2, port 0x13C4 (5060) and then counting bytes from 4 upward. Length 20
// makes a full 16-byte address; 8 and 16 cut it short at 4 and 12 bytes.
bytes ipv6_value(size_t length) {
    bytes value = {0, 2, 0x13, 0xC4};
    for (size_t i = 4; i < length; ++i) value.push_back(static_cast<uint8_t>(i));
    return value;
}

// The readers report success differently: mapped_reader is 0 or -1, response_reader 1 or 0.
struct reader_case {
    const char* name;
    bytes datagram;
    int mapped_reader;    // result of stun_parse_mapped_address
    int response_reader;  // result of stun_parse_response
};

bytes response(std::vector<stun_fake::attribute> attributes) {
    return message(STUN_BINDING_RESPONSE, kId, attributes);
}

// The datagram must hold at least 4 bytes, since bytes 2 and 3 are written unchecked. A lone IPv4
// MAPPED-ADDRESS has message length 12, so claiming 16 reaches 4 bytes past the end.
bytes with_length(bytes datagram, uint16_t length) {
    datagram[2] = static_cast<uint8_t>(length >> 8);
    datagram[3] = static_cast<uint8_t>(length);
    return datagram;
}

// The attribute layout of the RFC 5769 sample responses (IPv4 and IPv6): SOFTWARE, then
// XOR-MAPPED-ADDRESS, MESSAGE-INTEGRITY and FINGERPRINT, with the magic cookie in the id. Neither
// reader can use them: no MAPPED-ADDRESS, and MESSAGE-INTEGRITY is not understood.
bytes rfc5769_response(bool ipv6) {
    // Byte 3 is the length after the header: SOFTWARE 16, MESSAGE-INTEGRITY 24, FINGERPRINT 8,
    // plus XOR-MAPPED-ADDRESS at 12 for IPv4 or 24 for IPv6, so 60 (0x3c) or 72 (0x48). SOFTWARE
    // declares 11 bytes, and a space pads it to 12.
    bytes d = {0x01, 0x01, 0x00, static_cast<uint8_t>(ipv6 ? 0x48 : 0x3c), 0x21, 0x12, 0xa4, 0x42,
               0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae,
               0x80, 0x22, 0x00, 0x0b, 't', 'e', 's', 't', ' ', 'v', 'e', 'c', 't', 'o', 'r', ' '};
    if (ipv6) {
        bytes xor_mapped = {0x00, 0x20, 0x00, 0x14, 0x00, 0x02, 0xa1, 0x47, 0x01, 0x13, 0xa9, 0xfa,
                            0xa5, 0xd3, 0xf1, 0x79, 0xbc, 0x25, 0xf4, 0xb5, 0xbe, 0xd2, 0xb9, 0xd9};
        d.insert(d.end(), xor_mapped.begin(), xor_mapped.end());
    } else {
        bytes xor_mapped = {0x00, 0x20, 0x00, 0x08, 0x00, 0x01, 0xa1, 0x47, 0xe1, 0x12, 0xa6, 0x43};
        d.insert(d.end(), xor_mapped.begin(), xor_mapped.end());
    }
    bytes integrity = {0x00, 0x08, 0x00, 0x14};
    integrity.resize(24, 0x5a);
    d.insert(d.end(), integrity.begin(), integrity.end());
    bytes fingerprint = {0x80, 0x28, 0x00, 0x04, 0xc0, 0x7d, 0x4c, 0x96};
    d.insert(d.end(), fingerprint.begin(), fingerprint.end());
    return d;
}

// The rows show where the readers part. stun_parse_mapped_address takes a MAPPED-ADDRESS that
// comes first or after an optional 0x8022 attribute, whatever follows it, but a SOURCE-ADDRESS in
// front gives -1. stun_parse_response accepts that order, yet gives 0 when MESSAGE-INTEGRITY or a
// malformed CHANGED-ADDRESS follows a good MAPPED-ADDRESS.
std::vector<reader_case> reader_cases() {
    bytes beyond = response({{STUN_ATTR_MAPPED_ADDRESS, kMapped}});
    // Byte 23 is the low byte of the attribute length: 20 header bytes, 2 of type, then the length
    // at 22 and 23.
    beyond[23] = 12;  // MAPPED-ADDRESS claims 12 bytes, 8 follow
    bytes short_header(kId.begin(), kId.begin() + 10);
    return {
        {"mapped only", response({{STUN_ATTR_MAPPED_ADDRESS, kMapped}}), 0, 1},
        {"optional attribute first", response({{0x8022, {'s', 'r', 'v', '1'}}, {STUN_ATTR_MAPPED_ADDRESS, kMapped}}), 0,
         1},
        {"optional attribute with padding first",
         response({{0x8022, {'a', 'b', 'c', 'd', 'e', 0, 0, 0}}, {STUN_ATTR_MAPPED_ADDRESS, kMapped}}), 0, 1},
        {"source address first",
         response({{STUN_ATTR_SOURCE_ADDRESS, kChanged}, {STUN_ATTR_MAPPED_ADDRESS, kMapped}}), -1, 1},
        {"full RFC 3489 answer",
         response({{STUN_ATTR_MAPPED_ADDRESS, kMapped},
                   {STUN_ATTR_SOURCE_ADDRESS, kChanged},
                   {STUN_ATTR_CHANGED_ADDRESS, kChanged}}),
         0, 1},
        {"xor-mapped address after mapped address, as stund answers",
         response({{STUN_ATTR_MAPPED_ADDRESS, kMapped}, {STUN_ATTR_XOR_MAPPED_ADDRESS, kChanged}}), 0, 1},
        {"xor-mapped address before mapped address",
         response({{STUN_ATTR_XOR_MAPPED_ADDRESS, kChanged}, {STUN_ATTR_MAPPED_ADDRESS, kMapped}}), -1, 1},
        {"message integrity", response({{STUN_ATTR_MAPPED_ADDRESS, kMapped}, {0x0008, bytes(20, 0)}}), 0, 0},
        {"change request of 4 bytes", response({{STUN_ATTR_MAPPED_ADDRESS, kMapped}, {3, {0, 0, 0, 6}}}), 0, 1},
        {"change request of 8 bytes",
         response({{STUN_ATTR_MAPPED_ADDRESS, kMapped}, {3, {0, 0, 0, 6, 0, 0, 0, 0}}}), 0, 0},
        {"binding error response", message(STUN_BINDING_ERROR_RESPONSE, kId, {{STUN_ATTR_MAPPED_ADDRESS, kMapped}}),
         -1, 0},
        {"binding request", message(STUN_BINDING_REQUEST, kId, {{STUN_ATTR_MAPPED_ADDRESS, kMapped}}), -1, 0},
        {"attribute beyond the datagram", beyond, -1, 0},
        {"message length beyond the datagram", with_length(response({{STUN_ATTR_MAPPED_ADDRESS, kMapped}}), 16), -1,
         0},
        {"shorter than a header", short_header, -1, 0},
        {"no mapped address", response({{STUN_ATTR_CHANGED_ADDRESS, kChanged}}), -1, 0},
        {"ipv6 value of 20 bytes", response({{STUN_ATTR_MAPPED_ADDRESS, ipv6_value(20)}}), 0, 1},
        {"ipv6 value of 8 bytes", response({{STUN_ATTR_MAPPED_ADDRESS, ipv6_value(8)}}), -1, 0},
        {"ipv6 value of 16 bytes", response({{STUN_ATTR_MAPPED_ADDRESS, ipv6_value(16)}}), -1, 0},
        {"family 3", response({{STUN_ATTR_MAPPED_ADDRESS, {0, 3, 0, 1, 1, 2, 3, 4}}}), -1, 0},
        {"value of 4 bytes", response({{STUN_ATTR_MAPPED_ADDRESS, {0, 1, 0, 1}}}), -1, 0},
        {"unusable changed address",
         response({{STUN_ATTR_MAPPED_ADDRESS, kMapped}, {STUN_ATTR_CHANGED_ADDRESS, {0, 1, 0, 1}}}), 0, 0},
        {"error code attribute", response({{0x0009, {0, 0, 4, 0}}, {STUN_ATTR_MAPPED_ADDRESS, kMapped}}), -1, 0},
        {"RFC 5769 IPv4 sample response", rfc5769_response(false), -1, 0},
        {"RFC 5769 IPv6 sample response", rfc5769_response(true), -1, 0},
    };
}

TEST(Stun, ReadersTellUsableResponses) {
    for (const reader_case& c : reader_cases()) {
        SCOPED_TRACE(c.name);
        stun_address_t mapped{};
        // Starting from port 1 makes the clearing visible: a failed read must set the port to 0,
        // not leave the old value.
        mapped.port = 1;
        EXPECT_EQ(c.mapped_reader, stun_parse_mapped_address(c.datagram.data(), c.datagram.size(), &mapped));
        if (c.mapped_reader != 0) {
            EXPECT_EQ(0, mapped.port);
        }

        unsigned char id[STUN_TRANSACTION_ID_SIZE];
        stun_address_t changed{}, source{}, answer_to{};
        EXPECT_EQ(c.response_reader, stun_parse_response(c.datagram.data(), c.datagram.size(), id, &mapped,
                                                         &changed, &source, &answer_to));
        // The id array starts uninitialized, so it is compared only when the reader reports
        // success.
        if (c.response_reader == 1) {
            EXPECT_EQ(0, std::memcmp(kId.data(), id, sizeof id));
        }
    }
}

// The four attributes carry different ports, and the checks cover a port or address of each, so
// swapped outs would fail.
TEST(Stun, ResponseReaderFillsEveryAddress) {
    bytes d = response({{STUN_ATTR_MAPPED_ADDRESS, kMapped},
                        {STUN_ATTR_SOURCE_ADDRESS, ipv4_value(0x7F000001, 3478)},
                        {STUN_ATTR_CHANGED_ADDRESS, kChanged},
                        {STUN_ATTR_RESPONSE_ADDRESS, ipv4_value(0x7F000003, 4000)}});
    unsigned char id[STUN_TRANSACTION_ID_SIZE];
    stun_address_t mapped{}, changed{}, source{}, answer_to{};
    ASSERT_EQ(1, stun_parse_response(d.data(), d.size(), id, &mapped, &changed, &source, &answer_to));
    EXPECT_EQ(0xC0000201u, mapped.address.ipv4);
    EXPECT_EQ(5060, mapped.port);
    EXPECT_EQ(STUN_FAMILY_IPV4, mapped.family);
    EXPECT_EQ(0x7F000002u, changed.address.ipv4);
    EXPECT_EQ(3479, changed.port);
    EXPECT_EQ(3478, source.port);
    EXPECT_EQ(0x7F000003u, answer_to.address.ipv4);
    // Without outs for them, SOURCE-ADDRESS and RESPONSE-ADDRESS are skipped.
    EXPECT_EQ(1, stun_parse_response(d.data(), d.size(), id, &mapped, &changed, nullptr, nullptr));
}

// Success is 1 here, unlike the 0 of stun_parse_mapped_address. The address bytes count upward
// from 4 to 19, so a shifted or reversed copy fails the comparison.
TEST(Stun, AddressReaderKeepsIpv6Bytes) {
    bytes value = ipv6_value(20);
    stun_address_t out{};
    ASSERT_EQ(1, stun_parse_address(value.data(), value.size(), &out));
    EXPECT_EQ(STUN_FAMILY_IPV6, out.family);
    EXPECT_EQ(0x13C4, out.port);
    EXPECT_EQ(0, std::memcmp(value.data() + 4, out.address.ipv6, 16));
}

}  // namespace
