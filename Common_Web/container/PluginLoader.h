#pragma once
// The plug-in map: which library holds the pages, the create function of each page id and the
// listeners' create functions, in map order.
#include <list>
#include <map>
#include <string>

class PluginLoader {
public:
    // Reads the map at a logical path (see loadConfigFile).
    explicit PluginLoader(const char* configfile);
    virtual ~PluginLoader();
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;

    // Reads the map and opens its library (an absolute "path" through the path root, a bare
    // name through the loader's search path). 0 on success, -1 when the map has no root
    // element (no library is open then). A library that cannot be opened ends the process
    // with exit status -1.
    int loadConfigFile(const char* configfile);

    bool isLibraryOpen() const { return m_lib != nullptr; }
    // The create function the map names for a page id; null when it names none.
    const std::string* findServlet(const std::string& id) const;
    // That function in the library, found when the map was read; null when the map names none
    // or the library has none of that name (a page not built yet: said once, when the map is read).
    void* servletCreator(const std::string& id) const;
    const std::list<std::string>& listeners() const { return m_listenerList; }
    // An exported symbol of the library; null with the loader's error text in `error`.
    void* findSymbol(const std::string& name, std::string& error) const;

private:
    void clear();

    std::map<std::string, std::string> m_servletMap;
    std::map<std::string, void*> m_servletCreators;
    std::list<std::string> m_listenerList;
    void* m_lib = nullptr;
};
