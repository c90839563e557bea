// ServletContainer: the servlet pool, created lazily from the plug-in map's create functions.
#include "ServletContainer.h"

#include <cstring>

#include "pagelog.h"

// Maps a request's "p" parameter to a servlet object, made once by the library's create function
// and then reused. The pool mutex covers lookup, creation and release, but not the servlet's own
// request handling, so one servlet can be running for several threads at once. The pool owns the
// servlets, and their code lives in the loader's library, so they must be released before it
// closes.
ServletContainer::~ServletContainer() { destory(); }

void ServletContainer::init(PluginLoader* loader) { m_loader = loader; }

HttpServlet* ServletContainer::getServlet(const char* id) {
    const std::string page = id != nullptr ? id : "";
    std::lock_guard<std::mutex> lock(m_poolMutex);
    const auto pooled = m_servlets.find(page);
    if (pooled != m_servlets.end()) {
        WebDebug::info("ServletContainer::getServlet(%s) End.find servlet from obj pool.servlet=%p", page.c_str(),
                       static_cast<void*>(pooled->second));
        return pooled->second;
    }
    // Still under the pool mutex, so two first requests for a page can't both create it. The mutex
    // is not recursive: a create function or init() must not call getServlet.
    return addServlet(page);
}

HttpServlet* ServletContainer::addServlet(const std::string& id) {
    if (id.empty() || m_loader == nullptr) {
        WebDebug::warn("ServletContainer::addServlet End1. id=%s m_loader=%p", id.c_str(), static_cast<void*>(m_loader));
        return nullptr;
    }
    if (!m_loader->isLibraryOpen()) {
        WebDebug::warn("ServletContainer::addServlet End2");
        return nullptr;
    }
    // A page the map does not name, or whose create function the library lacks (said once, when
    // the map was read).
    const auto function = reinterpret_cast<ServletCreateFunction>(m_loader->servletCreator(id));
    if (function == nullptr) {
        WebDebug::warn("ServletContainer::addServlet End3.not found ");
        return nullptr;
    }
    HttpServlet* servlet = function();
    if (servlet == nullptr) {
        WebDebug::warn("ServletContainer::addServlet execute createfun error!");
        return nullptr;
    }
    servlet->init();
    // Pooled only after init(); every failure above leaves no entry, so the next request tries
    // again.
    m_servlets.emplace(id, servlet);
    WebDebug::info("ServletContainer::addServlet End add a servlet(%s) to object pool", id.c_str());
    return servlet;
}

int ServletContainer::onRequest(HttpRequest* request, HttpResponse* response) {
    const char* id = request->getParameter("p");
    HttpServlet* servlet = getServlet(id);
    // A null id ends here too, as getServlet turns it into the empty id that addServlet refuses.
    // The strcmp and the m_loader access below rely on that.
    if (servlet == nullptr) {
        WebDebug::warn("ServletContainer::onRequest End.404");
        return 404;
    }
    // A library without the preview page has no state of it to drop.
    if (std::strcmp(id, kPreviewPage) != 0 && m_loader->servletCreator(kPreviewPage) != nullptr) {
        HttpServlet* preview = getServlet(kPreviewPage);
        // Only the preview's state is dropped; the object stays in the pool, and is created just
        // for this if no request has used it yet.
        if (preview != nullptr) preview->destory();
    }
    servlet->onRequest(request, response);
    WebDebug::info("ServletContainer::onRequest End. 200");
    return 200;
}

void ServletContainer::destory() {
    std::lock_guard<std::mutex> lock(m_poolMutex);
    for (auto& entry : m_servlets) {
        entry.second->destory();
        delete entry.second;
    }
    m_servlets.clear();
}
