/*
 * Finds and checks IPv4 ports for tests that need one number on both UDP and TCP. It works in two
 * ways: by binding probe sockets, which are closed before the result is returned, and by reading
 * the kernel's socket tables, which occupies no port. Since the probes let go of the port, a
 * result describes a moment, and another process may bind the port before the caller does.
 */
#include "support/ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace support {

namespace {

// A socket of `type` bound to address:port, or -1 when the port is in use.
int bound_socket(int type, const std::string& address, int port) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    const sockaddr_in sa = ipv4_socket_address(address, port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        // close may overwrite errno, so the bind error is saved first.
        const int error = errno;
        close(fd);
        if (error == EADDRINUSE) return -1;
        throw std::system_error(error, std::generic_category(), "bind " + address);
    }
    return fd;
}

// True when a row of /proc/net/<table> holds a socket bound to address:port or 0.0.0.0:port (the
// local address column is "AABBCCDD:PPPP", the address in the kernel's byte order, both in hex).
bool table_has_bound(const char* table, in_addr_t address, int port) {
    std::ifstream file(std::string("/proc/net/") + table);
    std::string line;
    std::getline(file, line);  // the column titles
    while (std::getline(file, line)) {
        unsigned slot = 0, local = 0, local_port = 0;
        if (std::sscanf(line.c_str(), " %u: %8X:%4X", &slot, &local, &local_port) != 3) continue;
        if (static_cast<int>(local_port) == port && (local == address || local == INADDR_ANY)) return true;
    }
    return false;
}

}  // namespace

sockaddr_in ipv4_socket_address(const std::string& address, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // The cast keeps the low 16 bits, so the caller has to pass a port from 0 to 65535.
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
        throw std::invalid_argument("not an IPv4 address: \"" + address + "\"");
    }
    return sa;
}

bool port_is_free(const std::string& address, int port) {
    const int udp = bound_socket(SOCK_DGRAM, address, port);
    const int tcp = bound_socket(SOCK_STREAM, address, port);
    const bool free = udp >= 0 && tcp >= 0;
    if (udp >= 0) close(udp);
    if (tcp >= 0) close(tcp);
    return free;
}

bool port_is_bound(const std::string& address, int port) {
    const in_addr_t raw = ipv4_socket_address(address, port).sin_addr.s_addr;
    // The tcp table lists connected sockets besides listeners, so a connection with this local
    // port counts as bound too.
    return table_has_bound("udp", raw, port) || table_has_bound("tcp", raw, port);
}

int pick_free_port(const std::string& address) {
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Port 0 lets the kernel choose. The UDP socket stays open while TCP is tried on the same
        // number, so the UDP side cannot be taken in between; if TCP is in use, the next round
        // asks for another port.
        const int udp = bound_socket(SOCK_DGRAM, address, 0);
        sockaddr_in sa{};
        socklen_t length = sizeof sa;
        getsockname(udp, reinterpret_cast<sockaddr*>(&sa), &length);
        const int port = ntohs(sa.sin_port);
        const int tcp = bound_socket(SOCK_STREAM, address, port);
        close(udp);
        if (tcp >= 0) {
            close(tcp);
            return port;
        }
    }
    throw std::runtime_error("no port free for both UDP and TCP on " + address);
}

}  // namespace support
