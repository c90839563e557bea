#pragma once
// The listener that runs before every page: it sets the web log level, the device type and
// the pages' language, lets the login page and pushed XML through, carries out remote-control
// words of logged-in browsers and sends every other browser without a logged-in session to the
// login form.
#include "HttpListener.h"

class LoginListener : public HttpListener {
public:
    int init() override { return 0; }
    // 1 to let the request go on, 0 after the redirect to the login form.
    int onRequest(HttpRequest* request, HttpResponse* response) override;
    int destory() override { return 0; }
};
