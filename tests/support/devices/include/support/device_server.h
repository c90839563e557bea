#pragma once

#include <memory>
#include <string>
#include <thread>

#include "devport_device.h"

namespace support {

// Serves a device on the socket of a logical path ("/dev/exp0" = <root>/dev/exp0) of the current
// root, as a device program would (devport_wire.h), on a thread of its own: any number of opens
// at a time; the device's records go to the first open that reads. Stops and removes the socket
// when destroyed.
class DeviceServer {
public:
    // Throws when the socket cannot be bound.
    DeviceServer(const std::string& path, std::shared_ptr<devx::Device> device);
    ~DeviceServer();
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

private:
    void run();

    std::string path_;
    std::shared_ptr<devx::Device> device_;
    int listener_ = -1;
    int stop_fd_ = -1;
    std::thread thread_;
};

}  // namespace support
