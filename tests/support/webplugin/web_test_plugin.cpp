// The web container's test plug-in: its create functions and the pages and listeners they make.
#include <atomic>
#include <string>

#include "HttpListener.h"
#include "HttpServlet.h"
#include "pagelog.h"

namespace {

std::string text(const char* value) { return value != nullptr ? value : ""; }

// The values of a parameter joined by ','.
std::string values(HttpRequest* request, const char* name) {
    std::string joined;
    for (const char** value = request->getParameterValues(name); value != nullptr && *value != nullptr; ++value) {
        joined += (joined.empty() ? "" : ",") + std::string(*value);
    }
    return joined;
}

// "echo": prints p, q, the values of a and the query; with q=redirect it makes a session and
// redirects to the session page; with q=logout it invalidates the caller's session.
class EchoServlet : public HttpServlet {
public:
    int init() override { return 0; }
    int onRequest(HttpRequest* request, HttpResponse* response) override {
        if (text(request->getParameter("q")) == "redirect") {
            request->getSession(true);
            response->sendRedirect("/servlet?p=session&q=show");
            return 0;
        }
        if (text(request->getParameter("q")) == "logout") {
            HttpSession* session = request->getSession(false);
            if (session != nullptr) session->invalidate();
        }
        response->setContextType("text/plain");
        response->print("p=%s q=%s a=%s query=%s", text(request->getParameter("p")).c_str(),
                        text(request->getParameter("q")).c_str(), values(request, "a").c_str(),
                        text(request->getQueryString()).c_str());
        return 0;
    }
    int destory() override { return 0; }
};

// "session": renders /phone/www/WEB-INFO/template/test-session.htm with "session" ("known" when
// the request came with a session, else "new", made now) and "user", an attribute it keeps in
// the session.
class SessionServlet : public HttpServlet {
public:
    int init() override { return 0; }
    int onRequest(HttpRequest* request, HttpResponse* response) override {
        static const char kUser[] = "tester";
        HttpSession* session = request->getSession(false);
        const bool known = session != nullptr;
        if (!known) session = request->getSession(true);
        if (session != nullptr && !session->existAttribute("user")) {
            session->setAttribute("user", const_cast<char*>(kUser));
        }
        const char* user = session != nullptr ? static_cast<const char*>(session->getAttribute("user")) : nullptr;
        response->setContextType("text/html");
        TMPL_varlist* vars = TMPL_add_var(nullptr, "user", user, "session", known ? "known" : "new", nullptr);
        response->setTemplate("/phone/www/WEB-INFO/template/test-session.htm", vars);
        return 0;
    }
    int destory() override { return 0; }
};

// "counting" and "contacts-preview": count their calls and print the counts (request loops on
// several threads may share them).
class CountingServlet : public HttpServlet {
public:
    explicit CountingServlet(const char* page) : m_page(page) {}
    int init() override {
        ++m_inits;
        WebDebug::info("test plugin: init %s", m_page);
        return 0;
    }
    int onRequest(HttpRequest* request, HttpResponse* response) override {
        const int requests = ++m_requests;
        response->setContextType("text/plain");
        response->print("%s init=%d requests=%d destory=%d", m_page, m_inits.load(), requests, m_destories.load());
        return 0;
    }
    int destory() override {
        ++m_destories;
        WebDebug::info("test plugin: destory %s", m_page);
        return 0;
    }

private:
    const char* m_page;
    std::atomic<int> m_inits{0};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_destories{0};
};

// Stops every request that has the parameter "stop", answering with a redirect to the login form.
class StopListener : public HttpListener {
public:
    int init() override { return 0; }
    int onRequest(HttpRequest* request, HttpResponse* response) override {
        WebDebug::info("test plugin: stop listener");
        if (request->getParameter("stop") == nullptr) return 1;
        response->sendRedirect("/servlet?p=login&q=loginForm");
        return 0;
    }
    int destory() override { return 0; }
};

// Lets every request go on.
class LogListener : public HttpListener {
public:
    int init() override { return 0; }
    int onRequest(HttpRequest* request, HttpResponse* response) override {
        WebDebug::info("test plugin: log listener");
        return 1;
    }
    int destory() override { return 0; }
};

}  // namespace

extern "C" {

HttpServlet* createEchoServlet() { return new EchoServlet(); }
HttpServlet* createSessionServlet() { return new SessionServlet(); }
HttpServlet* createCountingServlet() { return new CountingServlet("counting"); }
HttpServlet* createPreviewServlet() { return new CountingServlet("contacts-preview"); }
HttpServlet* createNullServlet() { return nullptr; }
HttpListener* createStopListener() { return new StopListener(); }
HttpListener* createLogListener() { return new LogListener(); }
HttpListener* createNullListener() { return nullptr; }

}  // extern "C"
