// Connection table of the TCP transport over real sockets on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/context/ecore_objects.h"
#include "stack/dispatch/ecore_incoming.h"
#include "stack/engine/core_transaction.h"
#include "stack/transport/ecore_tcp.h"
#include "stack/transport/ecore_transport.h"
#include "support/sip_clock_hook.h"
#include "support/sipua_fakes.h"
#include "tcp_fixture.h"

namespace tcp_test {
namespace {

// Cuts one message in two at byte 40 and follows it through the table: the first read keeps the
// piece, the second completes it and delivers a single message with the socket and address of its
// entry. The end of the stream then frees the entry.
TEST_F(TcpConnectionTest, AcceptedPeerIsFramedAcrossSegmentsAndEndOfStreamClearsIt) {
    int peer = accepted_peer();
    ASSERT_EQ(used_entries(), 1);
    // A reference into the table, so the later checks see the entry as it is at that moment.
    const ecore_tcp_entry_t& entry = state_->tcp_socket_tab[0];
    EXPECT_STREQ(entry.remote_address, "127.0.0.1");
    EXPECT_TRUE(support::log_contains("New TCP connection accepted"));

    ASSERT_EQ(send(peer, kOk.data(), 40, 0), 40);
    ASSERT_TRUE(pump());
    EXPECT_TRUE(g_incoming.empty());
    EXPECT_TRUE(support::log_contains("@@@@@@@@@@ Must composite the TCP message @@@@@@@@@@"));
    ASSERT_EQ(send(peer, kOk.data() + 40, kOk.size() - 40, 0), static_cast<ssize_t>(kOk.size() - 40));
    ASSERT_TRUE(pump());
    ASSERT_EQ(g_incoming.size(), 1u);
    EXPECT_EQ(g_incoming[0].text, kOk);
    EXPECT_EQ(g_incoming[0].socket, entry.socket);
    EXPECT_EQ(g_incoming[0].host, "127.0.0.1");
    EXPECT_EQ(g_incoming[0].port, entry.remote_port);

    // Built before the stream ends, because clearing the entry may take the port with it.
    const std::string end = "End of stream (read 0 byte from 127.0.0.1:" + std::to_string(entry.remote_port) + ")";
    // Closes only the sending half: the transport reads 0 bytes while the peer's descriptor stays
    // open.
    shutdown(peer, SHUT_WR);
    ASSERT_TRUE(pump());
    EXPECT_TRUE(support::log_contains(end));
    EXPECT_EQ(used_entries(), 0);
}

// A double CRLF is a keep-alive and no message: it is logged, nothing is delivered, and the
// connection stays.
TEST_F(TcpConnectionTest, KeepAliveFromPeerIsADummyMessage) {
    int peer = accepted_peer();
    ASSERT_EQ(send(peer, "\r\n\r\n", 4, 0), 4);
    ASSERT_TRUE(pump());
    EXPECT_TRUE(support::log_contains("Dummy SIP message received (size=4)"));
    EXPECT_TRUE(g_incoming.empty());
    EXPECT_EQ(used_entries(), 1);
}

TEST_F(TcpConnectionTest, AcceptedPeerSendingBytesWithoutEndIsClosed) {
    int peer = accepted_peer();
    // 1000 bytes more than the buffer holds, without the blank line that would end a SIP header.
    const std::string endless(ECORE_TCP_BUFFER_SIZE + 1000, 'x');
    ASSERT_EQ(send(peer, endless.data(), endless.size(), 0), static_cast<ssize_t>(endless.size()));
    // TCP may hand over the bytes in pieces of any size, so it reads until the entry is gone, 20
    // times at most.
    for (int read = 0; read < 20 && used_entries() > 0; ++read) pump();
    EXPECT_EQ(used_entries(), 0);
    EXPECT_TRUE(peer_closed(peer));
    EXPECT_TRUE(support::log_contains("without a message - close it"));
}

// A message left incomplete for more than 64 x T1 closes an accepted connection; one the phone
// opened (to its registrar) keeps its entry and the held bytes.
TEST_F(TcpConnectionTest, StalledMessageClosesAcceptedConnectionsOnly) {
    // Time moves only through advance(), so the 32 s limit is reached without sleeping.
    support::SipClockHook clock(1000);
    int own = tcp_socket_connect("127.0.0.1", port_);
    ASSERT_GE(own, 0);
    // Taken by hand before accepted_peer() runs: both connections arrive at the same listener, and
    // the transport would otherwise accept this one as a peer's.
    int own_server_side = accept(listener_, nullptr, nullptr);
    ASSERT_GE(own_server_side, 0);
    peers_.push_back(own_server_side);
    int peer = accepted_peer();
    ASSERT_EQ(used_entries(), 2);
    ASSERT_EQ(send(peer, kOk.data(), 40, 0), 40);
    ASSERT_TRUE(pump());
    ASSERT_EQ(send(own_server_side, kOk.data(), 40, 0), 40);
    ASSERT_TRUE(pump());

    ecore_fdset_t wait_set;
    // 64 x 500 ms is 32000 ms. At exactly that age the message is still kept; the one millisecond
    // added below passes the limit.
    clock.advance(64 * 500);
    // The age is checked while the wait set is built, so a stalled connection is closed even
    // though no more bytes arrive from it.
    ASSERT_EQ(ecore_tcp_set_fdset(&wait_set), 0);
    EXPECT_EQ(used_entries(), 2);
    clock.advance(1);
    ASSERT_EQ(ecore_tcp_set_fdset(&wait_set), 0);
    EXPECT_EQ(used_entries(), 1);
    EXPECT_TRUE(peer_closed(peer));
    EXPECT_TRUE(support::log_contains("left a message incomplete - close it"));
    // The 40 bytes held for the phone's own connection are still there, so the rest of that
    // message can complete it.
    EXPECT_EQ(state_->tcp_socket_tab[own].reassembly.held_length, 40);
    EXPECT_TRUE(g_incoming.empty());
}

// With no free entry, a new peer takes the place of the accepted connection with the lowest
// accept_order. Here entry 3 goes, while entry 7, accepted later, and entry 0, opened by the
// phone, keep their address.
TEST_F(TcpConnectionTest, FullTableEvictsTheOldestAcceptedConnectionOnly) {
    fill_table(0);
    state_->tcp_socket_tab[7].accepted = 1;
    state_->tcp_socket_tab[3].accepted = 1;
    state_->tcp_socket_tab[3].accept_order = 0;  // the oldest accepted one
    accepted_peer();
    // The count stays at the table size: one entry was replaced, none added.
    EXPECT_EQ(used_entries(), ECORE_TCP_TABLE_SIZE);
    EXPECT_STREQ(state_->tcp_socket_tab[3].remote_address, "127.0.0.1");
    EXPECT_EQ(state_->tcp_socket_tab[3].accepted, 1);
    EXPECT_STREQ(state_->tcp_socket_tab[7].remote_address, "192.0.2.1");
    EXPECT_STREQ(state_->tcp_socket_tab[0].remote_address, "192.0.2.1");
}

// Without an accepted entry there is nothing to evict, so the newcomer is closed and no entry
// changes.
TEST_F(TcpConnectionTest, FullTableOfOwnConnectionsClosesTheNewOne) {
    fill_table(0);
    int peer = accepted_peer();
    EXPECT_TRUE(peer_closed(peer));
    for (const ecore_tcp_entry_t& entry : state_->tcp_socket_tab) EXPECT_STREQ(entry.remote_address, "192.0.2.1");
}

// An outgoing connect does not make room for itself as an incoming one can: it returns -1 and logs
// the reason.
TEST_F(TcpConnectionTest, ConnectToAFullTableFails) {
    fill_table(1);
    EXPECT_EQ(tcp_socket_connect("127.0.0.1", port_), -1);
    EXPECT_TRUE(support::log_contains("tcp_socket_tab is full - cannot create new socket!"));
}

TEST_F(TcpConnectionTest, ConnectionIsReusedAndCarriesTheText) {
    int index = tcp_socket_connect("127.0.0.1", port_);
    ASSERT_GE(index, 0);
    // Address and port together are the key: a second connect to the same pair gives the same
    // index, while port_ + 1 finds nothing.
    EXPECT_EQ(tcp_socket_find("127.0.0.1", port_), index);
    EXPECT_EQ(tcp_socket_connect("127.0.0.1", port_), index);
    EXPECT_EQ(tcp_socket_find("127.0.0.1", port_ + 1), -1);
    int server_side = accept(listener_, nullptr, nullptr);
    ASSERT_GE(server_side, 0);
    peers_.push_back(server_side);
    // 0 means that the whole text was handed to the socket. The call returns 1 when the text has
    // to wait for a connect still under way, and 2 when the send failed and the entry was closed.
    EXPECT_EQ(tcp_send_text(index, kOk.data(), static_cast<int>(kOk.size())), 0);
    EXPECT_EQ(receive(server_side, kOk.size()), kOk);
}

// Requests that speak for a server come over the connection the phone opened to it.
TEST_F(TcpConnectionTest, AcceptedConnectionsAreToldFromTheOwnOnes) {
    // Accepted first, into the empty table, so it is entry 0.
    accepted_peer();
    const int accepted = state_->tcp_socket_tab[0].socket;
    const int own = tcp_socket_connect("127.0.0.1", port_);
    ASSERT_GE(own, 0);
    EXPECT_TRUE(ecore_transport_socket_accepted(accepted));
    EXPECT_FALSE(ecore_transport_socket_accepted(state_->tcp_socket_tab[own].socket));
    // Neither the listening socket nor an invalid descriptor counts as an accepted connection.
    EXPECT_FALSE(ecore_transport_socket_accepted(listener_));
    EXPECT_FALSE(ecore_transport_socket_accepted(-1));
}

TEST_F(TcpConnectionTest, ConnectToAClosedPortFails) {
    int closed_port = 0;
    // Opening a listener and closing it again gives a port on which nothing listens, so the
    // connect is refused at once.
    int fd = listen_loopback(1, &closed_port);
    close(fd);
    EXPECT_EQ(tcp_socket_connect("127.0.0.1", closed_port), -1);
    // The failed connect must give its entry back, or repeated failures would fill the table.
    EXPECT_EQ(used_entries(), 0);
}

TEST_F(TcpConnectionTest, PeerThatStopsReadingEndsTheSendWithinTheWriteWait) {
    int index = tcp_socket_connect("127.0.0.1", port_);
    ASSERT_GE(index, 0);
    int server_side = accept(listener_, nullptr, nullptr);
    ASSERT_GE(server_side, 0);
    peers_.push_back(server_side);
    // Small buffers on both sides and a text of 4 MiB (1 << 22 bytes) that nobody reads: the
    // kernel cannot take it all, so the send has to wait for room.
    int small = 4096;
    setsockopt(server_side, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    setsockopt(state_->tcp_socket_tab[index].socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const std::string big(1 << 22, 'x');
    EXPECT_EQ(tcp_send_text(index, big.data(), static_cast<int>(big.size())), 2);
    // The connection cannot be used again after part of a text went out, because the peer would
    // read the next message as the rest of this one.
    EXPECT_EQ(state_->tcp_socket_tab[index].socket, 0);
}

TEST_F(TcpConnectionTest, KeepAliveGoesToTheRegisteredNumericDestination) {
    core_nict_context_t nict{};
    char destination[] = "127.0.0.1";
    nict.destination = destination;
    nict.port = port_;
    core_transaction_t transaction{};
    transaction.nict_context = &nict;
    ecore_reg_t registered{};
    // Two registrations in one list share a transaction and so a destination; they differ in their
    // state, 2 against 1.
    registered.state = 2;
    registered.last_transaction = &transaction;
    ecore_reg_t pending{};
    pending.state = 1;
    pending.last_transaction = &transaction;
    registered.next = &pending;
    context_->registrations = &registered;

    EXPECT_EQ(ecore_tcp_keepalive(context_), 0);
    // The list is made of local variables, so the context must let go of it before they go out of
    // scope.
    context_->registrations = nullptr;
    int server_side = accept(listener_, nullptr, nullptr);
    ASSERT_GE(server_side, 0);
    peers_.push_back(server_side);
    EXPECT_EQ(receive(server_side, 4), "\r\n\r\n");
    // The keep-alive opened the connection itself, since none existed before.
    EXPECT_EQ(used_entries(), 1);
    EXPECT_TRUE(support::log_contains("TCP KeepAlive Message sent:(to dest 127.0.0.1:" + std::to_string(port_) + ")"));
}

TEST_F(TcpConnectionTest, KeepAliveWithoutHostGoesToTheOutboundProxy) {
    // The option holds host and port in one string, separated by a space.
    snprintf(context_->options.outbound_proxy, sizeof context_->options.outbound_proxy, "127.0.0.1 %d", port_);
    EXPECT_EQ(tcp_send_keepalive("", 0), 0);
    int server_side = accept(listener_, nullptr, nullptr);
    ASSERT_GE(server_side, 0);
    peers_.push_back(server_side);
    EXPECT_EQ(receive(server_side, 4), "\r\n\r\n");
    // An empty host selects the proxy, but a null one is an error.
    EXPECT_EQ(tcp_send_keepalive(nullptr, 0), -1);
}

// A text to a resolved destination reuses the open connection of the address, else opens one
// to the first address; the destination is always the first address.
TEST_F(TcpConnectionTest, SendChoosesTheOpenConnectionOfAResolvedAddress) {
    addrinfo hints{};
    // Without a socket type getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // A numeric host needs no name lookup, so the test does not depend on a resolver.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* addresses = nullptr;
    ASSERT_EQ(getaddrinfo("127.0.0.1", nullptr, &hints, &addresses), 0);
    char destination[NI_MAXHOST] = "";
    int opened = tcp_select_connection(addresses, port_, destination, sizeof destination);
    ASSERT_GE(opened, 0);
    EXPECT_STREQ(destination, "127.0.0.1");
    // The second choice finds the connection opened by the first one, so the index is the same and
    // one entry stays in use.
    EXPECT_EQ(tcp_select_connection(addresses, port_, destination, sizeof destination), opened);
    EXPECT_EQ(used_entries(), 1);
    freeaddrinfo(addresses);
    int server_side = accept(listener_, nullptr, nullptr);
    ASSERT_GE(server_side, 0);
    peers_.push_back(server_side);
}

TEST_F(TcpConnectionTest, OpenListensOnTheBoundPort) {
    // Replaces the fixture's transport with a fresh one, so that ecore_tcp_open makes the
    // listening socket itself.
    ecore_tcp_free(context_);
    ASSERT_EQ(ecore_tcp_init(context_), 0);
    // The old pointer refers to the table that was just freed.
    state_ = ecore_tcp_state();
    snprintf(context_->tcp.interface, sizeof context_->tcp.interface, "127.0.0.1");
    // Port 0 lets the kernel choose; the open then stores the real port here and, as text, in
    // masquerade_port.
    context_->tcp.port = 0;
    ASSERT_EQ(ecore_tcp_open(), 0);
    ASSERT_GT(context_->tcp.port, 0);
    EXPECT_EQ(std::string(context_->tcp_state.masquerade_port), std::to_string(context_->tcp.port));
    port_ = context_->tcp.port;
    accepted_peer();
    EXPECT_EQ(used_entries(), 1);

    // A second open on the same port finds it taken.
    int first = context_->tcp_state.socket;
    // A failed open must leave the working listener alone: the socket is the same before and
    // after.
    EXPECT_EQ(ecore_tcp_open(), -1);
    EXPECT_TRUE(support::log_contains("Cannot bind on port: " + std::to_string(port_)));
    EXPECT_EQ(context_->tcp_state.socket, first);
}

// Answers go out over the request's connection from a work thread while the stack thread reads.
TEST_F(TcpConnectionTest, SendsFromAWorkThreadMeetReadsOnTheTable) {
    int peer = accepted_peer();
    const int rounds = 20;
    std::thread worker([this] {
        // The worker sets the context for itself before it sends and clears it before it ends.
        ecore_context_set(context_);
        for (int i = 0; i < rounds; ++i) EXPECT_EQ(tcp_send_text(0, kOk.data(), static_cast<int>(kOk.size())), 0);
        ecore_context_set(nullptr);
    });
    // This thread plays the stack thread: it reads from the same entry the worker is sending on.
    for (int i = 0; i < rounds; ++i) {
        ASSERT_EQ(send(peer, kOk.data(), kOk.size(), 0), static_cast<ssize_t>(kOk.size()));
        pump();
    }
    worker.join();
    // One turn may deliver several messages or none, so what is left is read after the worker has
    // ended, in at most 20 more turns.
    for (int i = 0; i < rounds && g_incoming.size() < static_cast<size_t>(rounds); ++i) pump();
    EXPECT_EQ(g_incoming.size(), static_cast<size_t>(rounds));
    std::string expected;
    for (int i = 0; i < rounds; ++i) expected += kOk;
    // Twenty unbroken copies in a row: no send was cut or mixed with another one.
    EXPECT_EQ(receive(peer, expected.size()), expected);
}

// The worker releases the transport (as after a listen that failed half-way) while the stack
// thread reads a connection that keeps sending: the release takes the table's mutex and the read
// never uses the table it freed.
TEST_F(TcpConnectionTest, ReleaseMeetsTheStackThreadReadingTheTable) {
    std::atomic<bool> stop{false};
    // Plays the stack thread: build the wait set, poll, read. A release can fall between any two
    // of these steps, so the read may get a set made from a table that is already gone.
    std::thread stack([&] {
        ecore_context_set(context_);
        while (!stop) {
            ecore_fdset_t wait_set;
            // The 10 ms limit keeps the loop turning, so it notices both a new table and the stop
            // flag.
            if (ecore_tcp_set_fdset(&wait_set) == 0 && poll(wait_set.entries.data(), wait_set.entries.size(), 10) > 0)
                ecore_tcp_read(&wait_set);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ecore_context_set(nullptr);
    });
    for (int round = 0; round < 10; ++round) {
        if (round > 0) {  // the released transport listens again
            listener_ = listen_loopback(128, &port_);
            ASSERT_GT(listener_, 0);
            // The other thread is already using the transport, so the new listening socket is put
            // in under the lock.
            ecore_transport_lock();
            ecore_tcp_set_socket(listener_);
            ecore_transport_unlock();
        }
        const int peer = connect_loopback(port_);
        ASSERT_GE(peer, 0);
        peers_.push_back(peer);
        sockaddr_in local{};
        socklen_t length = sizeof local;
        // The peer's own port is what the transport sees as the remote port, and with it the entry
        // can be found.
        getsockname(peer, reinterpret_cast<sockaddr*>(&local), &length);
        // Up to 300 waits of 10 ms, so 3 s, for the other thread to accept the connection.
        for (int turn = 0; turn < 300 && tcp_socket_find("127.0.0.1", ntohs(local.sin_port)) < 0; ++turn)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GE(tcp_socket_find("127.0.0.1", ntohs(local.sin_port)), 0) << "accepted";
        // Gives the reading thread work at the moment of the release. MSG_NOSIGNAL turns a write
        // to a closed connection into an error instead of a SIGPIPE that would end the test
        // program.
        for (int i = 0; i < 3; ++i) send(peer, kOk.data(), kOk.size(), MSG_NOSIGNAL);
        context_->current_transport = &context_->tcp;
        ecore_release_transport();
        // 0 stands for no socket, so the listener went with the release.
        EXPECT_EQ(ecore_state_socket(context_->tcp_state), 0);
        // Closed with data unread: the peer sees a reset or the end of the stream.
        pollfd ended{peer, POLLIN, 0};
        char byte = 0;
        // recv gives 0 for the end of the stream and -1 for a reset; either one shows that the
        // release closed the connection.
        EXPECT_TRUE(poll(&ended, 1, 3000) == 1 && recv(peer, &byte, 1, 0) <= 0);
    }
    // Must come before the join, since the loop ends only on this flag.
    stop = true;
    stack.join();
    state_ = ecore_tcp_state();  // the last release's fresh table
    EXPECT_EQ(used_entries(), 0);
}

// Out-of-dialog request to the request-URI over a new connection, without its first Route;
// the answer to a peer's request goes back over the request's connection.
TEST_F(TcpConnectionTest, SendOpensTheDestinationAndReusesTheRequestConnection) {
    core_parser_init();
    const std::string request = "OPTIONS sip:bob@127.0.0.1:" + std::to_string(port_) + " SIP/2.0\r\n"
                                "Via: SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bK5\r\n"
                                "Route: <sip:first.example.com;lr>\r\nRoute: <sip:second.example.com;lr>\r\n"
                                "From: <sip:alice@127.0.0.1>;tag=f1\r\nTo: <sip:bob@127.0.0.1>\r\n"
                                "Call-ID: s1@127.0.0.1\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    core_message_t* message = nullptr;
    ASSERT_EQ(core_message_init(&message), 0);
    ASSERT_EQ(core_message_parse(message, request.data(), request.size()), 0);
    // No host, port 0 and socket 0 leave the destination to the request-URI, which names the
    // test's listener.
    EXPECT_EQ(ecore_tcp_send(nullptr, message, nullptr, 0, 0), 0);
    int server_side = accept(listener_, nullptr, nullptr);
    ASSERT_GE(server_side, 0);
    peers_.push_back(server_side);
    std::string got = receive(server_side, 1);
    // The length of the text sent is not known here, so it reads on until the blank line that ends
    // the header, or until nothing more comes.
    for (std::string more; got.find("\r\n\r\n") == std::string::npos && !(more = receive(server_side, 1)).empty();)
        got += more;
    EXPECT_EQ(got.find("first.example.com"), std::string::npos) << got;
    EXPECT_NE(got.find("second.example.com"), std::string::npos) << got;
    // The first Route is left out of the text that is sent, but the caller's message still has
    // both.
    EXPECT_EQ(message->route_list.count, 2);
    core_message_free(message);

    // The peer's connection carries the answer, whatever the destination says.
    int peer = accepted_peer();
    int socket = -1;
    // The table also holds the connection opened for the request above, so the peer's entry is
    // found by its accepted flag.
    for (const ecore_tcp_entry_t& entry : state_->tcp_socket_tab)
        if (entry.accepted) socket = entry.socket;
    const std::string answer = "SIP/2.0 200 OK\r\nVia: SIP/2.0/TCP 192.0.2.7:5060;branch=z9hG4bK9\r\n"
                               "From: <sip:carol@192.0.2.7>;tag=c1\r\nTo: <sip:alice@127.0.0.1>;tag=a1\r\n"
                               "Call-ID: s2@192.0.2.7\r\nCSeq: 7 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    ASSERT_EQ(core_message_init(&message), 0);
    ASSERT_EQ(core_message_parse(message, answer.data(), answer.size()), 0);
    // A documentation address that leads nowhere: the answer can reach the peer only over the
    // socket that is passed in.
    char host[] = "192.0.2.7";
    EXPECT_EQ(ecore_tcp_send(nullptr, message, host, 5060, socket), 0);
    EXPECT_NE(receive(peer, 1).find("SIP/2.0 200 OK"), std::string::npos);
    EXPECT_TRUE(support::log_contains("Message sent: (reusing REQUEST connection)"));
    core_message_free(message);
}

}  // namespace
}  // namespace tcp_test
