/*
 * Puts the stack's UDP transport opposite a plain loopback socket that plays the peer. SetUp
 * prepares both ends, but the stack has no UDP socket until a test calls listen_udp, which also
 * notes the port that peer_send aims at. From then on a test pairs peer_send with read_once, or a
 * send by the stack with peer_receive. Parsed messages come back through a hook that appends to
 * one static list.
 */
#include "udp_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "msg/records.h"
#include "stack/transport/ecore_udp.h"
#include "support/sipua_fakes.h"

namespace udptest {

namespace {

void record_parsed(core_message_t* message, int direction) {
    if (direction != 1) return;
    // A response has no method, so its status code stands in as text: a 200 is recorded as "200".
    parsed_messages().push_back(message->method ? message->method : std::to_string(message->status_code));
}

}  // namespace

std::vector<std::string>& parsed_messages() {
    // The hook is a plain function without access to the fixture, so the list is static and
    // outlives each test; SetUp has to empty it.
    static std::vector<std::string> parsed;
    return parsed;
}

// The method also forms the branch, so INFO gives z9hG4bKINFO1, and two requests with the same
// method share branch, Call-ID and CSeq.
std::string request_text(const std::string& method, const std::string& request_uri) {
    return method + " " + request_uri +
           " SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK" +
           method +
           "1\r\n"
           "From: <sip:alice@127.0.0.1>;tag=f1\r\n"
           "To: <sip:bob@127.0.0.1>\r\n"
           "Call-ID: c1@127.0.0.1\r\n"
           "CSeq: 1 " +
           method +
           "\r\n"
           "Max-Forwards: 70\r\n"
           "Content-Length: 0\r\n\r\n";
}

void UdpTest::SetUp() {
    support::reset_sipua_fakes();
    parsed_messages().clear();
    context_ = ecore_context_alloc();
    ASSERT_EQ(ecore_init(), 0);
    ecore_set_message_hook(record_parsed);
    peer_ = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(peer_, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(peer_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    // The bind left the port at 0 for the kernel to choose, so the real one has to be asked for.
    getsockname(peer_, reinterpret_cast<sockaddr*>(&address), &length);
    peer_port_ = ntohs(address.sin_port);
}

void UdpTest::TearDown() {
    ecore_quit();
    ecore_context_free();
    // TearDown also runs when an assertion ends SetUp early, and peer_ is then still -1.
    if (peer_ >= 0) close(peer_);
}

int UdpTest::listen_udp() {
    context_->udp.port = 0;
    context_->udp.family = AF_INET;
    snprintf(context_->udp.interface, sizeof context_->udp.interface, "127.0.0.1");
    EXPECT_EQ(ecore_udp_open(), 0);
    context_->current_transport = &context_->udp;
    // Valid only after the open, which replaces the requested 0 with the bound port.
    stack_port_ = context_->udp.port;
    return stack_port_;
}

void UdpTest::peer_send(const void* bytes, size_t length) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(stack_port_));
    ASSERT_EQ(sendto(peer_, bytes, length, 0, reinterpret_cast<sockaddr*>(&address), sizeof address),
              static_cast<ssize_t>(length));
}

std::string UdpTest::peer_receive() {
    pollfd ready{peer_, POLLIN, 0};
    if (poll(&ready, 1, 1000) != 1) return {};
    // Larger than any UDP payload, so a datagram is never cut short here.
    char buffer[65536];
    ssize_t count = recv(peer_, buffer, sizeof buffer, 0);
    return count > 0 ? std::string(buffer, static_cast<size_t>(count)) : std::string();
}

void UdpTest::read_once() {
    pollfd ready{context_->udp_state.socket, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 1000), 1);
    ecore_fdset_t read_set;
    ASSERT_EQ(ecore_udp_set_fdset(&read_set), 0);
    // The first poll only waits for the datagram. This one, without a wait, fills in the ready
    // flags of the set that is handed to the read.
    ASSERT_EQ(poll(read_set.entries.data(), read_set.entries.size(), 0), 1);
    ASSERT_EQ(ecore_udp_read(&read_set), 0);
}

}  // namespace udptest
