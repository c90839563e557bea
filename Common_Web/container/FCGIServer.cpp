// FCGIServer: the request loop over the listening socket and the error page.
#include "FCGIServer.h"

#include <pthread.h>

#include "ServletController.h"
#include "pagelog.h"

namespace {

// Serialises FCGX_Accept_r between the loops of every thread.
pthread_mutex_t g_acceptMutex = PTHREAD_MUTEX_INITIALIZER;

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
    FCGX_Request request;
    FCGX_InitRequest(&request, 0, 0);
    for (;;) {
        WebDebug::info("FCGIServer::run() ready to accept request");
        pthread_mutex_lock(&g_acceptMutex);
        const int accepted = FCGX_Accept_r(&request);
        pthread_mutex_unlock(&g_acceptMutex);
        if (accepted < 0) {
            WebDebug::warn("FCGIServer::run() accept request failed. err= %d", accepted);
            return -1;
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
