#include "support/ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "support/env.h"

namespace support {

namespace {

sockaddr_in ipv4_address(const std::string& address, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
        throw std::invalid_argument("not an IPv4 address: \"" + address + "\"");
    }
    return sa;
}

// Binds a socket of `type` to address:port; returns the bound port, or 0 when it is in use.
int try_bind(int type, const std::string& address, int port, int* fd_out) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in sa = ipv4_address(address, port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        const int error = errno;
        close(fd);
        if (error == EADDRINUSE) return 0;
        throw std::system_error(error, std::generic_category(), "bind " + address);
    }
    socklen_t length = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length);
    *fd_out = fd;
    return ntohs(sa.sin_port);
}

}  // namespace

int pick_free_port(const std::string& address) {
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int udp = -1;
        const int port = try_bind(SOCK_DGRAM, address, 0, &udp);
        int tcp = -1;
        const bool tcp_free = try_bind(SOCK_STREAM, address, port, &tcp) != 0;
        close(udp);
        if (tcp_free) {
            close(tcp);
            return port;
        }
    }
    throw std::runtime_error("no port free for both UDP and TCP on " + address);
}

int sip_port_for(const std::string& address) {
    return in_test_namespace() ? kDefaultSipPort : pick_free_port(address);
}

}  // namespace support
