#pragma once
// The TCP transport's connection table over real sockets: a stack context with its transports,
// a listening socket on 127.0.0.1 as the table's listener, and the messages the table hands on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stack/context/ecore_context.h"
#include "stack/transport/ecore_tcp.h"

namespace tcp_test {

extern const std::string kOk;  // a whole response of 69 bytes

struct incoming_message {
    std::string text;
    int socket;
    std::string host;
    int port;
};
// What the table handed to the incoming dispatch since the fixture's start.
extern std::vector<incoming_message> g_incoming;

// A listening socket on 127.0.0.1 with a free port.
int listen_loopback(int backlog, int* port);
int connect_loopback(int port);
// Bytes that arrive on the socket within a few seconds, until want bytes or the end.
std::string receive(int fd, size_t want);
bool peer_closed(int fd);

class TcpConnectionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // One socket wait of the stack thread, then the read; false when nothing became ready.
    bool pump();
    // A peer connection accepted into the table.
    int accepted_peer();
    int used_entries() const;
    // Fills the free entries with quiet connections, opened by the phone or accepted.
    void fill_table(int accepted);

    ecore_context_t* context_ = nullptr;
    ecore_tcp_state_t* state_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> peers_;
};

}  // namespace tcp_test
