#pragma once

#include <fcgiapp.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <utility>

namespace support {

// The application side of test exchanges: a FastCGI listening socket at a host path
// (FCGX_OpenSocket), removed again at the end.
class FcgiListener {
public:
    explicit FcgiListener(std::string socket_path);
    ~FcgiListener();
    FcgiListener(const FcgiListener&) = delete;
    FcgiListener& operator=(const FcgiListener&) = delete;

    const std::string& address() const { return path_; }
    int fd() const { return fd_; }

    // Accepts one request within `timeout` and hands it to `handle`, then finishes it
    // (FCGX_Finish_r). False when no request came.
    bool accept_one(const std::function<void(FCGX_Request&)>& handle,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

private:
    std::string path_;
    int fd_ = -1;
};

// Runs `client` on a thread of its own while the listener accepts one request for `handle`;
// the client's result. Throws when no request arrived.
template <class Client>
auto serve_one(FcgiListener& listener, Client client, const std::function<void(FCGX_Request&)>& handle)
    -> decltype(client()) {
    auto reply = std::async(std::launch::async, std::move(client));
    const bool accepted = listener.accept_one(handle);
    auto result = reply.get();
    if (!accepted) throw std::runtime_error("FcgiListener: no request arrived");
    return result;
}

}  // namespace support
