#pragma once
// The request dispatcher: wraps one FastCGI request in the request and response objects, keeps
// the caller's session alive, redirects the earlier interface's addresses, notes the device
// status, runs the listeners and hands the request to the page servlet named by "p".
#include <fcgiapp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ListenerContainer.h"
#include "PluginLoader.h"
#include "ServletContainer.h"
#include "SessionFactory.h"

class HttpRequestImpl;
class HttpResponseImpl;

class ServletController {
public:
    // Reads the plug-in map and makes the containers and the session table.
    ServletController();
    virtual ~ServletController();
    ServletController(const ServletController&) = delete;
    ServletController& operator=(const ServletController&) = delete;

    // Creates the listeners; status idle; 0.
    int init();
    // Answers one request: 200 when the answer is written, 404 when nothing was written
    // (no page id, or no servlet for it), for the caller's error page.
    int doService(FCGX_Request* frequest);
    // Notes the device status from the query tail of a request.
    void setStatus(const char* tail);
    // Writes the status word ("idle", "reboot", ...) into buf of kStatusWordSize bytes.
    void getStatus(char* buf);
    // The session sweep; 0, or -1 without a session table.
    int onTimer();
    // Servlets' destory(), listeners and sessions released; 0.
    int destroy();

    static constexpr std::size_t kStatusWordSize = 14;
    static constexpr const char* kPluginMap = "/phone/www/WEB-INFO/servlet/servlet.xml";

    enum Status : std::int32_t { Idle = 0, Reboot = 1, Reset = 2, AutoProvision = 3, Upgrade = 4 };

private:
    int dispatch(HttpRequestImpl& request, HttpResponseImpl& response);
    std::int32_t status();

    std::unique_ptr<SessionFactory> m_sessionFactory;
    std::unique_ptr<ServletContainer> m_servletContainer;
    std::unique_ptr<ListenerContainer> m_listenerContainer;
    std::unique_ptr<PluginLoader> m_loader;
    std::int32_t m_status = Idle;  // m_statusMutex
    std::mutex m_statusMutex;
};
