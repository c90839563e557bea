#pragma once
// The entry points of the container for the FastCGI host: create one server, run its request
// loop on one or more threads over the listening socket 0, call onTimer() from time to time
// (session sweep) and destroy it once the loops have ended.
#include <fcgiapp.h>

class ServletController;

class FCGIServer {
public:
    // Initialises the FastCGI kit and makes the dispatcher, which reads the plug-in map.
    FCGIServer();
    // Releases servlets, listeners and sessions, then the dispatcher and the plug-in library.
    virtual ~FCGIServer();
    FCGIServer(const FCGIServer&) = delete;
    FCGIServer& operator=(const FCGIServer&) = delete;

    // Accepts and answers requests on socket 0 until the accept fails; then -1. Only the
    // accept is serialised between the loops of several threads. A read or write of a
    // connection waits at most 5 s; a connection that stalls longer is closed.
    int run();
    // The session sweep; the dispatcher's result.
    int onTimer();
    // Writes the error page of a status other than 200.
    void onError(FCGX_Request* request, int status);

private:
    ServletController* m_controller;
};
