// ListenerContainer: creates the map's listeners and runs them on every request.
#include "ListenerContainer.h"

#include <string>

#include "pagelog.h"

// Builds the listeners by looking up each create function named in the plug-in map, then passes
// every request through them until one answers 0. The list owns the objects, and since their code
// comes from the loader's library, they have to be deleted while that library is still open.
// Releasing empties the list, so an explicit destory() followed by this destructor frees nothing
// twice.
ListenerContainer::~ListenerContainer() { destory(); }

int ListenerContainer::init(PluginLoader* loader) {
    if (loader == nullptr) {
        WebDebug::warn("ListenerContainer::init End! loader == NULL");
        return -1;
    }
    for (const std::string& name : loader->listeners()) {
        std::string error;
        const auto create = reinterpret_cast<ListenerCreateFunction>(loader->findSymbol(name, error));
        if (create == nullptr) {
            WebDebug::warn("Cannot load symbol create. error=%s", error.c_str());
            return -1;
        }
        HttpListener* listener = create();
        if (listener == nullptr) {
            WebDebug::warn("ServletContainer::init End.execute createfun error!");
            return -1;
        }
        // Runs before the listener joins the list, so onRequest never meets one that is not
        // initialised.
        listener->init();
        m_listeners.push_back(listener);
        WebDebug::info("ServletContainer::init End. add a listener to object pool");
    }
    WebDebug::info("ListenerContainer::init End.");
    return 0;
}

int ListenerContainer::onRequest(HttpRequest* request, HttpResponse* response) {
    for (HttpListener* listener : m_listeners) {
        if (listener->onRequest(request, response) == 0) {
            WebDebug::warn("ListenerContainer::onRequest End.result = false");
            return 0;
        }
    }
    WebDebug::info("ListenerContainer::onRequest End.result = true");
    // Also reached with an empty list: without listeners every request goes on.
    return 1;
}

int ListenerContainer::destory() {
    for (HttpListener* listener : m_listeners) delete listener;
    m_listeners.clear();
    return 0;
}
