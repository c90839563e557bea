// Start-up steps of the fixtures that run a real server on a loopback port.
#include "support/loopback_peer.h"

#include <sys/socket.h>
#include <unistd.h>

#include "support/ports.h"
#include "support/wait.h"

namespace support {

namespace {

constexpr int kStartAttempts = 5;

}  // namespace

int start_on_port(const std::string& address, int port, const std::function<bool(int port)>& start) {
    const bool pick = port == 0;
    for (int attempt = 0; attempt < (pick ? kStartAttempts : 1); ++attempt) {
        const int candidate = pick ? pick_free_port(address) : port;
        if (start(candidate)) return candidate;
    }
    return 0;
}

Readiness wait_until_ready(ChildProcess& child, const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    bool answered = false;
    const bool done = wait_until([&] { return child.poll().has_value() || (answered = ready()); }, timeout,
                                 std::chrono::milliseconds(20));
    return answered ? Readiness::Ready : done ? Readiness::Ended : Readiness::Silent;
}

bool accepts_tcp(const std::string& address, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in server = ipv4_socket_address(address, port);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0;
    close(fd);
    return connected;
}

}  // namespace support
