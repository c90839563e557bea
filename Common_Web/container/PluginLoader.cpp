// PluginLoader: reads the plug-in map with pugixml and opens its library.
#include "PluginLoader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>

#include "pagelog.h"
#include "rootfs.h"

namespace {

// The file the dynamic loader opens for the map's "path": an absolute path lies under the path
// root, a bare name is searched for by the loader. Empty, with the reason, when there is none
// (an empty name would open the host program itself, not a plug-in).
std::string library_file(const char* path, const char*& reason) {
    const std::string file = path[0] == '/' ? rootfs::map(path) : std::string(path);
    // The reason is set only for an empty result, so a null reason later tells loadConfigFile that
    // dlopen itself failed.
    if (file.empty()) reason = path[0] == '\0' ? "no library named" : "path refused by the path root";
    return file;
}

}  // namespace

// The result is dropped here; after a map without a root element, isLibraryOpen() is what tells
// callers.
PluginLoader::PluginLoader(const char* configfile) { loadConfigFile(configfile); }

PluginLoader::~PluginLoader() { clear(); }

// The creators are addresses inside the library, so they are dropped before it is closed.
// Resetting m_lib keeps a second call from closing the same handle again.
void PluginLoader::clear() {
    m_servletMap.clear();
    m_servletCreators.clear();
    m_listenerList.clear();
    if (m_lib != nullptr) dlclose(m_lib);
    m_lib = nullptr;
}

int PluginLoader::loadConfigFile(const char* configfile) {
    WebDebug::info("PluginLoader::loadConfigFile Begin.configfile =%s", configfile != nullptr ? configfile : "");
    clear();
    pugi::xml_document doc;
    const std::string file = configfile != nullptr ? rootfs::map(configfile) : std::string();
    // A null or refused path skips the load and leaves the document empty. Its first child is then
    // a null node, so the type check below covers these cases and an unreadable file alike.
    if (!file.empty()) doc.load_file(file.c_str());
    const pugi::xml_node root = doc.first_child();
    if (root.type() != pugi::node_element) {
        WebDebug::error("PluginLoader::init() error to get root element");
        return -1;
    }

    // pugixml returns an empty string, not null, for a missing attribute, so path can be indexed
    // and compared without a check.
    const char* path = root.attribute("path").value();
    const char* reason = nullptr;
    const std::string library = library_file(path, reason);
    m_lib = library.empty() ? nullptr : dlopen(library.c_str(), RTLD_LAZY);
    if (m_lib == nullptr) {
        if (reason == nullptr) reason = dlerror();
        WebDebug::error("libPath = %s", path);
        WebDebug::error("Cannot load library error=%s", reason != nullptr ? reason : "");
        std::exit(-1);
    }
    WebDebug::info("PluginLoader::init() open lib: %s success!", path);
    dlerror();

    for (const pugi::xml_node entry : root.children()) {
        const char* create = entry.attribute("createfunction").value();
        if (std::strcmp(entry.name(), "servlet") == 0) {
            const char* id = entry.attribute("id").value();
            // Skipping here also skips the symbol lookup, so a repeated id can't pair the first
            // entry's name with a later entry's function.
            if (!m_servletMap.emplace(id, create).second) continue;  // the first entry of an id counts
            WebDebug::info("PluginLoader::init() add a servlet config.id= %s,createfunction =%s", id, create);
            std::string error;
            // A failed lookup leaves the id in m_servletMap without a creator: findServlet still
            // names the function while servletCreator returns null.
            if (void* function = findSymbol(create, error))
                m_servletCreators.emplace(id, function);
            else
                WebDebug::warn("Cannot load symbol create. error=%s", error.c_str());
        } else if (std::strcmp(entry.name(), "listener") == 0) {
            // Only the name is kept; ListenerContainer::init looks the symbol up, and a missing
            // one fails that call instead of this one.
            m_listenerList.push_back(create);
            WebDebug::info("PluginLoader::init() add a listener config.createfunction =%s", create);
        } else {
            WebDebug::warn("PluginLoader::init() find element neither servlet nor listener");
        }
    }
    WebDebug::info("PluginLoader::init End");
    return 0;
}

// The pointer refers to the map's own string and holds until the next loadConfigFile or the
// destructor clears the map.
const std::string* PluginLoader::findServlet(const std::string& id) const {
    const auto entry = m_servletMap.find(id);
    return entry != m_servletMap.end() ? &entry->second : nullptr;
}

void* PluginLoader::servletCreator(const std::string& id) const {
    const auto entry = m_servletCreators.find(id);
    return entry != m_servletCreators.end() ? entry->second : nullptr;
}

void* PluginLoader::findSymbol(const std::string& name, std::string& error) const {
    if (m_lib == nullptr) {
        error = "no library open";
        return nullptr;
    }
    // Clears any older error, because dlsym can return null without failing and only a fresh
    // dlerror text tells the two apart. Both cases are refused below, since callers call the
    // result as a function.
    dlerror();
    void* symbol = dlsym(m_lib, name.c_str());
    const char* failure = dlerror();
    if (failure != nullptr || symbol == nullptr) {
        error = failure != nullptr ? failure : "symbol is null";
        return nullptr;
    }
    return symbol;
}
