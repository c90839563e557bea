// A device served on a Unix socket of the root, as a device program serves it.
#include "support/device_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "devport_wire.h"
#include "rootfs.h"

namespace support {

namespace {

constexpr std::size_t kMaxRecord = 65536;

// One accepted client. Both descriptors are owned by the run loop, and reader is set unless the
// client opened the device write-only.
struct Connection {
    int data = -1;
    int control = -1;
    bool reader = false;
};

std::string parent_of(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

}  // namespace

DeviceServer::DeviceServer(const std::string& path, std::shared_ptr<devx::Device> device)
    : path_(path), device_(std::move(device)) {
    // A sequenced-packet socket keeps record boundaries, so one send arrives as one recv.
    listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    rootfs_mkdir_p(parent_of(path_).c_str(), 0755);
    // Binding fails when the path exists, so a socket left behind is removed first.
    rootfs_unlink(path_.c_str());
    if (listener_ < 0 || stop_fd_ < 0 || rootfs_bind_unix(listener_, path_.c_str()) != 0 || listen(listener_, 8) != 0) {
        // Saved before the closes can overwrite errno; the destructor will not run after this
        // throw, so both descriptors are released here.
        const int error = errno;
        if (listener_ >= 0) close(listener_);
        if (stop_fd_ >= 0) close(stop_fd_);
        throw std::system_error(error, std::generic_category(), "DeviceServer: cannot listen on " + path_);
    }
    // Started last, since the thread uses the descriptors and the device immediately.
    thread_ = std::thread([this] { run(); });
}

// The eventfd wakes the loop out of its endless poll. The descriptors are closed only after the
// join, because the thread uses them until then.
DeviceServer::~DeviceServer() {
    const uint64_t one = 1;
    if (::write(stop_fd_, &one, sizeof one) != sizeof one) std::terminate();
    thread_.join();
    close(listener_);
    close(stop_fd_);
    rootfs_unlink(path_.c_str());
}

void DeviceServer::run() {
    std::vector<Connection> connections;
    std::vector<char> record(kMaxRecord);
    // Closes the device once for the one successful open behind each connection. Later connections
    // move down by one index.
    auto drop = [&](std::size_t index) {
        close(connections[index].data);
        close(connections[index].control);
        device_->close();
        connections.erase(connections.begin() + static_cast<long>(index));
    };
    for (;;) {
        // Fixed slots first, then data and control of each connection.
        std::vector<pollfd> fds = {{stop_fd_, POLLIN, 0}, {listener_, POLLIN, 0}, {-1, POLLIN, 0}};
        for (const Connection& connection : connections) {
            // The device's ready descriptor is watched only while a reader is connected; otherwise
            // the slot stays -1, which poll ignores, and records wait in the device.
            if (connection.reader) fds[2].fd = device_->ready_fd();
            fds.push_back({connection.data, POLLIN, 0});
            fds.push_back({connection.control, POLLIN, 0});
        }
        // After an interruption the revents are still zero, so the pass does nothing and the loop
        // polls again.
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
        if (fds[0].revents != 0) break;
        if (fds[1].revents & POLLIN) {
            const int data = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            int flags = 0;
            int control = -1;
            if (data >= 0 && devx::wire::receive_hello(data, flags, control)) {
                const int opened = device_->open(flags);
                if (devx::wire::send_open_reply(control, opened) && opened == 0) {
                    connections.push_back({data, control, (flags & O_ACCMODE) != O_WRONLY});
                    // The new connection has no entries in fds yet, so going on to the index
                    // arithmetic below would read past the end.
                    continue;
                }
                // Reached with opened at 0 only when the reply could not be sent, so the
                // successful open has to be undone.
                if (opened == 0) device_->close();
                close(control);
            }
            if (data >= 0) close(data);
            continue;
        }
        if (fds[2].fd >= 0 && (fds[2].revents & POLLIN)) {
            // Nonblocking, so a record that is no longer there cannot stall the thread that serves
            // all connections.
            const ssize_t got = device_->read(record.data(), record.size(), true);
            // A record is consumed once and goes to the first reader in connection order; the
            // others do not get a copy.
            for (const Connection& connection : connections) {
                if (got <= 0 || !connection.reader) continue;
                send(connection.data, record.data(), static_cast<std::size_t>(got), MSG_NOSIGNAL);
                break;
            }
        }
        // Runs backwards so that dropping an entry does not shift those still to be visited.
        // Connection 1, for example, has its data at fds[5] and its control at fds[6].
        for (std::size_t i = connections.size(); i-- > 0;) {
            const pollfd& data = fds[3 + 2 * i];
            const pollfd& control = fds[4 + 2 * i];
            bool open = true;
            // Hangups and errors count too: recv then returns 0 or less and the connection is
            // dropped. Data is handled before control, so a record already waiting is written
            // before a request made after it.
            if (data.revents != 0) {
                const ssize_t got = recv(connections[i].data, record.data(), record.size(), 0);
                if (got > 0) device_->write(record.data(), static_cast<std::size_t>(got));
                open = got > 0;
            }
            if (open && control.revents != 0) open = devx::wire::serve_request(connections[i].control, *device_);
            if (!open) drop(i);
        }
    }
    while (!connections.empty()) drop(connections.size() - 1);
}

}  // namespace support
