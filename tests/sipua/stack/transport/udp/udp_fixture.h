#pragma once
// A stack instance of the test thread prepared by ecore_init, a peer socket on 127.0.0.1 and the
// messages the incoming path parsed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stack/context/ecore_stack.h"

namespace udptest {

// A request from the peer's account to the request-URI, with one UDP Via.
std::string request_text(const std::string& method, const std::string& request_uri);

// Methods, or status codes as text, of the messages the incoming path parsed.
std::vector<std::string>& parsed_messages();

class UdpTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens UDP on 127.0.0.1 with port 0 (any); the bound port.
    int listen_udp();
    // The peer's datagram to the stack's socket.
    void peer_send(const void* bytes, size_t length);
    // One datagram the peer received within a second; empty when none came.
    std::string peer_receive();
    // Runs the UDP read on whatever arrived within a second.
    void read_once();

    ecore_context_t* context_ = nullptr;
    int peer_ = -1;
    int peer_port_ = 0;
    int stack_port_ = 0;
};

}  // namespace udptest
