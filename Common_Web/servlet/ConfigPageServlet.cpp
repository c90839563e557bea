// ConfigPageServlet: operations, the role check, load, write, show levels and announcements.
#include "ConfigPageServlet.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "WebAccountHelpers.h"
#include "WebPageDefs.h"
#include "WebPageHelpers.h"
#include "knobstore.h"
#include "pagelog.h"

namespace {

// Handles the requests of the settings pages, driven by the Page description given at
// construction. A request is matched to an operation, checked against the role of the session, and
// only then passed to load, write or the page's own operation. Loading collects template variables
// in one list and renders it; writing stores the posted values, announces the change and redirects
// to the load. Derived pages change single steps through the virtual methods, while the lookup and
// the role check stay here.
constexpr const char* kJurisdictionNotice = "setTimeout$notice$Error:You don't have enough jurisdiction!";

// onRequest() recognises these two by address, so findOperation() has to return these very objects
// and not copies of them.
constexpr ConfigPageServlet::Operation kLoad{"load", ConfigPageServlet::Access::Read};
constexpr ConfigPageServlet::Operation kWrite{"write", ConfigPageServlet::Access::Write};

const char* session_role(HttpRequest* request) {
    // The listener lets no request without a logged-in session reach a page: none is made here.
    HttpSession* session = request->getSession(false);
    // The "user" attribute must hold a C string, as the cast cannot check it. Null is returned
    // when there is no session.
    return session != nullptr ? static_cast<const char*>(session->getAttribute("user")) : nullptr;
}

}  // namespace

// A null text is read like one without digits. "12abc" gives 12 and "-3" gives -3; a number too
// large for int gives INT_MAX rather than a wrapped value that could name another account.
int ConfigPageServlet::accountNumber(const char* text) {
    const long value = std::strtol(text != nullptr ? text : "", nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// An unknown or missing operation ends with status 404 before any role is looked at. The role
// check comes before the dispatch, so a refused write has stored nothing. Pages' own operations
// receive the name from their table, not the request's string.
int ConfigPageServlet::onRequest(HttpRequest* request, HttpResponse* response) {
    response->setContextType("text/html");
    const char* name = request->getParameter("q");
    const Operation* operation = findOperation(name);
    if (operation == nullptr) {
        response->setStatus(404);
        return 0;
    }
    if (!mayRun(*operation, request)) {
        WebDebug::warn("%s: the role may not %s this page", m_page.id, operation->access == Access::Read ? "read" : "write");
        response->setTemplate(kNoticeTemplate, TMPL_add_var(nullptr, "noticeLabel", kJurisdictionNotice, nullptr));
        return 0;
    }
    if (operation == &kLoad) return loadConfig(request, response);
    if (operation == &kWrite) return writeConfig(request, response);
    return runOperation(operation->name, request, response);
}

const ConfigPageServlet::Operation* ConfigPageServlet::findOperation(const char* name) const {
    if (name == nullptr) return nullptr;
    // The built-in names are compared first, so a page cannot redefine "load" or "write" through
    // its own table.
    if (std::strcmp(name, kLoad.name) == 0) return &kLoad;
    if (std::strcmp(name, kWrite.name) == 0) return &kWrite;
    for (int i = 0; i < m_page.moreOperations.count; ++i) {
        const Operation& operation = m_page.moreOperations.operations[i];
        if (std::strcmp(name, operation.name) == 0) return &operation;
    }
    return nullptr;
}

// Finds the page's level key among the navigation keys and compares the configured level with the
// role's rank. A page that is read-only for the role passes a load and refuses a write; one that
// is neither writable nor read-only refuses both.
bool ConfigPageServlet::mayRun(const Operation& operation, HttpRequest* request) const {
    const KeyTable& navigation = m_page.navigationKeys;
    const char* key = levelKey(request);
    for (int i = 0; i < navigation.count; ++i) {
        if (navigation.keys[i] == nullptr || std::strcmp(navigation.keys[i], key) != 0) continue;
        const ItemAccess access = AccessByLevel(configParser_GetConfigString(key), RoleRank(session_role(request)));
        return access == ItemAccess::Writable || (access == ItemAccess::ReadOnly && operation.access == Access::Read);
    }
    return true;  // a page without a level entry of its own is open to every role
}

bool ConfigPageServlet::loadAccount(HttpRequest* request, HttpResponse* response, int& account) {
    account = 0;
    if (!accountPage()) return true;
    const char* text = request->getParameter("acc");
    if (text == nullptr) {
        WebDebug::warn("%s::loadConfig(). accountID is null", m_page.logName);
        return false;
    }
    account = accountNumber(text);
    return true;
}

// The range check runs before anything is stored. With GetAccountMax() of 3, accounts 0 to 2 pass,
// and 3 or -1 makes writeConfig() return 0 without storing, announcing or redirecting.
bool ConfigPageServlet::writeAccount(HttpRequest* request, HttpResponse* response, int& account) {
    account = 0;
    if (!accountPage()) return true;
    const char* text = request->getParameter("var_accountID");
    if (text == nullptr) {
        WebDebug::warn("%s::writeConfig() accountID is NULL", m_page.logName);
        return false;
    }
    account = accountNumber(text);
    if (account < 0 || account >= GetAccountMax()) {
        WebDebug::error("%s::writeConfig() accountID is invail", m_page.logName);
        return false;
    }
    WebDebug::info("%s::writeConfig accountID = %d", m_page.logName, account);
    return true;
}

// Each step takes the list and returns it extended, so the result must be assigned back every
// time. The page's own variables come after the key table and the account variables, and the
// template is set last, when the list is complete.
int ConfigPageServlet::loadConfig(HttpRequest* request, HttpResponse* response) {
    int account = 0;
    if (!loadAccount(request, response, account)) return 0;
    TMPL_varlist* list =
        readConfigOperate(m_page.keyType, m_page.loadKeys.keys, m_page.loadKeys.count, nullptr, account);
    if (accountPage()) {
        const std::string number = std::to_string(account);
        list = TMPL_add_var(list, "var_accountID", number.c_str(), nullptr);
        list = TMPL_add_loop(list, "accountLoop", GetAccountLoop(number.c_str(), false));
    }
    list = addPageVariables(list, request, account);
    list = showItemsByLevel(list, request);
    if (m_page.tr069) list = GetTR069Supported(list);
    setPageTemplate(response, list);
    return 1;
}

// The call check comes first, so nothing is stored while a call is in progress; that case returns
// 1 without a redirect.
int ConfigPageServlet::writeConfig(HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    int account = 0;
    if (!writeAccount(request, response, account)) return 0;
    const bool changed = storeValues(request, account) > 0;
    // Announced after storing, so that a receiver reading the configuration finds the new values.
    // With announceOnlyChanges set and no value changed, the message is left out but the redirect
    // still follows.
    if (changed || !m_page.announceOnlyChanges) announceChange(m_page.area, accountPage() ? account : 0);
    redirectToLoad(response, account);
    return 1;
}

TMPL_varlist* ConfigPageServlet::showItemsByLevel(TMPL_varlist* list, HttpRequest* request) {
    return addShowLevel(list, request, m_page.itemKeys);
}

// Both calls work on the same string, navigation keys before item keys, so their order fixes the
// order of the text. An empty table is skipped.
TMPL_varlist* ConfigPageServlet::addShowLevel(TMPL_varlist* list, HttpRequest* request, const KeyTable& items) const {
    std::string level;
    const KeyTable& navigation = m_page.navigationKeys;
    if (navigation.count > 0) showString(SHOWTYPE_END, navigation.keys, navigation.count, level);
    if (items.count > 0) showString(SHOWTYPE_PLAIN, items.keys, items.count, level);
    list = TMPL_add_var(list, "ShowLevel", level.c_str(), "Identity", session_role(request), nullptr);
    return AddDevType(list);
}

int ConfigPageServlet::storeValues(HttpRequest* request, int account) {
    return writeConfigOperate(m_page.keyType, m_page.writeKeys.keys, m_page.writeKeys.count, request, account);
}

void ConfigPageServlet::announceChange(WPARAM area, LPARAM lParam) const {
    if (m_page.announce == Announce::Broadcast) {
        msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, area, lParam);
    } else {
        msgPostMsgToThread(msgGetThreadByName(kPhoneThread), BROAD_MSG_CONFIG_CHANGE, area, lParam);
    }
}

// For account 2 of the page "account-register" the target is
// "/servlet?p=account-register&q=load&acc=2". Because the browser ends on the load, refreshing the
// page does not post the values again.
void ConfigPageServlet::redirectToLoad(HttpResponse* response, int account) const {
    std::string target = std::string("/servlet?p=") + m_page.id + "&q=load";
    if (accountPage()) target += "&acc=" + std::to_string(account);
    response->sendRedirect(target.c_str());
}

// The page id doubles as the template's file name, so renaming a page means renaming its .htm file
// too.
void ConfigPageServlet::setPageTemplate(HttpResponse* response, TMPL_varlist* list) const {
    response->setTemplate((std::string(kTemplateFolder) + m_page.id + ".htm").c_str(), list);
}
