/*
 * Stands in for the system logger by binding a datagram socket at /dev/log under the test's root.
 * next() takes one datagram and keeps a copy in received_, and wait_for() repeats it until a text
 * turns up or the time is over.
 */
#include "support/syslog_catcher.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "support/phone_root.h"

namespace support {

SyslogCatcher::SyslogCatcher(const PhoneRoot& root) : path_(root.path("/dev/log")) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The path needs room for its NUL: with Linux's 108-byte sun_path, 107 characters fit and 108
    // throw.
    if (path_.size() >= sizeof sa.sun_path) throw std::length_error("socket path too long: " + path_);
    std::memcpy(sa.sun_path, path_.c_str(), path_.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
    // bind() fails on a path that exists, so a socket left by an earlier run is removed first.
    unlink(path_.c_str());
    if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        // Saved because close() may change errno.
        const int error = errno;
        close(fd_);
        throw std::system_error(error, std::generic_category(), "bind " + path_);
    }
}

SyslogCatcher::~SyslogCatcher() {
    close(fd_);
    unlink(path_.c_str());
}

std::optional<std::string> SyslogCatcher::next(std::chrono::milliseconds timeout) {
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = poll(&pfd, 1, static_cast<int>(timeout.count()));
    // A timeout and a failed poll both end as no datagram.
    if (ready <= 0) return std::nullopt;
    // Peek at the full length first, so a datagram of any size is read whole.
    const ssize_t length = recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC);
    if (length < 0) throw std::system_error(errno, std::generic_category(), "recv " + path_);
    std::string datagram(static_cast<size_t>(length), '\0');
    if (recv(fd_, datagram.data(), datagram.size(), 0) != length) {
        throw std::system_error(errno, std::generic_category(), "recv " + path_);
    }
    received_.push_back(datagram);
    return datagram;
}

std::optional<std::string> SyslogCatcher::wait_for(const std::string& text,
                                                   std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Each wait gets only the time left, so datagrams that don't match can't extend the
        // deadline.
        if (left.count() < 0) return std::nullopt;
        auto datagram = next(left);
        if (!datagram) return std::nullopt;
        if (datagram->find(text) != std::string::npos) return datagram;
    }
}

}  // namespace support
