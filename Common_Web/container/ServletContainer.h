#pragma once
// The servlet pool: each page's servlet is created on its first request and kept until
// shutdown. The pool is guarded, so request loops on several threads share it safely.
#include <map>
#include <mutex>
#include <string>

#include "HttpServlet.h"
#include "PluginLoader.h"

class ServletContainer {
public:
    ServletContainer() = default;
    virtual ~ServletContainer();
    ServletContainer(const ServletContainer&) = delete;
    ServletContainer& operator=(const ServletContainer&) = delete;

    // The loader whose map and library the servlets come from (not owned).
    void init(PluginLoader* loader);
    // The pooled servlet of a page id, created (and its init() called) on first use; null
    // when it cannot be created, which is tried again on the next call.
    HttpServlet* getServlet(const char* id);
    // Hands the request to the servlet of its parameter "p": 200, or 404 when there is none.
    // Any page but the contacts preview first drops the preview servlet's state.
    int onRequest(HttpRequest* request, HttpResponse* response);
    // Calls destory() on every pooled servlet, frees it and empties the pool.
    void destory();

    static constexpr const char* kPreviewPage = "contacts-preview";

private:
    HttpServlet* addServlet(const std::string& id);

    std::map<std::string, HttpServlet*> m_servlets;
    PluginLoader* m_loader = nullptr;
    std::mutex m_poolMutex;
};
