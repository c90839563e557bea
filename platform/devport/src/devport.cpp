// The device calls: who serves each descriptor, and the calls routed to it.
#include "devport.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_map>

#include "devport_internal.h"
#include "rootfs.h"

namespace {

// A descriptor served by a registered device or a device server; the system serves the rest.
struct Open {
    std::shared_ptr<devx::Device> device;  // null: a device server
    int control_fd = -1;                   // the server's control channel
    bool nonblocking = false;
    std::mutex request_mutex;              // one request at a time on the control channel
};

std::mutex g_mutex;
std::unordered_map<int, std::shared_ptr<Open>> g_opens;

std::shared_ptr<Open> find_open(int fd) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto found = g_opens.find(fd);
    return found == g_opens.end() ? nullptr : found->second;
}

int keep_open(int fd, std::shared_ptr<Open> open) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_opens[fd] = std::move(open);
    return fd;
}

int fail(int error) {
    errno = error;
    return -1;
}

template <class Result>
Result device_result(Result result) {
    if (result >= 0) return result;
    errno = static_cast<int>(-result);
    return -1;
}

// The handle of an open of a registered device is a duplicate of its ready descriptor, so that
// polling the handle polls the device.
int open_registered(const std::shared_ptr<devx::Device>& device, int flags) {
    const int opened = device->open(flags);
    if (opened < 0) return fail(-opened);
    const int fd = fcntl(device->ready_fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        const int error = errno;
        device->close();
        return fail(error);
    }
    auto open = std::make_shared<Open>();
    open->device = device;
    open->nonblocking = (flags & O_NONBLOCK) != 0;
    return keep_open(fd, std::move(open));
}

int open_server(const char* path, int flags) {
    auto open = std::make_shared<Open>();
    const int fd = devx::client::connect_server(path, flags, open->control_fd);
    if (fd < 0) return errno == ECONNREFUSED ? fail(ENOENT) : -1;  // a socket left by a server that ended
    if ((flags & O_NONBLOCK) != 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return keep_open(fd, std::move(open));
}

// True when the system serves the host path: the root is the device's own, or the root passes
// the path through to the host.
bool served_by_system(const std::string& host) {
    const std::string root = rootfs_root();
    return root == "/" || host.compare(0, root.size() + 1, root + "/") != 0;
}

}  // namespace

extern "C" {

int devOpen(const char* path, int flags) {
    if (path == nullptr) return fail(EFAULT);
    if (auto device = devx::find_device(path)) return open_registered(device, flags);
    const std::string host = rootfs::map(path);
    if (host.empty()) return fail(EACCES);
    struct stat status {};
    if (rootfs_stat(path, &status) == 0 && S_ISSOCK(status.st_mode)) return open_server(path, flags);
    if (served_by_system(host)) return rootfs_open(path, flags, 0666);
    return fail(ENOENT);
}

ssize_t devRead(int fd, void* buffer, size_t size) {
    const auto open = find_open(fd);
    if (open && open->device) return device_result(open->device->read(buffer, size, open->nonblocking));
    return read(fd, buffer, size);
}

ssize_t devWrite(int fd, const void* data, size_t size) {
    const auto open = find_open(fd);
    if (open && open->device) return device_result(open->device->write(data, size));
    return write(fd, data, size);
}

int devIoctl(int fd, unsigned long request, void* arg) {
    const auto open = find_open(fd);
    if (!open) return ioctl(fd, request, arg);
    if (open->device) return device_result(open->device->ioctl(request, arg));
    std::lock_guard<std::mutex> lock(open->request_mutex);
    return devx::client::request(open->control_fd, request, arg);
}

int devPollFd(int fd) { return fcntl(fd, F_GETFD) < 0 ? -1 : fd; }

int devClose(int fd) {
    std::shared_ptr<Open> open;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const auto found = g_opens.find(fd);
        if (found != g_opens.end()) {
            open = std::move(found->second);
            g_opens.erase(found);
        }
    }
    if (open && open->device) open->device->close();
    if (open && open->control_fd >= 0) close(open->control_fd);
    return close(fd);
}

}  // extern "C"
