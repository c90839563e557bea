#pragma once
// Devices served inside the process, for tests and simulators: a registered device answers
// devOpen of its path instead of a driver. Not part of the device interface.
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

namespace devx {

// A character device. The calls may come from several threads at once. Results: a count, a
// request's result, or -errno.
class Device {
public:
    virtual ~Device() = default;

    // Called by each devOpen with its flags; 0 or -errno (the open fails).
    virtual int open(int flags) {
        (void)flags;
        return 0;
    }
    // Called by the devClose of each successful open.
    virtual void close() {}
    // Blocks until data is there unless `nonblocking` (then -EAGAIN).
    virtual ssize_t read(void* buffer, std::size_t size, bool nonblocking) = 0;
    virtual ssize_t write(const void* data, std::size_t size) = 0;
    // `arg` as devIoctl received it.
    virtual int ioctl(unsigned long request, void* arg) = 0;
    // A descriptor, owned by the device, that is readable while a read would not block.
    virtual int ready_fd() const = 0;
};

// Serves `path` (a logical path, as devOpen is given it) in this process from now on; false
// when a device is registered under that path already. Descriptors opened before an
// unregister_device keep their device until they are closed.
bool register_device(const std::string& path, std::shared_ptr<Device> device);
void unregister_device(const std::string& path);

// How a request's argument travels.
struct IoctlShape {
    bool known = false;     // false: the argument's layout is not known (not marshalled)
    bool by_value = false;  // the argument is a number, not a pointer
    std::size_t size = 0;   // bytes at the pointer, both ways
};

// The shape of a request: from the table of the drivers' legacy numbers (22: 32-byte version
// text; 40, 46: by value), else from the number's encoding (_IOC_SIZE; no direction: by value).
// The 'Z' requests of /dev/exp0 carry a record with a reference to further data and are not
// known yet.
IoctlShape ioctl_shape(unsigned long request);

}  // namespace devx
