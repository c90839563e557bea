// webhost: the FastCGI host of the web container. The listening socket is descriptor 0 (as
// spawn-fcgi hands it over); one thread runs the request loop, the main thread calls the
// session sweep every second. SIGTERM or SIGINT shuts the listening socket, so the loop ends
// after the request in progress; the server is then destroyed and the host exits 0.
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>

#include "FCGIServer.h"

namespace {

constexpr int kListeningSocket = 0;

bool is_listening_socket(int fd) {
    int listening = 0;
    socklen_t size = sizeof listening;
    return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0;
}

}  // namespace

int main() {
    if (!is_listening_socket(kListeningSocket)) {
        std::fprintf(stderr, "webhost: descriptor 0 must be the listening FastCGI socket (start it with spawn-fcgi)\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);  // a browser that goes away must not end the host
    // Blocked before any thread starts, so only sigtimedwait below receives them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    auto server = std::make_unique<FCGIServer>();
    std::atomic<bool> loopEnded{false};
    std::thread loop([&] {
        server->run();
        loopEnded = true;
    });

    const timespec period{1, 0};
    bool stopping = false;
    while (!stopping && !loopEnded) {
        const int signal_number = sigtimedwait(&stops, nullptr, &period);
        if (signal_number == SIGTERM || signal_number == SIGINT) {
            stopping = true;
        } else if (signal_number < 0 && errno == EAGAIN) {
            server->onTimer();
        }
    }
    shutdown(kListeningSocket, SHUT_RDWR);
    loop.join();
    server.reset();
    if (!stopping) {
        std::fprintf(stderr, "webhost: the listening socket failed; the request loop ended\n");
        return 1;
    }
    return 0;
}
