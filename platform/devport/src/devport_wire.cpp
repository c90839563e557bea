// The device-server protocol: request shapes, packets, and both ends of the exchange.
#include "devport_wire.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "devport_internal.h"
#include "rootfs.h"

namespace devx {

namespace {

// Carries device opens and requests between two processes. The client connects, sends a hello with
// one end of a control pair and waits for the open's result there; later requests use that pair
// while records use the data socket. ioctl_shape tells the client how many argument bytes to send
// and expect back, and the server works from the size in the packet. Packets in both directions
// pass through the same send, receive and header checks. Replies carry no number to match them by,
// so a control channel bears one request at a time.
struct LegacyRequest {
    unsigned long request;
    IoctlShape shape;
};

// Request numbers of the drivers that do not follow the _IOC encoding.
const LegacyRequest kLegacyRequests[] = {
    {22, {true, false, 32}},  // the hardware version text of /dev/lcd0 and /dev/keypad0
    {40, {true, true, 0}},    // /dev/lcd0: number of expansion modules, no argument
    {46, {true, true, 0}},    // expansion page switch, a number
};

constexpr unsigned kExpansionType = 'Z';

}  // namespace

// The table goes first because its numbers say nothing true about their arguments: 22 has an
// encoded size of 0, yet its pointer leads to 32 bytes.
IoctlShape ioctl_shape(unsigned long request) {
    for (const LegacyRequest& legacy : kLegacyRequests)
        if (legacy.request == request) return legacy.shape;
    // Tested before the direction, so that a request of this type without one is not taken for a
    // by-value request.
    if (_IOC_TYPE(request) == kExpansionType) return {};
    if (_IOC_DIR(request) == _IOC_NONE) return {true, true, 0};
    return {true, false, _IOC_SIZE(request)};
}

namespace wire {

namespace {

// One packet of a header and bytes, with a descriptor when `fd` is not -1.
bool send_packet(int socket, const void* header, std::size_t header_size, const void* data, std::size_t size,
                 int fd = -1) {
    iovec parts[2] = {{const_cast<void*>(header), header_size}, {const_cast<void*>(data), size}};
    msghdr message{};
    message.msg_iov = parts;
    // Without data the second part is left out, so a null data pointer is never handed on.
    message.msg_iovlen = size > 0 ? 2 : 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    // The receiver gets a duplicate of the descriptor; the sender's own stays open and remains the
    // sender's to close.
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &fd, sizeof fd);
    }
    ssize_t sent;
    // MSG_NOSIGNAL turns a vanished peer into an error result instead of a SIGPIPE that could end
    // the process.
    do sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(header_size + size);
}

// One packet into `packet` (resized to its length); a descriptor passed with it into `fd`.
bool receive_packet(int socket, std::vector<char>& packet, int* fd = nullptr) {
    // Room for the longest request, 24 + 16383 bytes, which also covers replies with their shorter
    // header. Anything longer arrives truncated and is refused below.
    packet.resize(sizeof(IoctlRequest) + kMaxArgument);
    iovec part{packet.data(), packet.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    // Zero means that the peer has closed its end, as no packet of this protocol is empty.
    if (got <= 0 || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) return false;
    packet.resize(static_cast<std::size_t>(got));
    for (cmsghdr* part_header = CMSG_FIRSTHDR(&message); part_header != nullptr;
         part_header = CMSG_NXTHDR(&message, part_header)) {
        if (part_header->cmsg_level != SOL_SOCKET || part_header->cmsg_type != SCM_RIGHTS) continue;
        int passed;
        std::memcpy(&passed, CMSG_DATA(part_header), sizeof passed);
        // The caller sets `fd` to -1 to receive a descriptor. One that nobody asked for is closed,
        // since it is open in this process from the moment it arrives.
        if (fd != nullptr && *fd < 0) {
            *fd = passed;
        } else {
            close(passed);
        }
    }
    return true;
}

// Copies the header out, as the bytes of the packet need not be aligned for it. Longer packets
// pass, so callers with an argument behind the header check the exact length themselves.
template <class Header>
bool read_header(const std::vector<char>& packet, Header& header) {
    if (packet.size() < sizeof header) return false;
    std::memcpy(&header, packet.data(), sizeof header);
    return header.magic == kMagic;
}

}  // namespace

// The outputs are set only on success. A valid hello without a descriptor fails too, as there
// would be no channel to answer on.
bool receive_hello(int data_fd, int& flags, int& control_fd) {
    std::vector<char> packet;
    int fd = -1;
    Hello hello{};
    if (!receive_packet(data_fd, packet, &fd) || !read_header(packet, hello) || fd < 0) {
        if (fd >= 0) close(fd);
        return false;
    }
    flags = hello.flags;
    control_fd = fd;
    return true;
}

bool send_open_reply(int control_fd, int result) {
    const OpenReply reply{kMagic, result};
    return send_packet(control_fd, &reply, sizeof reply, nullptr, 0);
}

// Waits for a packet if none is there. An error result from the device is an ordinary reply and
// still returns true.
bool serve_request(int control_fd, Device& device) {
    std::vector<char> packet;
    IoctlRequest request{};
    if (!receive_packet(control_fd, packet) || !read_header(packet, request) ||
        packet.size() != sizeof request + request.size)
        return false;
    std::vector<char> argument(packet.begin() + sizeof request, packet.end());
    // No argument bytes means a by-value request, so the number itself is put back into pointer
    // form for the device.
    void* arg = argument.empty() ? reinterpret_cast<void*>(static_cast<intptr_t>(request.value)) : argument.data();
    IoctlReply reply{kMagic, static_cast<uint32_t>(argument.size()), 0, 0};
    // The device works on the buffer in place, and the same bytes then travel back as its output.
    reply.result = device.ioctl(static_cast<unsigned long>(request.request), arg);
    return send_packet(control_fd, &reply, sizeof reply, argument.data(), argument.size());
}

}  // namespace wire

namespace client {

// Both `control_fd` and the returned socket are the caller's to close; on failure neither is
// handed out and `control_fd` is untouched.
int connect_server(const char* path, int flags, int& control_fd) {
    const int data = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (data < 0) return -1;
    int pair[2] = {-1, -1};
    int error = 0;
    if (rootfs_connect_unix(data, path) != 0 || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        // Kept in a variable because the close calls below may change errno, and devOpen tells a
        // server that has ended by this value.
        error = errno;
    } else {
        const wire::Hello hello{wire::kMagic, flags};
        std::vector<char> packet;
        wire::OpenReply reply{};
        if (!wire::send_packet(data, &hello, sizeof hello, nullptr, 0, pair[1]) ||
            !wire::receive_packet(pair[0], packet) || !wire::read_header(packet, reply)) {
            error = EIO;
        } else if (reply.result < 0) {
            error = -reply.result;
        }
    }
    // The server has its own copy of this end. Holding on to ours would keep the channel looking
    // alive after the server is gone, and a later receive would not end.
    if (pair[1] >= 0) close(pair[1]);
    if (error != 0) {
        if (pair[0] >= 0) close(pair[0]);
        close(data);
        errno = error;
        return -1;
    }
    control_fd = pair[0];
    return data;
}

// Sends the argument, waits for the answer and copies the returned bytes over the argument.
// Callers must serialize requests per channel, as devIoctl does with its mutex.
int request(int control_fd, unsigned long request, void* arg) {
    const IoctlShape shape = ioctl_shape(request);
    if (!shape.known) {
        errno = ENOTTY;
        return -1;
    }
    // A null pointer is refused here, before sendmsg would read from it; a request of size 0 may
    // have one.
    if (!shape.by_value && shape.size > 0 && arg == nullptr) {
        errno = EFAULT;
        return -1;
    }
    // Request 46 with the number 2 sends size 0 and value 2; request 22 sends size 32 and value 0.
    const std::size_t size = shape.by_value ? 0 : shape.size;
    const wire::IoctlRequest header{wire::kMagic, static_cast<uint32_t>(size), request,
                                    shape.by_value ? static_cast<int64_t>(reinterpret_cast<intptr_t>(arg)) : 0};
    std::vector<char> packet;
    wire::IoctlReply reply{};
    if (!wire::send_packet(control_fd, &header, sizeof header, arg, size) ||
        !wire::receive_packet(control_fd, packet) || !wire::read_header(packet, reply) ||
        reply.size != size || packet.size() != sizeof reply + size) {
        errno = EIO;
        return -1;
    }
    // Done before the result is looked at, so the caller also gets what the device left in the
    // argument of a failed request.
    if (size > 0) std::memcpy(arg, packet.data() + sizeof reply, size);
    if (reply.result < 0) {
        errno = -reply.result;
        return -1;
    }
    return reply.result;
}

}  // namespace client

}  // namespace devx
