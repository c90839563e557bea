#pragma once
// The listeners of the plug-in map, created at start-up and run in map order on every request.
#include <list>

#include "HttpListener.h"
#include "PluginLoader.h"

class ListenerContainer {
public:
    ListenerContainer() = default;
    virtual ~ListenerContainer();
    ListenerContainer(const ListenerContainer&) = delete;
    ListenerContainer& operator=(const ListenerContainer&) = delete;

    // Creates the listeners in map order, calling each one's init(); 0, or -1 at the first
    // that cannot be created (those created before it stay).
    int init(PluginLoader* loader);
    // 1 when every listener let the request go on, 0 when one stopped it (the rest do not run).
    int onRequest(HttpRequest* request, HttpResponse* response);
    // Frees every listener and empties the list; 0.
    int destory();

private:
    std::list<HttpListener*> m_listeners;
};
