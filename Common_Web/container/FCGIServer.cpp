// FCGIServer: the request loop over the listening socket and the error page.
#include "FCGIServer.h"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

#include "ServletController.h"
#include "pagelog.h"

namespace {

// Serialises the accept between the loops of every thread.
pthread_mutex_t g_acceptMutex = PTHREAD_MUTEX_INITIALIZER;

// The listening socket the host hands over.
constexpr int kListeningSocket = 0;
// Seconds one read or write of a connection may wait. A peer that stalls longer loses its
// connection, so an idle one holds the loop no longer than this.
constexpr time_t kConnectionWaitSeconds = 5;

// The next connection of the listening socket, its reads and writes bounded in time; the
// accept's -errno when the listening socket fails.
int accept_connection() {
    for (;;) {
        const int fd = accept4(kListeningSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            const timeval wait{kConnectionWaitSeconds, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            return fd;
        }
        // A connection given up before it was taken, or a signal: the socket itself is fine.
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
        return errno > 0 ? -errno : -1;
    }
}

struct ErrorBody {
    int status;
    const char* body;
};
constexpr ErrorBody kErrorBodies[] = {
    {404, "<h1>404 - Not Found</h1>"},
    {500, "<h2>500 - Service not avaliable now !</h2>"},
};

}  // namespace

FCGIServer::FCGIServer() {
    FCGX_Init();
    m_controller = new ServletController();
    m_controller->init();
}

FCGIServer::~FCGIServer() {
    m_controller->destroy();
    delete m_controller;
    m_controller = nullptr;
}

int FCGIServer::run() {
    // The loop accepts its connections itself, so that each one's waits are bounded before the
    // kit reads a request from it; the kit gets no listening socket of its own.
    FCGX_Request request;
    FCGX_InitRequest(&request, -1, 0);
    for (;;) {
        if (request.ipcFd < 0) {  // else the front server keeps the connection for its next request
            WebDebug::info("FCGIServer::run() ready to accept request");
            pthread_mutex_lock(&g_acceptMutex);
            const int connection = accept_connection();
            pthread_mutex_unlock(&g_acceptMutex);
            if (connection < 0) {
                WebDebug::warn("FCGIServer::run() accept request failed. err= %d", connection);
                return -1;
            }
            request.ipcFd = connection;
        }
        request.keepConnection = 1;  // the kit reads the request from this connection
        const int read = FCGX_Accept_r(&request);
        const int failure = read < 0 ? read : -FCGX_GetError(request.in);
        if (failure != 0) {
            // A request that did not come whole in time, or a peer that went: it is not served,
            // and its connection is closed.
            WebDebug::warn("FCGIServer::run() request not read, the connection is closed. err= %d", failure);
            if (read >= 0) FCGX_Finish_r(&request);
            continue;
        }
        WebDebug::info("FCGIServer::run() accept request success !");
        const int result = m_controller->doService(&request);
        if (result != 200) onError(&request, result);
        FCGX_Finish_r(&request);
        WebDebug::info("FCGIServer::run() process request finish!");
    }
}

int FCGIServer::onTimer() { return m_controller->onTimer(); }

void FCGIServer::onError(FCGX_Request* request, int status) {
    FCGX_FPrintF(request->out, "Status: %d \r\n", status);
    FCGX_FPrintF(request->out, "Content-Type: text/html \r\n");
    FCGX_FPrintF(request->out, "\r\n");
    for (const ErrorBody& entry : kErrorBodies) {
        if (entry.status == status) FCGX_FPrintF(request->out, "%s", entry.body);
    }
}
