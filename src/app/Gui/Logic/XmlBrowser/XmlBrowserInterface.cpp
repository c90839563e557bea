// The XML browser's flat functions.
#include "XmlBrowserInterface.h"

#include "XMLBrowserManager.h"
#include "XmlBrowserLog.h"
#include "uistub_window.h"

namespace {

// Forwards the flat calls to the single CXMLBrowserManager instance, so no state is kept here.
// Opening a URL first asks the manager whether XML screens may be shown, and may send the other
// screens to idle before the manager loads anything. The line key and default icon functions have
// fixed answers and do not reach the manager.
CXMLBrowserManager* manager() { return CXMLBrowserManager::GetInstance(); }

}  // namespace

void xmlbrowser_Init() { manager()->Init(); }

bool xmlbrowser_Enter(const char* url, bool exitCurrent) {
    if (!manager()->IsAllowShowXML()) return false;
    // The permission test comes first, so a refused request leaves the current screens alone.
    if (exitCurrent && !CXMLBrowserManager::CallSessionExists()) UIManager_ReturnToIdle(false);
    return manager()->Enter(url, exitCurrent);
}

void xmlbrowser_Exit() { manager()->Exit(); }

bool xmlbrowser_OnAction(int elementId, XB_ACTION_TYPE action, void* data) {
    XB_LOG(LOGSINK_NORMAL, "XB_ATCION_TYPE(%d)\n", static_cast<int>(action));
    return manager()->OnAction(elementId, action, data);
}

bool xmlbrowser_GetData(XMLLogicToUIData& data) { return manager()->GetData(data); }

bool xmlbrowser_CancelDownload() {
    manager()->CancelDownLoad();
    return true;
}

void xmlbrowser_HideXmlBrowser(bool hide) {
    if (hide) return;
    XB_LOG(LOGSINK_NORMAL, "xmlbrowser_HideXmlBrowser UpdateWnd\n");
    manager()->UpdateWnd();
}

bool xmlbrowser_ParseFile(const char*) { return manager()->IsAllowShowXML(); }

bool xmlbrowser_LinekeyCallOut(int, bool) { return false; }

void xmlbrowser_SetDefaultIcon(EXMLBrowserDefaultIconType, const std::string&) {}

std::string xmlbrowser_GetDefaultIcon(EXMLBrowserDefaultIconType) { return ""; }
