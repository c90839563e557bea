// ServletController: legacy redirects, remote-control words, the status word and dispatch.
#include "ServletController.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "HttpRequestImpl.h"
#include "HttpResponseImpl.h"
#include "ReplaceStr.h"
#include "pagelog.h"

namespace {

constexpr const char* kLoginAddress = "/servlet?p=login&q=loginForm&jumpto=status";

// Addresses of the earlier interface answered with the login form (prefixes of the URI).
constexpr const char* kLoginRedirects[] = {
    "/cgi-bin/ConfigApp.cgi?Id=1",
    "/cgi-bin/ConfigApp.cgi?Id=7",
    "/cgi-bin/cgiServer.cgi?page=Status.htm",
    "/cgi-bin/cgiServer.cgi?page=Phone-Upgrade.htm",
};

// Path parts of the earlier interface rewritten to "servlet"; the second only when the first
// is not found.
constexpr const char* kLegacyPaths[] = {"cgi-bin/cgiServer.cgi", "cgi-bin/ConfigApp.cgi"};

// Remote-control words, tested in order against the start of the query tail.
constexpr const char* kRemoteWords[] = {"key", "number", "phonecfg", "redirectcall", "forward", "Server", "push"};

// The URI part before the query tail: the length of "/servlet?".
constexpr std::size_t kTailOffset = 9;

// A status code and a text: its word, or the query text that sets it.
struct StatusText {
    std::int32_t code;
    const char* text;
};
constexpr StatusText kStatusWords[] = {
    {ServletController::Idle, "idle"},   {ServletController::Reboot, "reboot"},
    {ServletController::Reset, "reset"}, {ServletController::AutoProvision, "autoprovision"},
    {ServletController::Upgrade, "upgrade"},
};

// Query texts that set a status, tested in order.
constexpr StatusText kStatusRequests[] = {
    {ServletController::Reboot, "reboot=true"},
    {ServletController::Reset, "p=settings-upgrade&q=reset"},
    {ServletController::AutoProvision, "now=true"},
};

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// A path of this server: one '/' and no second one, nor a '\' that a browser reads as one.
bool is_local_path(const char* address) {
    return address[0] == '/' && address[1] != '/' && address[1] != '\\';
}

// The URI with the earlier interface's path part replaced, into buf of kReplaceStrSize bytes;
// false when there is none. A URI that does not fit the buffer is not rewritten (the address
// would lose its end), nor one that would send the browser to another server.
bool rewrite_legacy_address(const char* uri, char* buf) {
    if (std::strlen(uri) >= kReplaceStrSize) return false;
    std::strcpy(buf, uri);
    bool rewritten = false;
    for (const char* path : kLegacyPaths) {
        if (ReplaceStr(buf, path, "servlet") == 0) {
            rewritten = true;
            break;
        }
    }
    if (rewritten && !is_local_path(buf)) {
        WebDebug::warn("ServletController::doService() legacy address %s is no path of this server", buf);
        return false;
    }
    return rewritten;
}

// The value of the first remote-control word the tail starts with; null when there is none.
const char* remote_control_value(HttpRequest& request, const char* tail) {
    for (const char* word : kRemoteWords) {
        if (starts_with(tail, word)) return request.getParameter(word);
    }
    return nullptr;
}

}  // namespace

ServletController::ServletController() {
    m_loader = std::make_unique<PluginLoader>(kPluginMap);
    m_listenerContainer = std::make_unique<ListenerContainer>();
    m_servletContainer = std::make_unique<ServletContainer>();
    m_sessionFactory = std::make_unique<SessionFactory>();
}

// The objects made by the library's code go before the library is closed.
ServletController::~ServletController() {
    m_sessionFactory.reset();
    m_servletContainer.reset();
    m_listenerContainer.reset();
    m_loader.reset();
}

int ServletController::init() {
    WebDebug::info("ServletController::init Begin");
    m_servletContainer->init(m_loader.get());
    m_listenerContainer->init(m_loader.get());
    m_sessionFactory->init();
    {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        m_status = Idle;
    }
    WebDebug::info("ServletController::init End");
    return 0;
}

int ServletController::doService(FCGX_Request* frequest) {
    WebDebug::info("ServletController::doService() Begin ");
    assert(frequest != NULL);
    if (frequest == nullptr) return 404;
    HttpResponseImpl response(frequest);
    HttpRequestImpl request(frequest, m_sessionFactory.get(), &response);
    response.setHttpRequest(&request);
    m_sessionFactory->onRequest(&request);
    const int result = dispatch(request, response);
    // Anything but 200 is answered by the error page alone: nothing of this answer is written.
    if (result == 200) response.flush();
    m_sessionFactory->onRequestFinished(&request);
    return result;
}

int ServletController::dispatch(HttpRequestImpl& request, HttpResponseImpl& response) {
    const char* uri = request.getRequestURI();
    if (uri == nullptr) uri = "";
    for (const char* prefix : kLoginRedirects) {
        if (starts_with(uri, prefix)) {
            response.sendRedirect(kLoginAddress);
            return 200;
        }
    }
    char address[kReplaceStrSize];
    if (rewrite_legacy_address(uri, address)) {
        response.sendRedirect(address);
        return 200;
    }

    const char* page = request.getParameter("p");
    const char* tail = std::strlen(uri) >= kTailOffset ? uri + kTailOffset : "";
    setStatus(tail);
    const char* special = remote_control_value(request, tail);
    if (page == nullptr && special == nullptr) {
        WebDebug::warn("ServletContext::doService() End. p parameter not found!");
        return 404;
    }
    if (m_listenerContainer->onRequest(&request, &response) == 0 || special != nullptr) return 200;
    if (page != nullptr && std::strcmp(page, "notice") == 0 && status() != AutoProvision) {
        char word[kStatusWordSize];
        getStatus(word);
        response.setContextType("text/html");
        response.print("%s", word);
        return 200;
    }
    const int result = m_servletContainer->onRequest(&request, &response);
    WebDebug::info("ServletController::doService() End ");
    return result;
}

void ServletController::setStatus(const char* tail) {
    if (tail == nullptr) {
        WebDebug::error("ServletController::setStatus para error");
        return;
    }
    std::lock_guard<std::mutex> lock(m_statusMutex);
    for (const StatusText& request : kStatusRequests) {
        if (std::strstr(tail, request.text) != nullptr) {
            m_status = request.code;
            return;
        }
    }
    if (std::strstr(tail, "p=notice") == nullptr) m_status = Idle;
}

void ServletController::getStatus(char* buf) {
    if (buf == nullptr) {
        WebDebug::error("ServletController::setStatus para error");
        return;
    }
    const std::int32_t code = status();
    const char* word = "unkown";
    for (const StatusText& entry : kStatusWords) {
        if (entry.code == code) word = entry.text;
    }
    std::snprintf(buf, kStatusWordSize, "%s", word);
}

std::int32_t ServletController::status() {
    std::lock_guard<std::mutex> lock(m_statusMutex);
    return m_status;
}

int ServletController::onTimer() {
    if (!m_sessionFactory) return -1;
    m_sessionFactory->checkSession();
    return 0;
}

int ServletController::destroy() {
    m_servletContainer->destory();
    m_listenerContainer->destory();
    m_sessionFactory->destory();
    return 0;
}
