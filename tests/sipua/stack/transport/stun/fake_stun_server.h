#pragma once
// A STUN server stand-in on 127.0.0.1 for the client's tests: a thread answers every request
// with the datagrams a test's responder returns, from its own port or from a second one.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "stack/transport/stun.h"

namespace stun_fake {

using bytes = std::vector<uint8_t>;

struct attribute {
    uint16_t type;
    bytes value;
};

// An IPv4 address value (pad, family 1, port, address), host-order inputs.
bytes ipv4_value(uint32_t address, uint16_t port);
// A message of the type with the transaction id of the request (or the given id) and attributes.
bytes message(uint16_t type, const bytes& transaction_id, const std::vector<attribute>& attributes);
// The 16 transaction-id bytes of a request.
bytes transaction_id_of(const bytes& request);

struct reply {
    bytes data;
    bool from_other_port = false;  // sent from the server's second socket
};

struct request_seen {
    bytes data;
    uint32_t address;
    uint16_t port;
};

class server {
public:
    using responder = std::function<std::vector<reply>(const request_seen& request)>;

    explicit server(responder answer);
    ~server();
    server(const server&) = delete;
    server& operator=(const server&) = delete;

    // The server record to give the client (127.0.0.1 and the server's port, family 1).
    stun_address_t address() const;
    uint16_t port() const { return port_; }
    std::vector<request_seen> requests() const;
    // Waits up to a second until the server has seen at least `count` requests; their number.
    size_t wait_for_requests(size_t count) const;

private:
    void run();

    responder answer_;
    int sock_ = -1;
    int other_sock_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable seen_;
    std::vector<request_seen> requests_;
    std::thread thread_;
};

// A responder that answers with the request's source as MAPPED-ADDRESS.
std::vector<reply> mirror(const request_seen& request);

}  // namespace stun_fake
