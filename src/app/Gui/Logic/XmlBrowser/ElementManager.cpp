// The screen-object manager's loads; the rest waits in XmlBrowserStubs.cpp.
#include "ElementManager.h"

#include "XMLBrowserLoadMng.h"

CElementManager* CElementManager::GetInstance() {
    static CElementManager manager;
    return &manager;
}

bool CElementManager::LoadElement(const char* url, int option) {
    return CXMLBrowserLoadMng::GetInstance()->LoadFile(url, option, LOAD_FILE_XML, -1, nullptr);
}
