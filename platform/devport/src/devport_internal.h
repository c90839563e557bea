#pragma once
// Pieces of devport shared between its sources: the registered devices and the client end of
// the device-server protocol (devport_wire.h).
#include <memory>

#include "devport_device.h"

namespace devx {

// The device registered under `path`, or none.
std::shared_ptr<Device> find_device(const char* path);

namespace client {

// Connects to the server on the logical `path` and opens the device with `flags`: the data
// socket, with the control channel in `control_fd`; -1 with errno (that of the connect when no
// server listens there, the server's when the open failed).
int connect_server(const char* path, int flags, int& control_fd);

// One request over the control channel; the result, or -1 with errno.
int request(int control_fd, unsigned long request, void* arg);

}  // namespace client

}  // namespace devx
