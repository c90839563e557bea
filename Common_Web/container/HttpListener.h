#pragma once
// The interface of a listener: sees every request before the page servlet. The order of the
// three operations is part of the plug-in interface; the destructor comes after them, so the
// container can free a listener.
#include "HttpRequest.h"
#include "HttpResponse.h"

class HttpListener {
public:
    // Called once, right after creation; the result is not used.
    virtual int init() = 0;
    // Nonzero lets the request go on; 0 stops it (the listener has answered it itself).
    virtual int onRequest(HttpRequest* request, HttpResponse* response) = 0;
    // Never called by the container.
    virtual int destory() = 0;
    virtual ~HttpListener() {}
};

// The unmangled, argument-less create function a plug-in exports for each listener; null on
// failure.
using ListenerCreateFunction = HttpListener* (*)();
