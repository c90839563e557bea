// ConfigPageServlet: load, write, show levels and the change announcement.
#include "ConfigPageServlet.h"

#include <cstring>
#include <string>

#include "WebPageDefs.h"
#include "WebPageHelpers.h"
#include "pagelog.h"

int ConfigPageServlet::onRequest(HttpRequest* request, HttpResponse* response) {
    response->setContextType("text/html");
    const char* operation = request->getParameter("q");
    if (operation != nullptr && std::strcmp(operation, "load") == 0) return loadConfig(request, response);
    if (operation != nullptr && std::strcmp(operation, "write") == 0) return writeConfig(request, response);
    response->setStatus(404);
    return 0;
}

int ConfigPageServlet::loadConfig(HttpRequest* request, HttpResponse* response) {
    TMPL_varlist* list = readConfigOperate(FILETYPE_PHONE, m_page.loadKeys.keys, m_page.loadKeys.count, nullptr, 0);
    list = addPageVariables(list, request);
    list = showItemsByLevel(list, request);
    if (m_page.tr069) list = GetTR069Supported(list);
    response->setTemplate((std::string(kTemplateFolder) + m_page.id + ".htm").c_str(), list);
    return 1;
}

int ConfigPageServlet::writeConfig(HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    const bool changed = storeValues(request) > 0;
    if (changed || !m_page.announceOnlyChanges) {
        if (m_page.announce == Announce::Broadcast) {
            msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, m_page.area, 0);
        } else {
            msgPostMsgToThread(msgGetThreadByName(kPhoneThread), BROAD_MSG_CONFIG_CHANGE, m_page.area, 0);
        }
    }
    response->sendRedirect((std::string("/servlet?p=") + m_page.id + "&q=load").c_str());
    return 1;
}

TMPL_varlist* ConfigPageServlet::showItemsByLevel(TMPL_varlist* list, HttpRequest* request) {
    std::string level;
    const KeyTable& navigation = m_page.navigationKeys;
    const KeyTable& items = m_page.itemKeys;
    if (navigation.count > 0) showString(SHOWTYPE_END, navigation.keys, navigation.count, level);
    if (items.count > 0) showString(SHOWTYPE_PLAIN, items.keys, items.count, level);
    // The listener lets no request without a logged-in session reach a page: none is made here.
    HttpSession* session = request->getSession(false);
    const void* role = session != nullptr ? session->getAttribute("user") : nullptr;
    list = TMPL_add_var(list, "ShowLevel", level.c_str(), "Identity", static_cast<const char*>(role), nullptr);
    return AddDevType(list);
}

int ConfigPageServlet::storeValues(HttpRequest* request) {
    return writeConfigOperate(FILETYPE_PHONE, m_page.writeKeys.keys, m_page.writeKeys.count, request, 0);
}
