// The TCP connection-table fixture (see tcp_fixture.h).
#include "tcp_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "stack/dispatch/ecore_incoming.h"
#include "stack/transport/ecore_transport.h"
#include "support/sipua_fakes.h"

namespace tcp_test {

// Drives the stack's TCP connection table with real sockets on 127.0.0.1. SetUp initialises the
// transports, sends received messages through the incoming dispatch to an observer that copies
// them into g_incoming, and gives the table a listening socket. A test then connects peers and
// calls pump, which waits on the table's descriptors and runs one read. Peer ends stay in peers_
// until TearDown closes them, while the table's own ends go with the transports.
const std::string kOk = "SIP/2.0 200 OK\r\nCall-ID: a@b\r\nContent-Length: 5\r\n\r\nhello";

std::vector<incoming_message> g_incoming;

namespace {

// Takes the text by its length, so a zero byte inside a body is kept, and copies it because the
// record has to outlive this call.
void record_incoming(const char* text, int length, int socket, const char* host, int port) {
    g_incoming.push_back({std::string(text, static_cast<size_t>(length)), socket, host, port});
}

}  // namespace

int listen_loopback(int backlog, int* port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    // The address was bound with port 0, so the kernel chose the port and it has to be read back.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

int connect_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string receive(int fd, size_t want) {
    std::string got;
    // The 3 s limit restarts for each chunk, and the last chunk is kept whole, so the result can
    // be longer than want.
    while (got.size() < want) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 3000) <= 0) break;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

// Reads one byte to find out, so data still waiting gives false and loses its first byte; silence
// for 3 s gives false too.
bool peer_closed(int fd) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 3000) <= 0) return false;
    char byte;
    return recv(fd, &byte, 1, 0) <= 0;  // an end of stream, or a reset when bytes were left unread
}

void TcpConnectionTest::SetUp() {
    support::reset_sipua_fakes();
    g_incoming.clear();
    context_ = ecore_context_alloc();
    ASSERT_EQ(ecore_transports_init(), 0);  // runs the TCP init
    ecore_transport_set_receiver(ecore_handle_incoming_message);  // as ecore_init does
    state_ = ecore_tcp_state();
    ASSERT_NE(state_, nullptr);
    ecore_set_incoming_observer(record_incoming);
    listener_ = listen_loopback(128, &port_);
    ASSERT_GT(listener_, 0);
    ecore_tcp_set_socket(listener_);
}

void TcpConnectionTest::TearDown() {
    ecore_set_incoming_observer(nullptr);
    for (int fd : peers_) close(fd);
    ecore_transports_free();  // closes the listener and the table
    ecore_context_free();
}

bool TcpConnectionTest::pump() {
    ecore_fdset_t read_set;
    // Built anew for each wait, since the previous read may have added or removed connections.
    EXPECT_EQ(ecore_tcp_set_fdset(&read_set), 0);
    if (poll(read_set.entries.data(), read_set.entries.size(), 3000) <= 0) return false;
    EXPECT_EQ(ecore_tcp_read(&read_set), 0);
    return true;
}

int TcpConnectionTest::accepted_peer() {
    // The kernel completes the connect from the listen backlog, so one thread can connect here and
    // accept in pump afterwards.
    int fd = connect_loopback(port_);
    peers_.push_back(fd);
    EXPECT_TRUE(pump());
    return fd;
}

int TcpConnectionTest::used_entries() const {
    int used = 0;
    // A zero socket marks a free entry.
    for (const ecore_tcp_entry_t& entry : state_->tcp_socket_tab) used += entry.socket != 0;
    return used;
}

void TcpConnectionTest::fill_table(int accepted) {
    for (ecore_tcp_entry_t& entry : state_->tcp_socket_tab) {
        if (entry.socket != 0) continue;
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        // The table keeps this end, the fixture the other; while the other stays open and silent,
        // the entry never becomes readable.
        entry.socket = pair[0];
        peers_.push_back(pair[1]);
        snprintf(entry.remote_address, sizeof entry.remote_address, "192.0.2.1");
        // The port follows the index, 1003 for entry 3, so no two entries filled here share a
        // remote address and port.
        entry.remote_port = 1000 + static_cast<int>(&entry - state_->tcp_socket_tab);
        entry.accepted = accepted;
        // Numbers rise in table order, so the lowest index filled here counts as the oldest of the
        // new entries.
        entry.accept_order = ++state_->accept_count;
    }
}

}  // namespace tcp_test
