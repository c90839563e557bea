// Connection table of the TCP transport over real sockets on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "msg/message.h"
#include "msg/message_copy.h"
#include "msg/parser.h"
#include "stack/core_transaction.h"
#include "stack/eCore.h"
#include "stack/ecore_events.h"
#include "stack/ecore_incoming.h"
#include "stack/ecore_objects.h"
#include "stack/ecore_tcp.h"
#include "stack/ecore_transport.h"
#include "support/sipua_fakes.h"

namespace {

// 56 bytes: 51 of start line, headers and blank line, then the 5 of the body. Content-Length has
// to match the body, because on a byte stream it alone tells the reader where the message ends.
const std::string kOk = "SIP/2.0 200 OK\r\nCall-ID: a@b\r\nContent-Length: 5\r\n\r\nhello";

// One call of the incoming observer, with the text and host copied so that a test can look at them
// after the call has returned.
struct incoming_message {
    std::string text;
    int socket;
    std::string host;
    int port;
};

// Global because the observer is a plain function without a user argument. SetUp empties it, so a
// test sees only its own messages.
std::vector<incoming_message> g_incoming;

// Takes the text by its length and not up to a terminator, so the comparison with kOk also shows
// that the framing cut at the right byte.
void record_incoming(const char* text, int length, int socket, const char* host, int port) {
    g_incoming.push_back({std::string(text, static_cast<size_t>(length)), socket, host, port});
}

// A listening socket on 127.0.0.1 with a free port.
int listen_loopback(int backlog, int* port) {
    // The zeroed address asks for port 0, so the kernel picks a free one and getsockname reads it
    // back below. Parallel test runs therefore do not fight over a fixed port.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

// The connect blocks, but the kernel completes it as soon as the listener has queue room. No
// accept has to run at the same time, so one thread can play both sides.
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

// Bytes that arrive on the socket within a few seconds, until want bytes or the end.
std::string receive(int fd, size_t want) {
    std::string got;
    // May return more than want, since each recv takes whatever is there up to the buffer size.
    // Callers use this with a want of 1 to get the first chunk.
    while (got.size() < want) {
        pollfd ready{fd, POLLIN, 0};
        // The three seconds hold for each wait and start again after each chunk; on a timeout the
        // bytes so far are returned.
        if (poll(&ready, 1, 3000) <= 0) break;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

// True only for an orderly end of stream. Waiting data, a reset or three quiet seconds all give
// false.
bool peer_closed(int fd) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 3000) <= 0) return false;
    char byte;
    return recv(fd, &byte, 1, 0) == 0;
}

// Runs the TCP transport against real loopback sockets on a single thread. The test plays the
// remote side, and pump stands in for one turn of the stack thread, so nothing is accepted or read
// until a test asks for it.
class TcpConnectionTest : public ::testing::Test {
protected:
    // The context has to exist before the transports are initialised, and the state is fetched
    // only after that. The listener is made here and handed to the stack, which spares most tests
    // a call of ecore_tcp_open.
    void SetUp() override {
        support::reset_sipua_fakes();
        g_incoming.clear();
        context_ = ecore_context_alloc();
        ASSERT_EQ(ecore_transports_init(), 0);  // runs the TCP init
        state_ = ecore_tcp_state();
        ASSERT_NE(state_, nullptr);
        ecore_set_incoming_observer(record_incoming);
        listener_ = listen_loopback(128, &port_);
        ASSERT_GT(listener_, 0);
        ecore_tcp_set_socket(listener_);
    }

    // The observer goes first so that nothing is recorded during the teardown. listener_ is not
    // closed here because the transports own it by now, and a second close could hit a reused
    // descriptor.
    void TearDown() override {
        ecore_set_incoming_observer(nullptr);
        for (int fd : peers_) close(fd);
        ecore_transports_free();  // closes the listener and the table
        ecore_context_free();
    }

    // One socket wait of the stack thread, then the read; false when nothing became ready.
    bool pump() {
        // poll writes its results into the same entries that ecore_tcp_read then works through.
        // Accepting a connection and reading its first bytes take separate turns, as the peer
        // sends only after accepted_peer has returned.
        ecore_fdset_t read_set;
        EXPECT_EQ(ecore_tcp_set_fdset(&read_set), 0);
        if (poll(read_set.entries.data(), read_set.entries.size(), 3000) <= 0) return false;
        EXPECT_EQ(ecore_tcp_read(&read_set), 0);
        return true;
    }

    // A peer connection accepted into the table.
    int accepted_peer() {
        // The connection already sits in the listener's queue when pump runs, so one turn is
        // enough to take it into the table. TearDown closes the peer's end through peers_.
        int fd = connect_loopback(port_);
        peers_.push_back(fd);
        EXPECT_TRUE(pump());
        return fd;
    }

    int used_entries() const {
        int used = 0;
        // A socket of 0 marks a free entry; each comparison adds 0 or 1.
        for (const ecore_tcp_entry_t& entry : state_->tcp_socket_tab) used += entry.socket != 0;
        return used;
    }

    // Fills the free entries with quiet connections, opened by the phone or accepted.
    void fill_table(int accepted) {
        for (ecore_tcp_entry_t& entry : state_->tcp_socket_tab) {
            if (entry.socket != 0) continue;
            int pair[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            entry.socket = pair[0];
            // The other end must stay open: closing it would make the entry readable with an end
            // of stream, and it would no longer be quiet.
            peers_.push_back(pair[1]);
            snprintf(entry.remote_address, sizeof entry.remote_address, "192.0.2.1");
            entry.remote_port = 1000 + static_cast<int>(&entry - state_->tcp_socket_tab);
            entry.accepted = accepted;
            entry.accept_order = ++state_->accept_count;
        }
    }

    ecore_context_t* context_ = nullptr;
    // Belongs to the transport. A test that frees and initialises the transport again has to fetch
    // it anew.
    ecore_tcp_state_t* state_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    // The test's ends of the connections, closed in TearDown. The ends held in the table are left
    // to the stack.
    std::vector<int> peers_;
};

// The first 40 of the 56 bytes stop inside the Content-Length header, so the first read cannot
// complete a message and has to keep the part. The second read delivers the whole text exactly
// once.
TEST_F(TcpConnectionTest, AcceptedPeerIsFramedAcrossSegmentsAndEndOfStreamClearsIt) {
    int peer = accepted_peer();
    ASSERT_EQ(used_entries(), 1);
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

    // Built before the shutdown, because the end of stream clears the entry and its port with it.
    const std::string end = "End of stream (read 0 byte from 127.0.0.1:" + std::to_string(entry.remote_port) + ")";
    // Ends only the sending direction, which is enough for the stack to read 0 bytes; the
    // descriptor itself stays valid until TearDown.
    shutdown(peer, SHUT_WR);
    ASSERT_TRUE(pump());
    EXPECT_TRUE(support::log_contains(end));
    EXPECT_EQ(used_entries(), 0);
}

// Two bare line ends hold no message, so the observer stays silent, yet the connection remains in
// the table.
TEST_F(TcpConnectionTest, KeepAliveFromPeerIsADummyMessage) {
    int peer = accepted_peer();
    ASSERT_EQ(send(peer, "\r\n\r\n", 4, 0), 4);
    ASSERT_TRUE(pump());
    EXPECT_TRUE(support::log_contains("Dummy SIP message received (size=4)"));
    EXPECT_TRUE(g_incoming.empty());
    EXPECT_EQ(used_entries(), 1);
}

// Entry 0 is older than entry 7 but was opened by the phone, so it must survive. Of the two
// accepted entries, 3 has the lower order and gives its place to the new peer, while 7 stays.
TEST_F(TcpConnectionTest, FullTableEvictsTheOldestAcceptedConnectionOnly) {
    fill_table(0);
    state_->tcp_socket_tab[7].accepted = 1;
    state_->tcp_socket_tab[3].accepted = 1;
    state_->tcp_socket_tab[3].accept_order = 0;  // the oldest accepted one
    accepted_peer();
    EXPECT_EQ(used_entries(), ECORE_TCP_TABLE_SIZE);
    EXPECT_STREQ(state_->tcp_socket_tab[3].remote_address, "127.0.0.1");
    EXPECT_EQ(state_->tcp_socket_tab[3].accepted, 1);
    EXPECT_STREQ(state_->tcp_socket_tab[7].remote_address, "192.0.2.1");
    EXPECT_STREQ(state_->tcp_socket_tab[0].remote_address, "192.0.2.1");
}

// With no accepted entry to evict, the newcomer itself is closed. The peer's connect still
// succeeds, since the kernel completed it earlier, and the refusal shows only as an end of stream.
TEST_F(TcpConnectionTest, FullTableOfOwnConnectionsClosesTheNewOne) {
    fill_table(0);
    int peer = accepted_peer();
    EXPECT_TRUE(peer_closed(peer));
    for (const ecore_tcp_entry_t& entry : state_->tcp_socket_tab) EXPECT_STREQ(entry.remote_address, "192.0.2.1");
}

// All entries count as accepted here, which would let an incoming connection evict one. An
// outgoing connect does not evict and fails instead.
TEST_F(TcpConnectionTest, ConnectToAFullTableFails) {
    fill_table(1);
    EXPECT_EQ(tcp_socket_connect("127.0.0.1", port_), -1);
    EXPECT_TRUE(support::log_contains("tcp_socket_tab is full - cannot create new socket!"));
}

// A second connect to the same address and port returns the same index. The lookup with port_ + 1
// shows that the port is part of the match.
TEST_F(TcpConnectionTest, ConnectionIsReusedAndCarriesTheText) {
    int index = tcp_socket_connect("127.0.0.1", port_);
    ASSERT_GE(index, 0);
    EXPECT_EQ(tcp_socket_find("127.0.0.1", port_), index);
    EXPECT_EQ(tcp_socket_connect("127.0.0.1", port_), index);
    EXPECT_EQ(tcp_socket_find("127.0.0.1", port_ + 1), -1);
    // The test accepts directly from the listener, without pump, so the stack does not take its
    // own outgoing connection into the table as a peer.
    int server_side = accept(listener_, nullptr, nullptr);
    ASSERT_GE(server_side, 0);
    peers_.push_back(server_side);
    EXPECT_EQ(tcp_send_text(index, kOk.data(), static_cast<int>(kOk.size())), 0);
    EXPECT_EQ(receive(server_side, kOk.size()), kOk);
}

// Listening and closing again yields a port number that was free a moment ago, so the connect is
// refused and must leave no entry behind.
TEST_F(TcpConnectionTest, ConnectToAClosedPortFails) {
    int closed_port = 0;
    int fd = listen_loopback(1, &closed_port);
    close(fd);
    EXPECT_EQ(tcp_socket_connect("127.0.0.1", closed_port), -1);
    EXPECT_EQ(used_entries(), 0);
}

// A listener whose accept queue is full holds the phone's connects back: they stay under way
// until the queue has room again (the next SYN retransmission) or the listener is gone.
class HeldConnectTest : public TcpConnectionTest {
protected:
    void SetUp() override {
        TcpConnectionTest::SetUp();
        // A backlog of 0 leaves room for very few waiting connections, so held_connect can fill
        // the queue quickly.
        busy_ = listen_loopback(0, &busy_port_);
        ASSERT_GT(busy_, 0);
        // accept_waiting loops until accept fails, so the listener must not block. SOCK_NONBLOCK
        // in accept4 covers only the accepted sockets.
        fcntl(busy_, F_SETFL, O_NONBLOCK);
        // Gives the stack a pipe to signal a running wait; wakeup_pending looks at its read end.
        context_->wakeup_pipe = ecore_pipe_new();
        ASSERT_NE(context_->wakeup_pipe, nullptr);
    }

    // Runs before the base teardown because the pipe hangs on the context, which is freed there.
    // Clearing the pointer keeps the freed pipe out of reach of the remaining teardown.
    void TearDown() override {
        for (int fd : fillers_) close(fd);
        if (busy_ > 0) close(busy_);
        ecore_pipe_free(context_->wakeup_pipe);
        context_->wakeup_pipe = nullptr;
        TcpConnectionTest::TearDown();
    }

    // An entry whose connect to the busy listener is still under way, or -1 when the loopback
    // completed every connect anyway.
    int held_connect() {
        // Each round first sends a filler to take queue room and only then lets the stack connect.
        // A candidate counts only while its connecting flag is set.
        for (int attempt = 0; attempt < 8; ++attempt) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            fcntl(fd, F_SETFL, O_NONBLOCK);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(busy_port_));
            // The result is ignored: a non-blocking connect normally reports that it is still in
            // progress, and the filler only has to occupy the queue.
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers_.push_back(fd);
            int candidate = tcp_socket_connect("127.0.0.1", busy_port_);
            if (candidate >= 0 && state_->tcp_socket_tab[candidate].connecting) return candidate;
        }
        return -1;
    }

    void accept_waiting(std::vector<int>* server_sides) {
        for (int fd; (fd = accept4(busy_, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) server_sides->push_back(fd);
    }

    // Turns of the stack thread's socket wait, with no send, while the entry's socket is
    // unchanged and its connect under way; between turns, between_turns runs.
    template <typename Action>
    void wait_turns_while_connecting(int index, Action between_turns) {
        // Remembered because the entry can be cleared or given to another connection between
        // turns, and its connecting flag would then describe something else.
        const int socket = state_->tcp_socket_tab[index].socket;
        // The limit keeps a connect that never finishes from hanging the test. The helper then
        // returns without a failure, so the caller has to check the entry itself.
        for (int turn = 0; turn < 100; ++turn) {
            const ecore_tcp_entry_t& entry = state_->tcp_socket_tab[index];
            if (entry.socket != socket || !entry.connecting) return;
            between_turns();
            ASSERT_EQ(ecore_read_message(1, 0, 100000), 0);
        }
    }

    bool wakeup_pending() const {
        // A zero timeout only looks, and the byte stays in the pipe for the wait that it is meant
        // to wake.
        pollfd pipe_end{ecore_pipe_get_read_fd(context_->wakeup_pipe), POLLIN, 0};
        return poll(&pipe_end, 1, 0) == 1;
    }

    int busy_ = -1;
    int busy_port_ = 0;
    std::vector<int> fillers_;
};

// The text sent while connecting waits on the entry and leaves when the stack thread's wait
// sees the connect complete, without another send.
TEST_F(HeldConnectTest, TextSentWhileConnectingLeavesOnceTheWaitSeesTheConnect) {
    int index = held_connect();
    if (index < 0) GTEST_SKIP() << "the loopback listener did not hold a connect back";
    // The result 1 says that the text was kept for later, where 0 elsewhere stands for a text
    // written out at once.
    EXPECT_EQ(tcp_send_text(index, kOk.data(), static_cast<int>(kOk.size())), 1);
    EXPECT_EQ(state_->tcp_socket_tab[index].pending_length, static_cast<int>(kOk.size()));
    // A wait that began before the connection existed is woken to watch it.
    EXPECT_TRUE(wakeup_pending());
    // Accepting frees the queue; the retried handshake then completes.
    std::vector<int> server_sides;
    wait_turns_while_connecting(index, [&] { accept_waiting(&server_sides); });
    ASSERT_EQ(state_->tcp_socket_tab[index].connecting, 0);
    EXPECT_GT(state_->tcp_socket_tab[index].socket, 0);
    EXPECT_EQ(state_->tcp_socket_tab[index].pending_text, nullptr);
    // Collects connections that reached the queue only after the last turn.
    for (int round = 0; round < 30; ++round) accept_waiting(&server_sides);
    std::string got;
    for (int fd : server_sides) {
        // Back to blocking mode; accept4 made these sockets non-blocking.
        fcntl(fd, F_SETFL, 0);
        pollfd ready{fd, POLLIN, 0};
        // The fillers send nothing, so the short wait passes over them and got holds only what the
        // stack's connection carried. A text sent twice would show in the comparison.
        if (poll(&ready, 1, 200) > 0) got += receive(fd, kOk.size());
    }
    EXPECT_EQ(got, kOk);
    for (int fd : server_sides) close(fd);
}

// A connect that fails while the text waits closes the entry through the wait, text and all.
TEST_F(HeldConnectTest, ConnectThatFailsWhileATextWaitsClosesTheEntry) {
    int index = held_connect();
    if (index < 0) GTEST_SKIP() << "the loopback listener did not hold a connect back";
    EXPECT_EQ(tcp_send_text(index, kOk.data(), static_cast<int>(kOk.size())), 1);
    // The retried SYN meets a closed port and is refused. Under load the handshake may have
    // finished on this side before the close; the peer's reset then ends the entry instead.
    close(busy_);
    busy_ = -1;
    // Copied before the turns, since a cleared entry has socket 0 and the loop ends as soon as the
    // number changes.
    const int socket = state_->tcp_socket_tab[index].socket;
    for (int turn = 0; turn < 100 && state_->tcp_socket_tab[index].socket == socket; ++turn)
        ASSERT_EQ(ecore_read_message(1, 0, 100000), 0);
    EXPECT_EQ(state_->tcp_socket_tab[index].socket, 0);
    EXPECT_EQ(state_->tcp_socket_tab[index].pending_text, nullptr);
    EXPECT_EQ(tcp_socket_find("127.0.0.1", busy_port_), -1);
}

// The server side accepts but never reads. Once the small buffers are full the write cannot go on,
// so the send has to give up with 2 and close the entry, as a partly written message would spoil
// the framing of any later one.
TEST_F(TcpConnectionTest, PeerThatStopsReadingEndsTheSendWithinTheWriteWait) {
    int index = tcp_socket_connect("127.0.0.1", port_);
    ASSERT_GE(index, 0);
    int server_side = accept(listener_, nullptr, nullptr);
    ASSERT_GE(server_side, 0);
    peers_.push_back(server_side);
    int small = 4096;
    setsockopt(server_side, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    setsockopt(state_->tcp_socket_tab[index].socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    // 1 << 22 is 4194304 bytes, far more than the two shrunken buffers can take.
    const std::string big(1 << 22, 'x');
    EXPECT_EQ(tcp_send_text(index, big.data(), static_cast<int>(big.size())), 2);
    EXPECT_EQ(state_->tcp_socket_tab[index].socket, 0);
}

// Both registrations lead to the same destination, but only the one in state 2 should cause a
// keepalive. receive returns everything already there, so a second one would show as eight bytes
// instead of four.
TEST_F(TcpConnectionTest, KeepAliveGoesToTheRegisteredNumericDestination) {
    core_nict_context_t nict{};
    char destination[] = "127.0.0.1";
    nict.destination = destination;
    nict.port = port_;
    core_transaction_t transaction{};
    transaction.nict_context = &nict;
    ecore_reg_t registered{};
    registered.state = 2;
    registered.last_transaction = &transaction;
    ecore_reg_t pending{};
    pending.state = 1;
    pending.last_transaction = &transaction;
    registered.next = &pending;
    context_->registrations = &registered;

    EXPECT_EQ(ecore_tcp_keepalive(context_), 0);
    // The registrations are locals of this test, so the context must not keep a pointer to them
    // into the teardown.
    context_->registrations = nullptr;
    int server_side = accept(listener_, nullptr, nullptr);
    ASSERT_GE(server_side, 0);
    peers_.push_back(server_side);
    EXPECT_EQ(receive(server_side, 4), "\r\n\r\n");
    EXPECT_EQ(used_entries(), 1);
    EXPECT_TRUE(support::log_contains("TCP KeepAlive Message sent:(to dest 127.0.0.1:" + std::to_string(port_) + ")"));
}

// The proxy option holds host and port in one text, separated by a space. An empty host falls back
// to it, whereas a null host is an error even with a proxy set.
TEST_F(TcpConnectionTest, KeepAliveWithoutHostGoesToTheOutboundProxy) {
    snprintf(context_->options.outbound_proxy, sizeof context_->options.outbound_proxy, "127.0.0.1 %d", port_);
    EXPECT_EQ(tcp_send_keepalive("", 0), 0);
    int server_side = accept(listener_, nullptr, nullptr);
    ASSERT_GE(server_side, 0);
    peers_.push_back(server_side);
    EXPECT_EQ(receive(server_side, 4), "\r\n\r\n");
    EXPECT_EQ(tcp_send_keepalive(nullptr, 0), -1);
}

// A text to a resolved destination reuses the open connection of the address, else opens one
// to the first address; the destination is always the first address.
TEST_F(TcpConnectionTest, SendChoosesTheOpenConnectionOfAResolvedAddress) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // Numeric only, so the lookup needs no name server.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* addresses = nullptr;
    ASSERT_EQ(getaddrinfo("127.0.0.1", nullptr, &hints, &addresses), 0);
    char destination[NI_MAXHOST] = "";
    int opened = tcp_select_connection(addresses, port_, destination, sizeof destination);
    ASSERT_GE(opened, 0);
    EXPECT_STREQ(destination, "127.0.0.1");
    // The first call opened the connection, so this one must find it: same index, and still a
    // single entry in use.
    EXPECT_EQ(tcp_select_connection(addresses, port_, destination, sizeof destination), opened);
    EXPECT_EQ(used_entries(), 1);
    freeaddrinfo(addresses);
    int server_side = accept(listener_, nullptr, nullptr);
    ASSERT_GE(server_side, 0);
    peers_.push_back(server_side);
}

// Replaces the fixture's hand-made listener with one opened by the transport itself. Port 0 lets
// the kernel choose, and the open has to write the real port back to the context, where the
// masquerade port follows it.
TEST_F(TcpConnectionTest, OpenListensOnTheBoundPort) {
    ecore_tcp_free(context_);
    ASSERT_EQ(ecore_tcp_init(context_), 0);
    state_ = ecore_tcp_state();
    snprintf(context_->tcp.interface, sizeof context_->tcp.interface, "127.0.0.1");
    context_->tcp.port = 0;
    ASSERT_EQ(ecore_tcp_open(), 0);
    ASSERT_GT(context_->tcp.port, 0);
    EXPECT_EQ(std::string(context_->tcp_state.masquerade_port), std::to_string(context_->tcp.port));
    // accepted_peer connects to port_, which still names the fixture's old listener until this
    // line.
    port_ = context_->tcp.port;
    accepted_peer();
    EXPECT_EQ(used_entries(), 1);

    // A second open on the same port finds it taken.
    int first = context_->tcp_state.socket;
    // tcp.port now holds the real number, so this open asks for a port in use. The failure must
    // leave the first listening socket in place.
    EXPECT_EQ(ecore_tcp_open(), -1);
    EXPECT_TRUE(support::log_contains("Cannot bind on port: " + std::to_string(port_)));
    EXPECT_EQ(context_->tcp_state.socket, first);
}

// Answers go out over the request's connection from a work thread while the stack thread reads.
TEST_F(TcpConnectionTest, SendsFromAWorkThreadMeetReadsOnTheTable) {
    int peer = accepted_peer();
    const int rounds = 20;
    // Entry 0 is the connection just accepted, as the table was empty before. The worker only
    // sends, while the reads that fill g_incoming stay on this thread.
    std::thread worker([this] {
        ecore_context_set(context_);
        for (int i = 0; i < rounds; ++i) EXPECT_EQ(tcp_send_text(0, kOk.data(), static_cast<int>(kOk.size())), 0);
        ecore_context_set(nullptr);
    });
    for (int i = 0; i < rounds; ++i) {
        ASSERT_EQ(send(peer, kOk.data(), kOk.size(), 0), static_cast<ssize_t>(kOk.size()));
        // The result is ignored, since one read may bring several messages and a later turn may
        // then find nothing. The loop after the join fetches what is left.
        pump();
    }
    worker.join();
    for (int i = 0; i < rounds && g_incoming.size() < static_cast<size_t>(rounds); ++i) pump();
    EXPECT_EQ(g_incoming.size(), static_cast<size_t>(rounds));
    std::string expected;
    for (int i = 0; i < rounds; ++i) expected += kOk;
    // 20 times 56 bytes, 1120 in all, small enough to wait unread in the socket buffers until
    // here. The exact match shows that no text was lost or mixed with another.
    EXPECT_EQ(receive(peer, expected.size()), expected);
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
    // No host, port or socket is given, so the destination has to come from the request-URI, which
    // names the fixture's listener.
    EXPECT_EQ(ecore_tcp_send(nullptr, message, nullptr, 0, 0), 0);
    // Takes the stack's own connection off the queue, so that accepted_peer below finds its peer
    // there and not this one.
    int server_side = accept(listener_, nullptr, nullptr);
    ASSERT_GE(server_side, 0);
    peers_.push_back(server_side);
    std::string got = receive(server_side, 1);
    // One chunk need not hold the whole header part, so reading goes on until the blank line or
    // until nothing more comes.
    for (std::string more; got.find("\r\n\r\n") == std::string::npos && !(more = receive(server_side, 1)).empty();)
        got += more;
    EXPECT_EQ(got.find("first.example.com"), std::string::npos) << got;
    EXPECT_NE(got.find("second.example.com"), std::string::npos) << got;
    // The first Route is missing only on the wire; the caller's message still has both after the
    // send.
    EXPECT_EQ(message->route_list.count, 2);
    core_message_free(message);

    // The peer's connection carries the answer, whatever the destination says.
    int peer = accepted_peer();
    int socket = -1;
    // The table also holds the connection opened by the request above, so the accepted flag picks
    // out the peer's.
    for (const ecore_tcp_entry_t& entry : state_->tcp_socket_tab)
        if (entry.accepted) socket = entry.socket;
    const std::string answer = "SIP/2.0 200 OK\r\nVia: SIP/2.0/TCP 192.0.2.7:5060;branch=z9hG4bK9\r\n"
                               "From: <sip:carol@192.0.2.7>;tag=c1\r\nTo: <sip:alice@127.0.0.1>;tag=a1\r\n"
                               "Call-ID: s2@192.0.2.7\r\nCSeq: 7 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    ASSERT_EQ(core_message_init(&message), 0);
    ASSERT_EQ(core_message_parse(message, answer.data(), answer.size()), 0);
    char host[] = "192.0.2.7";
    // The host and port name a place that the test does not listen on. The text can reach the peer
    // only if the given socket takes precedence over them.
    EXPECT_EQ(ecore_tcp_send(nullptr, message, host, 5060, socket), 0);
    EXPECT_NE(receive(peer, 1).find("SIP/2.0 200 OK"), std::string::npos);
    EXPECT_TRUE(support::log_contains("Message sent: (reusing REQUEST connection)"));
    core_message_free(message);
}

}  // namespace
