// The application side of FastCGI test exchanges: a listening socket and one accepted request.
#include "support/fcgi_responder.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>

namespace support {

FcgiListener::FcgiListener(std::string socket_path) : path_(std::move(socket_path)) {
    // A client that goes away early must not end the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    if (FCGX_Init() != 0) throw std::runtime_error("FcgiListener: FCGX_Init failed");
    fd_ = FCGX_OpenSocket(path_.c_str(), 16);
    if (fd_ < 0) throw std::runtime_error("FcgiListener: cannot listen on " + path_);
}

FcgiListener::~FcgiListener() {
    close(fd_);
    unlink(path_.c_str());
}

bool FcgiListener::accept_one(const std::function<void(FCGX_Request&)>& handle, std::chrono::milliseconds timeout) {
    pollfd pfd{fd_, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(timeout.count())) != 1) return false;
    FCGX_Request request;
    if (FCGX_InitRequest(&request, fd_, 0) != 0) return false;
    if (FCGX_Accept_r(&request) != 0) {
        FCGX_Free(&request, 1);
        return false;
    }
    handle(request);
    FCGX_Finish_r(&request);
    return true;
}

}  // namespace support
