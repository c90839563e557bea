#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace support {

// CGI variables of one request, in the order they are sent.
using FcgiParams = std::vector<std::pair<std::string, std::string>>;

// What the application answered to one request.
struct FcgiReply {
    std::string out;  // the FCGI_STDOUT stream
    std::string err;  // the FCGI_STDERR stream
    bool ended = false;  // FCGI_END_REQUEST arrived
    std::uint32_t app_status = 0;
    std::uint8_t protocol_status = 0;
};

// One responder request over a new connection to a FastCGI application, speaking the
// FastCGI 1.0 record format: FCGI_BEGIN_REQUEST, the params, the body as FCGI_STDIN records
// closed by an empty one; then every record until FCGI_END_REQUEST or the end of the
// connection. `address` is a Unix socket path on the host or "127.0.0.1:<port>". The body is
// sent as it is, so a CONTENT_LENGTH above its size makes a cut body. Throws when it cannot
// connect, on a malformed record, or when `timeout` passes.
FcgiReply fcgi_request(const std::string& address, const FcgiParams& params, const std::string& body = "",
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

// A connection to the application that sends FCGI_BEGIN_REQUEST and nothing more (an idle or
// stalled front server); its descriptor, for the caller to close. Throws when it cannot connect.
int fcgi_begin_only(const std::string& address);
// Whether the application closed a connection of fcgi_begin_only within the time-out (anything it
// sends first is read and dropped).
bool fcgi_closed_by_peer(int fd, std::chrono::milliseconds timeout);

// The FastCGI name-value pair encoding of params (lengths below 128 in one byte, others in
// four with the top bit set).
std::string fcgi_encode_params(const FcgiParams& params);

}  // namespace support
