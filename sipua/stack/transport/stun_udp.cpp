// UDP socket helpers of the STUN client.
#include "stack/transport/stun_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "slog/slog.h"
#include "stack/context/ecore_context.h"

namespace {

// Saves errno before logging, since the logging calls may change it, and puts it back so that
// stun_open_port can still hand it to its own caller.
void log_system_error(const char* what) {
    int saved = errno;
    SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "%s: %s\n", what, std::strerror(saved));
    errno = saved;
}

}  // namespace

int stun_open_port(int local_port, uint32_t local_address) {
    int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        log_system_error("stun open socket");
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(local_port));
    local.sin_addr.s_addr = htonl(local_address);
    // The range test runs before bind because the cast to 16 bits wraps: 70000 would bind port
    // 4464, and 65536 would become 0, which means any port.
    if (local_port < 0 || local_port > 65535 ||
        ::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        // bind was skipped for a port out of range, so errno is set here to give the log and the
        // caller a matching reason.
        if (local_port < 0 || local_port > 65535) errno = EINVAL;
        log_system_error("stun bind to socket");
        // close may overwrite errno, so the bind error is carried across it.
        int saved = errno;
        ::close(sock);
        errno = saved;
        return -1;
    }
    return sock;
}

int stun_send_udp(int sock, const void* data, size_t length, uint32_t address, uint16_t port) {
    ssize_t sent;
    if (port == 0) {
        if (address != 0) return 0;
        sent = ::send(sock, data, length, 0);
    } else {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(address);
        sent = ::sendto(sock, data, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The sign is tested first because -1 cast to size_t becomes a huge length.
    return sent >= 0 && static_cast<size_t>(sent) == length ? 1 : 0;
}

int stun_recv_udp(int sock, unsigned char* buffer, size_t* length, uint32_t* source_address,
                  uint16_t* source_port) {
    // A size of 0 would wrap in the subtraction below, and 1 would leave no room for data.
    if (buffer == nullptr || length == nullptr || *length < 2) return 0;
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    // MSG_TRUNC reports the datagram's real length, so one that filled the buffer is told apart.
    ssize_t got = ::recvfrom(sock, buffer, *length - 1, MSG_DONTWAIT | MSG_TRUNC,
                             reinterpret_cast<sockaddr*>(&from), &from_size);
    // With a 1500-byte buffer, recvfrom may write 1499 bytes and 1498 is the longest accepted. A
    // longer datagram is already off the queue and is lost; *length stays unchanged.
    if (got < 0 || static_cast<size_t>(got) >= *length - 1) return 0;
    buffer[got] = '\0';
    *length = static_cast<size_t>(got);
    if (source_address != nullptr) *source_address = ntohl(from.sin_addr.s_addr);
    if (source_port != nullptr) *source_port = ntohs(from.sin_port);
    return 1;
}

bool stun_wait_readable(int sock, int milliseconds) {
    using clock = std::chrono::steady_clock;
    // A fixed deadline on the steady clock keeps interruptions and wall-clock changes from
    // stretching the wait.
    const auto deadline = clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        // poll treats a negative timeout as endless, so a passed deadline becomes one immediate
        // check.
        if (left < 0) left = 0;
        pollfd entry{sock, POLLIN, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready > 0) return true;
        // A signal only restarts the wait for the time left: interrupted after 1000 of 3000 ms, it
        // polls for about 2000 more.
        if (ready == 0 || errno != EINTR) return false;
    }
}
