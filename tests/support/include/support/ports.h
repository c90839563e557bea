#pragma once

#include <netinet/in.h>

#include <string>

namespace support {

// The default SIP port; free inside a test namespace, where every test has its own.
constexpr int kDefaultSipPort = 5060;

// A port that is free for both UDP and TCP on `address` right now (bound to port 0 and read
// back). Another process may still take it before the caller binds it: callers retry with a
// new port when their peer fails to bind.
int pick_free_port(const std::string& address);

// The socket address of an IPv4 address text and a port; throws on a text that is none.
sockaddr_in ipv4_socket_address(const std::string& address, int port);

// True when `port` of `address` can be bound for both UDP and TCP now.
bool port_is_free(const std::string& address, int port);

// True when a UDP socket or a listening or connected TCP socket of this network namespace is bound
// to `port` of `address` (or of every address), read from the kernel's socket tables: unlike port_is_free it binds nothing, so
// a peer that binds the port at the same moment does not fail for it.
bool port_is_bound(const std::string& address, int port);

}  // namespace support
