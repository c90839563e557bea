// A tiny scripted HTTP server on a loopback port.
#include "support/scripted_http_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "support/ports.h"

namespace support {

namespace {

// Tested before each read of up to 4096 bytes, so a request can reach 65535 + 4096 = 69631 bytes.
constexpr size_t kRequestLimit = 64 * 1024;

// Reads until the end of the header block, the limit, the peer's end or a stop request.
std::string read_request(int fd, int wake) {
    std::string request;
    char buffer[4096];
    // The whole text is searched each time, so a terminator split between two reads is found.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kRequestLimit) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents != 0) break;
        // Also reached after an interrupted poll, where revents still hold their initial 0.
        if (fds[0].revents == 0) continue;
        const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
        // On the peer's end or an error, what has arrived so far is still returned, then recorded
        // and answered.
        if (count <= 0) break;
        request.append(buffer, static_cast<size_t>(count));
    }
    return request;
}

}  // namespace

ScriptedHttpServer::ScriptedHttpServer(Options options) : options_(std::move(options)) {
    if (pipe2(wake_, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
    // Port 0 lets the kernel choose; getsockname below reads the choice back for url.
    const sockaddr_in address = ipv4_socket_address("127.0.0.1", 0);
    if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 8) != 0)
        throw std::system_error(errno, std::generic_category(), "bind");
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
    port_ = ntohs(bound.sin_port);
    // Started last, because serve uses the listener and the pipe at once.
    thread_ = std::thread([this] { serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
    // The thread polls the pipe, so it has to end before the pipe is closed.
    stop();
    for (int& fd : wake_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

std::string ScriptedHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> ScriptedHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void ScriptedHttpServer::stop() {
    // Makes a second call harmless, such as the destructor's after a test's own stop.
    if (!thread_.joinable()) return;
    const char byte = 0;
    (void)!write(wake_[1], &byte, 1);
    // Joined before the listener is closed, so the thread cannot poll a closed or reused
    // descriptor.
    thread_.join();
    close(listener_);
    listener_ = -1;
}

void ScriptedHttpServer::serve() {
    std::vector<int> held;
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        // The wake byte is not read, so it stays visible to later polls: a stop that interrupts
        // read_request also ends this loop.
        if (fds[1].revents != 0) break;
        if (fds[0].revents == 0) continue;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Connections are served one after another; a client slow with its header keeps the others
        // waiting.
        const std::string request = read_request(fd, wake_[0]);
        {
            // Recorded before the answer goes out, so a client that has the answer can count on
            // its request being listed. MSG_NOSIGNAL on the send avoids SIGPIPE when the peer has
            // gone.
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        (void)!send(fd, options_.answer.data(), options_.answer.size(), MSG_NOSIGNAL);
        // Held sockets stay open until the server stops, so the client gets the answer but no end
        // of stream.
        if (options_.hold_open) {
            held.push_back(fd);
        } else {
            close(fd);
        }
    }
    for (int fd : held) close(fd);
}

}  // namespace support
