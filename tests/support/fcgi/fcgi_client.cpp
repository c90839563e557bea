// A FastCGI 1.0 client for tests: records built and parsed here, sent over one connection.
#include "support/fcgi_client.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace support {

namespace {

enum RecordType : unsigned char {
    kBeginRequest = 1,
    kEndRequest = 3,
    kParams = 4,
    kStdin = 5,
    kStdout = 6,
    kStderr = 7,
};
// One id is enough because each connection carries a single request.
constexpr unsigned kRequestId = 1;
constexpr unsigned char kResponder = 1;
// The header has two bytes for the content length, so this is the most one record can hold.
constexpr std::size_t kMaxContent = 65535;
constexpr std::size_t kHeaderSize = 8;

// The content must not exceed kMaxContent, since its size goes into two bytes, high byte first:
// 300 becomes 1, 44. The last two header bytes are the padding length, 0 here, and a reserved
// byte.
void append_record(std::string& out, RecordType type, const std::string& content) {
    const unsigned char header[kHeaderSize] = {
        1, type, (kRequestId >> 8) & 0xff, kRequestId & 0xff,
        static_cast<unsigned char>(content.size() >> 8), static_cast<unsigned char>(content.size() & 0xff), 0, 0};
    out.append(reinterpret_cast<const char*>(header), kHeaderSize);
    out += content;
}

// The stream's content as records of at most kMaxContent bytes, then the empty record.
void append_stream(std::string& out, RecordType type, const std::string& content) {
    // 70000 bytes become records of 65535 and 4465. Empty content skips the loop and leaves just
    // the empty record, which marks the end of the stream.
    for (std::size_t at = 0; at < content.size(); at += kMaxContent) {
        append_record(out, type, content.substr(at, kMaxContent));
    }
    append_record(out, type, "");
}

// The length form of FastCGI name-value pairs: one byte below 128, otherwise four bytes, high byte
// first, with the top bit set to tell them apart. 300 becomes 80 00 01 2c in hex.
void append_length(std::string& out, std::size_t length) {
    if (length < 128) {
        out += static_cast<char>(length);
    } else {
        out += static_cast<char>(((length >> 24) & 0x7f) | 0x80);
        out += static_cast<char>((length >> 16) & 0xff);
        out += static_cast<char>((length >> 8) & 0xff);
        out += static_cast<char>(length & 0xff);
    }
}

int connect_socket(int family, const sockaddr* to, socklen_t size, const std::string& address) {
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, to, size) != 0) {
        // Saved first because close may change errno.
        const int error = errno;
        if (fd >= 0) close(fd);
        throw std::system_error(error, std::generic_category(), "fcgi_request: connect " + address);
    }
    return fd;
}

int connect_to(const std::string& address) {
    const std::size_t colon = address.rfind(':');
    if (colon != std::string::npos && address.find('/') == std::string::npos) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
        if (inet_pton(AF_INET, address.substr(0, colon).c_str(), &in.sin_addr) != 1) {
            throw std::invalid_argument("fcgi_request: bad address " + address);
        }
        return connect_socket(AF_INET, reinterpret_cast<sockaddr*>(&in), sizeof in, address);
    }
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    // A path of exactly the array's size is refused too, because the copy below includes the
    // terminating zero.
    if (address.size() >= sizeof un.sun_path) throw std::invalid_argument("fcgi_request: path too long " + address);
    std::memcpy(un.sun_path, address.c_str(), address.size() + 1);
    return connect_socket(AF_UNIX, reinterpret_cast<sockaddr*>(&un), sizeof un, address);
}

// Takes the complete records at the front of `in` into the reply; true once the request ended.
bool take_records(std::string& in, FcgiReply& reply) {
    // A record that has not fully arrived stays in the buffer, and the next call looks at it again
    // with more bytes behind it.
    while (in.size() >= kHeaderSize) {
        // Plain char may be signed, and a byte above 127 would then spoil the lengths computed
        // below.
        const auto byte = [&in](std::size_t i) { return static_cast<unsigned char>(in[i]); };
        if (byte(0) != 1) throw std::runtime_error("fcgi_request: record of version " + std::to_string(byte(0)));
        const std::size_t length = (byte(4) << 8) | byte(5);
        // Padding counts towards the record but not its content: 10 bytes of content with 6 of
        // padding take up 8 + 10 + 6 = 24.
        const std::size_t total = kHeaderSize + length + byte(6);
        if (in.size() < total) return false;
        const std::string content = in.substr(kHeaderSize, length);
        const unsigned char type = byte(1);
        // Content and type are copied out before this, since byte() reads from the front of the
        // same buffer.
        in.erase(0, total);
        if (type == kStdout) {
            reply.out += content;
        } else if (type == kStderr) {
            reply.err += content;
        } else if (type == kEndRequest && content.size() >= 5) {
            const auto at = [&content](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(content[i])); };
            // The end record holds the application status in four bytes, high byte first, and then
            // the protocol status. Records of other types, or an end record shorter than these
            // five bytes, are dropped.
            reply.app_status = (at(0) << 24) | (at(1) << 16) | (at(2) << 8) | at(3);
            reply.protocol_status = static_cast<std::uint8_t>(at(4));
            reply.ended = true;
            return true;
        }
    }
    return false;
}

}  // namespace

// Both lengths come before both texts: name A with value xy gives 1, 2, A, x, y.
std::string fcgi_encode_params(const FcgiParams& params) {
    std::string out;
    for (const auto& [name, value] : params) {
        append_length(out, name.size());
        append_length(out, value.size());
        out += name;
        out += value;
    }
    return out;
}

// The FCGI_BEGIN_REQUEST record of a responder request.
std::string begin_record() {
    std::string out;
    // The role takes the first two bytes, high byte first. The flags byte after them stays 0,
    // which asks the application to close the connection after the request.
    std::string begin(8, '\0');
    begin[1] = static_cast<char>(kResponder);
    append_record(out, kBeginRequest, begin);
    return out;
}

// Leaves the request unfinished, with no parameters or body sent. The caller owns the returned
// socket and must close it.
int fcgi_begin_only(const std::string& address) {
    const std::string begin = begin_record();
    const int fd = connect_to(address);
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a SIGPIPE
    // that would end the test process.
    if (send(fd, begin.data(), begin.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(begin.size())) {
        const int error = errno;
        close(fd);
        throw std::system_error(error, std::generic_category(), "fcgi_begin_only: send to " + address);
    }
    return fd;
}

// Reads and discards whatever arrives until the peer closes or the time is up. The socket stays
// open for the caller in both cases.
bool fcgi_closed_by_peer(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd pfd{fd, POLLIN, 0};
        // A timed-out or interrupted poll goes back to the deadline check, which decides whether
        // to go on.
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[512];
        const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        // 0 is an orderly close; an error such as a reset connection counts as closed too. After
        // data, EINTR or EAGAIN the wait goes on.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
    }
}

FcgiReply fcgi_request(const std::string& address, const FcgiParams& params, const std::string& body,
                       std::chrono::milliseconds timeout) {
    std::string out = begin_record();
    append_stream(out, kParams, fcgi_encode_params(params));
    append_stream(out, kStdin, body);

    const int fd = connect_to(address);
    // One deadline covers sending and receiving together, so a slow trickle of data does not
    // extend it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    FcgiReply reply;
    std::string in;
    std::size_t sent = 0;
    bool open = true;
    while (open && !reply.ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            close(fd);
            throw std::runtime_error("fcgi_request: no answer in time");
        }
        // POLLOUT is asked for only while bytes remain to be sent. A connected socket is writable
        // most of the time, so otherwise poll would return at once and the loop would spin while
        // waiting for the answer.
        pollfd pfd{fd, static_cast<short>(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
        // A partial send just moves sent forward. A failed one counts everything as sent, which
        // stops further sends while the loop goes on to read an answer that may already be there.
        if ((pfd.revents & POLLOUT) != 0) {
            const ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            // An application that answers without reading the whole body may close early.
            if (n < 0 && errno != EINTR && errno != EAGAIN) sent = out.size();
            if (n > 0) sent += static_cast<std::size_t>(n);
        }
        // A hang-up or error also leads to recv, which first hands over data still waiting and
        // then reports the end, so the last part of an answer is kept.
        if ((pfd.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char chunk[16384];
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                in.append(chunk, static_cast<std::size_t>(n));
                // The result is not needed here, because take_records also sets reply.ended, which
                // the loop checks.
                take_records(in, reply);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                open = false;
            }
        }
    }
    close(fd);
    // If the connection closed before the end record came, the reply holds what arrived so far and
    // ended is not set, so callers must check it.
    return reply;
}

}  // namespace support
