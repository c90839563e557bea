#pragma once
// The device-server protocol, for programs and tests that serve a device on a Unix socket.
//
// The server listens with a SOCK_SEQPACKET socket on the device's path. A client connects, and
// its first packet is the hello (with the client's end of a SOCK_SEQPACKET control pair passed
// as SCM_RIGHTS). The server answers on the control channel with the open's result. From then
// on each packet on the data socket is one record: the device's reads towards the client, the
// client's writes towards the device; the client closing the data socket is its close. Each
// request is one packet on the control channel (header, then the argument's bytes) answered by
// one packet (header, then the bytes the device left in the argument).
#include <cstdint>

#include "devport_device.h"

namespace devx::wire {

inline constexpr uint32_t kMagic = 0x64657670;  // "devp"
inline constexpr std::size_t kMaxArgument = 16383;  // the largest _IOC_SIZE

struct Hello {
    uint32_t magic;
    int32_t flags;  // the open's flags
};

struct OpenReply {
    uint32_t magic;
    int32_t result;  // 0 or -errno
};

struct IoctlRequest {
    uint32_t magic;
    uint32_t size;   // argument bytes that follow
    uint64_t request;
    int64_t value;   // the argument of a by-value request
};

struct IoctlReply {
    uint32_t magic;
    uint32_t size;   // argument bytes that follow
    int32_t result;  // the request's result, or -errno
    int32_t reserved;
};

// Server side. Reads the hello from a newly accepted data socket: the open's flags and the
// control descriptor (the caller's to close). False for anything else.
bool receive_hello(int data_fd, int& flags, int& control_fd);
bool send_open_reply(int control_fd, int result);
// Serves one request waiting on the control channel with `device`; false when the client has
// gone or sent something that is not a request.
bool serve_request(int control_fd, Device& device);

}  // namespace devx::wire
