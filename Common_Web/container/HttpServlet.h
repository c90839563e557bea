#pragma once
// The interface of a page servlet: created once by its plug-in's create function, shared by
// every request for the life of the process. The order of the three operations is part of the
// plug-in interface; the destructor comes after them, so the container can free a servlet.
#include "HttpRequest.h"
#include "HttpResponse.h"

class HttpServlet {
public:
    // Called once, right after creation; the result is not used.
    virtual int init() = 0;
    // Handles one request for the servlet's page; the result is not used.
    virtual int onRequest(HttpRequest* request, HttpResponse* response) = 0;
    // Drops the servlet's state: at shutdown, and for the contacts preview page before every
    // request for another page. The result is not used.
    virtual int destory() = 0;
    virtual ~HttpServlet() {}
};

// The unmangled, argument-less create function a plug-in exports for each servlet; null on
// failure.
using ServletCreateFunction = HttpServlet* (*)();
