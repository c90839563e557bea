/*
 * Answers UDP datagrams on the loopback address, so that a STUN client can be tested without a
 * network. The constructor opens two sockets and starts a thread, which receives a datagram,
 * records it, wakes any waiter and sends the replies that the responder builds from it. Free
 * functions encode those replies. The request list is shared with the test's thread under the
 * mutex, and the sockets outlive the server thread.
 */
#include "fake_stun_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace stun_fake {
namespace {

void put16(bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

int loopback_socket(uint16_t* port) {
    int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof local;
    // Port 0 in the zeroed address makes the kernel pick a free port, which getsockname then reads
    // back.
    if (sock < 0 || ::bind(sock, reinterpret_cast<sockaddr*>(&local), size) != 0 ||
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        throw std::runtime_error("fake STUN server: no loopback socket");
    *port = ntohs(local.sin_port);
    return sock;
}

}  // namespace

bytes ipv4_value(uint32_t address, uint16_t port) {
    bytes value{0, 1};
    put16(value, port);
    put16(value, static_cast<uint16_t>(address >> 16));
    put16(value, static_cast<uint16_t>(address));
    return value;
}

bytes message(uint16_t type, const bytes& transaction_id, const std::vector<attribute>& attributes) {
    bytes body;
    for (const attribute& a : attributes) {
        put16(body, a.type);
        // The value goes in as given, with no padding to four bytes; a caller that wants padding
        // puts it into the value, and it then counts in this length.
        put16(body, static_cast<uint16_t>(a.value.size()));
        body.insert(body.end(), a.value.begin(), a.value.end());
    }
    bytes out;
    put16(out, type);
    put16(out, static_cast<uint16_t>(body.size()));
    out.insert(out.end(), transaction_id.begin(), transaction_id.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

bytes transaction_id_of(const bytes& request) {
    // A datagram too short for a header gets a zero id, since copying bytes 4 to 19 would run past
    // its end.
    if (request.size() < STUN_HEADER_SIZE) return bytes(STUN_TRANSACTION_ID_SIZE, 0);
    return bytes(request.begin() + 4, request.begin() + 20);
}

std::vector<reply> mirror(const request_seen& request) {
    return {{message(STUN_BINDING_RESPONSE, transaction_id_of(request.data),
                     {{STUN_ATTR_MAPPED_ADDRESS, ipv4_value(request.address, request.port)}})}};
}

server::server(responder answer) : answer_(std::move(answer)) {
    uint16_t other_port = 0;
    sock_ = loopback_socket(&port_);
    other_sock_ = loopback_socket(&other_port);
    thread_ = std::thread(&server::run, this);
}

server::~server() {
    // An idle loop sees the flag within about 20 ms, its poll timeout. Joining before the sockets
    // close keeps run() from using a closed descriptor.
    stop_ = true;
    thread_.join();
    ::close(sock_);
    ::close(other_sock_);
}

stun_address_t server::address() const {
    stun_address_t record{};
    record.family = STUN_FAMILY_IPV4;
    record.port = port_;
    record.address.ipv4 = INADDR_LOOPBACK;
    return record;
}

std::vector<request_seen> server::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t server::wait_for_requests(size_t count) const {
    std::unique_lock<std::mutex> lock(mutex_);
    seen_.wait_for(lock, std::chrono::seconds(1), [&] { return requests_.size() >= count; });
    return requests_.size();
}

void server::run() {
    while (!stop_) {
        pollfd entry{sock_, POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0) continue;
        uint8_t buffer[2048];
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        ssize_t got = ::recvfrom(sock_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
        if (got < 0) continue;
        request_seen seen{bytes(buffer, buffer + got), ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
        {
            // The lock ends before the responder runs, so a responder may call requests() without
            // deadlock. Recording comes before replying, so a client that has its reply finds its
            // request in the list.
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(seen);
        }
        seen_.notify_all();
        for (const reply& r : answer_(seen))
            ::sendto(r.from_other_port ? other_sock_ : sock_, r.data.data(), r.data.size(), 0,
                     reinterpret_cast<sockaddr*>(&from), from_size);
    }
}

}  // namespace stun_fake
